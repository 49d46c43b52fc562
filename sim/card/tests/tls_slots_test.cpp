// The simulated card library, loaded and unloaded many times in one process under Windows: every
// load must succeed, and the process's thread-local slots must be left as they were. A card that
// carries a static thread library takes a slot at each load and never gives it back; after about
// a thousand loads the next one fails.
//
//   korvu_sim_tls_slots_test <folder>/korvudll.dll
//
// Each load calls all seven entry points (a piece of text with a marker, reads until the report,
// a stop, a pause and a resume), so that whatever the card sets up on first use is set up too.
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "one_load.h"

namespace {

// Each load's text, with the marker the load reads back.
constexpr const char* kText =
    "hi \x01"
    "42I";

// Several times the slots a process has, so that a card taking one per load must fail.
constexpr int kLoads = 2500;

// The lowest free thread-local slot: TlsAlloc hands out the lowest free index.
DWORD LowestFreeSlot() {
  const DWORD slot = TlsAlloc();
  if (slot != TLS_OUT_OF_INDEXES) {
    TlsFree(slot);
  }
  return slot;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: korvu_sim_tls_slots_test <folder>/korvudll.dll\n");
    return 2;
  }
  // The record, trace and control file stay off: only the library's own needs count.
  SetEnvironmentVariableA("KORVU_SIM_RECORD", nullptr);
  SetEnvironmentVariableA("KORVU_SIM_TRACE", nullptr);
  SetEnvironmentVariableA("KORVU_SIM_CONTROL", nullptr);

  // The first load may set up what the process keeps for good; count from after it.
  if (!one_load::OneLoad(argv[1], 0, kText)) {
    return 1;
  }
  const DWORD before = LowestFreeSlot();
  for (int load = 1; load <= kLoads; ++load) {
    if (!one_load::OneLoad(argv[1], load, kText)) {
      return 1;
    }
  }
  const DWORD after = LowestFreeSlot();
  std::printf("%d loads and unloads of %s: lowest free thread-local slot %lu before, %lu after\n",
              kLoads + 1, argv[1], before, after);
  if (before == TLS_OUT_OF_INDEXES || after != before) {
    std::fprintf(stderr, "FAIL: the loads used up thread-local slots\n");
    return 1;
  }
  return 0;
}
