// Following the simulated card's trace and record files.
#include "korvu_host/card_watch.h"

#include <cstdio>

#include "korvu_host/platform.h"
#include "korvu_language/record_reader.h"

namespace korvu::host {

namespace {

constexpr char kTraceVariable[] = "KORVU_SIM_TRACE";
constexpr char kRecordVariable[] = "KORVU_SIM_RECORD";

// Empties the file at `path`, creating it when needed.
bool Empty(const std::string& path, std::string* error) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) {
    *error = "cannot write " + path;
    return false;
  }
  std::fclose(file);
  return true;
}

bool Point(const char* variable, const std::string& path, std::string* error) {
  if (!platform::SetEnvironment(variable, path)) {
    *error = std::string("cannot set ") + variable;
    return false;
  }
  return true;
}

// Strips the line end, "\r" included (the card's runtime may write text-mode line ends).
std::string Chomp(std::string line) {
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) {
    line.pop_back();
  }
  return line;
}

}  // namespace

bool CardWatch::Start(const std::string& trace_path, const std::string& record_path,
                      std::string* error) {
  trace_path_ = trace_path;
  record_path_ = record_path;
  trace_offset_ = 0;
  // A trace to "-" the card writes to standard output itself: nothing to empty or follow.
  const bool trace_to_file = !trace_path_.empty() && trace_path_ != "-";
  if ((trace_to_file && !Empty(trace_path_, error)) ||
      (!record_path_.empty() && !Empty(record_path_, error))) {
    return false;
  }
  // Always set both, so that a variable the caller's environment holds does not point the card
  // somewhere else.
  return Point(kTraceVariable, trace_path_, error) && Point(kRecordVariable, record_path_, error);
}

void CardWatch::Drain(const Output& out) {
  if (trace_path_.empty() || trace_path_ == "-") {
    return;
  }
  std::FILE* file = std::fopen(trace_path_.c_str(), "rb");
  if (file == nullptr) {
    return;
  }
  if (std::fseek(file, trace_offset_, SEEK_SET) == 0) {
    std::string line;
    int c = 0;
    long consumed = trace_offset_;
    while ((c = std::fgetc(file)) != EOF) {
      line.push_back(static_cast<char>(c));
      if (c == '\n') {
        out.Card(Chomp(line));
        consumed += static_cast<long>(line.size());
        line.clear();
      }
    }
    // A line still being written is left for the next drain.
    trace_offset_ = consumed;
  }
  std::fclose(file);
}

bool CardWatch::ReadRecord(RecordCounts* counts) const {
  *counts = RecordCounts{};
  if (record_path_.empty()) {
    return false;
  }
  return trace::ReadRecordFile(record_path_, [counts](const trace::RecordLine& line) {
    if (!line.event) {
      ++counts->bad_lines;
      return;
    }
    switch (line.event->kind) {
      case trace::EventKind::kWriteByte:
      case trace::EventKind::kWriteByteImmediate:
        ++counts->bytes;
        break;
      case trace::EventKind::kLoad:
        ++counts->loads;
        break;
      default:
        break;
    }
  });
}

}  // namespace korvu::host
