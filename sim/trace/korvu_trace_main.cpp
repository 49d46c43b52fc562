// korvu-trace: prints the call record of the simulated card as readable lines.
//
//   korvu-trace [--all] [RECORD]
//
// Reads RECORD (or standard input when it is missing or "-") and prints one line per closed piece
// of text, stop, pause and resume; --all adds a line for every other call and for load and unload.
// Exit status: 0, or 1 when some line was not a record line (it is reported and skipped), or 2 when
// the arguments are wrong or the file cannot be read.
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>

#include "korvu_trace/record.h"
#include "korvu_trace/trace_decoder.h"

namespace {

int Usage() {
  std::cerr << "usage: korvu-trace [--all] [RECORD]\n";
  return 2;
}

int Run(std::istream& in, bool all_events) {
  korvu::trace::TraceDecoder decoder([](const std::string& line) { std::cout << line << '\n'; },
                                     all_events);
  int status = 0;
  std::string line;
  for (unsigned long number = 1; std::getline(in, line); ++number) {
    const auto event = korvu::trace::ParseEvent(line);
    if (!event) {
      std::cerr << "korvu-trace: line " << number << " is not a record line: " << line << '\n';
      status = 1;
      continue;
    }
    decoder.Feed(*event);
  }
  decoder.Finish();
  std::cout.flush();
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  bool all_events = false;
  const char* path = nullptr;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--all") == 0 || std::strcmp(argv[i], "-a") == 0) {
      all_events = true;
    } else if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      Usage();
      return 0;
    } else if (path == nullptr) {
      path = argv[i];
    } else {
      return Usage();
    }
  }
  if (path == nullptr || std::strcmp(path, "-") == 0) {
    return Run(std::cin, all_events);
  }
  std::ifstream file(path, std::ios::binary);
  if (!file) {
    std::cerr << "korvu-trace: cannot read " << path << '\n';
    return 2;
  }
  return Run(file, all_events);
}
