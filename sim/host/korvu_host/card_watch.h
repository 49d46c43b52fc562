// Following the simulated card from the host's side. The simulated card library reads two
// environment variables when it is loaded: KORVU_SIM_TRACE names a file it appends a readable line
// to for every piece of text it has received, every stop, pause and resume, and KORVU_SIM_RECORD a
// file it appends a line to for every call of one of its entry points. The host sets them before
// Open loads the card, prints the new trace lines after each call that can produce one, so that
// they stand among its own lines in the order things happened, and reads the record at the end to
// check the bytes it sent against what the card received.
//
// Against the card maker's library the files simply stay empty.
#pragma once

#include <cstdint>
#include <string>

#include "korvu_host/output.h"

namespace korvu::host {

// What the card's call record holds.
struct RecordCounts {
  std::uint64_t bytes = 0;      // calls of KORVU_WriteByte and KORVU_WriteByteImmediate
  std::uint64_t loads = 0;      // times the library was loaded
  std::uint64_t bad_lines = 0;  // lines that are not record lines
};

class CardWatch {
 public:
  // Empties the two files and points the card at them. An empty path leaves that file out.
  // False, with the reason in *error, when a file cannot be written or the variable set.
  bool Start(const std::string& trace_path, const std::string& record_path, std::string* error);

  // Prints each trace line the card has finished since the last call, as a card line of `out`.
  void Drain(const Output& out);

  bool has_trace() const { return !trace_path_.empty(); }
  bool has_record() const { return !record_path_.empty(); }
  // Reads the whole record; false when it cannot be read.
  bool ReadRecord(RecordCounts* counts) const;

 private:
  std::string trace_path_;
  std::string record_path_;
  long trace_offset_ = 0;  // bytes of the trace already printed
};

}  // namespace korvu::host
