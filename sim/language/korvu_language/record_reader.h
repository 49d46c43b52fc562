// Reading a card's call record as a stream: one line at a time, in constant memory however long
// the record is. The host simulator, the trace decoder, the audio renderer and the tests that
// check a record all read it through this one reader.
//
// A line is what lies before a "\n" (a "\r" before it is allowed), and a last line without one
// counts too. A line that is not in the record format (record.h) is handed out all the same, with
// its number and the start of its text, so that the caller can say which one it was; it is never
// kept whole, however long it is.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include "korvu_language/record.h"

namespace korvu::trace {

struct RecordLine {
  std::uint64_t number = 0;    // 1 for the first line
  std::optional<Event> event;  // nothing when the line is not a record line
  std::string_view text;       // the line without its end, cut to kShownLineBytes; valid until
                               // the next call of Next
};

class RecordReader {
 public:
  // Bytes of a line kept for messages; every record line is far shorter.
  static constexpr std::size_t kShownLineBytes = 80;

  // Reads `file` from where it stands; the file stays the caller's.
  explicit RecordReader(std::FILE* file) : file_(file) {}
  RecordReader(const RecordReader&) = delete;
  RecordReader& operator=(const RecordReader&) = delete;

  // The next line; false at the end of the file or when reading fails.
  bool Next(RecordLine* line);
  // True when reading stopped because of an error rather than the end of the file.
  bool failed() const { return failed_; }

 private:
  // Refills the buffer; false when nothing more can be read.
  bool Fill();

  static constexpr std::size_t kBufferBytes = 64 * 1024;

  std::FILE* file_;
  char buffer_[kBufferBytes];
  std::size_t start_ = 0;  // first unread byte of buffer_
  std::size_t end_ = 0;    // one past the last byte read into buffer_
  std::uint64_t number_ = 0;
  std::string line_;  // the current line, at most kShownLineBytes + 2 bytes of it
  bool failed_ = false;
};

// Opens and reads the record at `path`, handing each line to `on_line` (a callable taking
// `const RecordLine&`). False when the file cannot be opened or read.
template <typename OnLine>
bool ReadRecordFile(const std::string& path, OnLine&& on_line) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) {
    return false;
  }
  RecordReader reader(file);
  RecordLine line;
  while (reader.Next(&line)) {
    on_line(line);
  }
  const bool ok = !reader.failed();
  std::fclose(file);
  return ok;
}

}  // namespace korvu::trace
