// korvu-host: plays the screen reader against a speech driver. See korvu_host/cli.h.
#include <cstdio>

#include "korvu_host/cli.h"

int main(int argc, char** argv) {
  return korvu::host::HostMain(argc, argv, stdout, stderr);
}
