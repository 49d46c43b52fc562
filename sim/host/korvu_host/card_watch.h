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

  // Empties the two files and points the card at them. An empty path leaves that file out; "-"
  // has the card write to standard output, which the host never reads back. Anything else must
  // be a regular file, new or existing, and not the host's own output. False, with the reason in
  // *error, when a file is not one, cannot be written or the variable set.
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
  // A record the host reads back at the end: not one written to standard output.
  bool has_record() const { return !record_path_.empty() && record_path_ != "-"; }
  // The record goes to standard output, where the host cannot check it.
  bool record_to_output() const { return record_path_ == "-"; }
  // Reads the whole record, in constant memory; false when it cannot be read.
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
  // A card line is shown up to this many bytes (the file holds all of it), so that a long text's
  // line costs the host no more; and no more lines than this are held between two calls.
  static constexpr std::size_t kShownLineBytes = 4096;
  static constexpr std::size_t kHeldLines = 1024;

  std::string line_;                // the trace line the card is handing over, cut
  std::uint64_t line_cut_ = 0;      // bytes of it not kept
  std::vector<std::string> lines_;  // lines handed over and not yet printed
  std::uint64_t lines_cut_ = 0;     // lines not held since the last drain
};

}  // namespace korvu::host
