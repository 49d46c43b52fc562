// Following the simulated card from the host's side. The simulated card library reads two
// environment variables when it is loaded: KORVU_SIM_TRACE names a file it appends a readable line
// to for every piece of text it has received, every stop, pause and resume, and KORVU_SIM_RECORD a
// file it appends a line to for every call of one of its entry points. The host sets them before
// Open loads the card, and reads the record at the end to check the bytes it sent against what the
// card received.
//
// After each Open the host attaches to the card the driver loaded (korvu_sim/attach.h): the card
// then hands it its trace lines, which the host prints after each call that can produce one, so
// that they stand among its own lines in the order things happened, and, with an audio clock, the
// events of its record and its reads. The card maker's library (or one standing between the
// driver and the simulated card) has no attach: the host shows no card lines and has no audio
// clock, and the files simply stay empty.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "korvu_host/output.h"
#include "korvu_sim/card_clock.h"

namespace korvu::host {

// What the card's call record holds.
struct RecordCounts {
  std::uint64_t bytes = 0;      // calls of KORVU_WriteByte and KORVU_WriteByteImmediate
  std::uint64_t loads = 0;      // times the library was loaded
  std::uint64_t bad_lines = 0;  // lines that are not record lines
};

class CardWatch {
 public:
  CardWatch() = default;
  CardWatch(const CardWatch&) = delete;
  CardWatch& operator=(const CardWatch&) = delete;
  // Detaches from a card still loaded.
  ~CardWatch();

  // Empties the two files and points the card at them. An empty path leaves that file out.
  // False, with the reason in *error, when a file cannot be written or the variable set.
  bool Start(const std::string& trace_path, const std::string& record_path, std::string* error);

  // The audio clock to offer the card at the next attach; null for none. Not owned.
  void set_clock(sim::CardClock* clock) { clock_ = clock; }

  // Attaches to the simulated card the driver has loaded, when there is one and something to
  // follow (trace lines to show, a clock to offer). A card already attached to stays so. Says
  // through `out` when a simulated card refuses.
  void Attach(const Output& out);
  // Lets the card go, so that nothing reaches the host any more (before its clock ends).
  void Detach();

  // Prints each trace line the card has finished since the last call, as a card line of `out`.
  void Drain(const Output& out);

  bool has_trace() const { return !trace_path_.empty(); }
  bool has_record() const { return !record_path_.empty(); }
  // Reads the whole record; false when it cannot be read.
  bool ReadRecord(RecordCounts* counts) const;

 private:
  static void LinePart(void* context, const char* text, std::uint32_t size);
  static void LineEnd(void* context);
  static void Event(void* context, const char* line, std::uint32_t size);
  static std::int32_t Read(void* context);

  bool wants_lines() const { return !trace_path_.empty() && trace_path_ != "-"; }

  std::string trace_path_;
  std::string record_path_;
  sim::CardClock* clock_ = nullptr;
  bool attached_ = false;
  std::string line_;                // the trace line the card is handing over
  std::vector<std::string> lines_;  // lines handed over and not yet printed
};

}  // namespace korvu::host
