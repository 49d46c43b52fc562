// korvu-trace: prints the call record of the simulated card as readable lines.
//
//   korvu-trace [--all] [RECORD]
//
// Reads RECORD (or standard input when it is missing or "-") and prints one line per closed piece
// of text, stop, pause and resume; --all adds a line for every other call and for load and unload.
// Exit status: 0, or 1 when some line was not a record line (it is reported and skipped), or 2 when
// the arguments are wrong or the file cannot be read. Memory stays the same however long the
// record is.
#include <cstdio>
#include <cstring>
#include <string>

#include "korvu_trace/record_reader.h"
#include "korvu_trace/trace_decoder.h"

namespace {

int Usage(std::FILE* to) {
  std::fputs("usage: korvu-trace [--all] [RECORD]\n", to);
  return 2;
}

int Run(std::FILE* in, bool all_events) {
  korvu::trace::FileLineSink out(stdout);
  korvu::trace::TraceDecoder decoder(&out, all_events);
  korvu::trace::RecordReader reader(in);
  korvu::trace::RecordLine line;
  int status = 0;
  while (reader.Next(&line)) {
    if (!line.event) {
      std::fflush(stdout);
      std::fprintf(stderr, "korvu-trace: line %llu is not a record line: %.*s\n",
                   static_cast<unsigned long long>(line.number), static_cast<int>(line.text.size()),
                   line.text.data());
      status = 1;
      continue;
    }
    decoder.Feed(*line.event);
  }
  decoder.Finish();
  std::fflush(stdout);
  if (reader.failed()) {
    std::fprintf(stderr, "korvu-trace: reading the record failed\n");
    return 2;
  }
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
      Usage(stdout);
      return 0;
    } else if (path == nullptr) {
      path = argv[i];
    } else {
      return Usage(stderr);
    }
  }
  if (path == nullptr || std::strcmp(path, "-") == 0) {
    return Run(stdin, all_events);
  }
  std::FILE* file = std::fopen(path, "rb");
  if (file == nullptr) {
    std::fprintf(stderr, "korvu-trace: cannot read %s\n", path);
    return 2;
  }
  const int status = Run(file, all_events);
  std::fclose(file);
  return status;
}
