// A simulated speech card: what the card does with the bytes, stops, pauses and reads it is given.
// Plain C++ with no platform code, so tests and fuzzers can link it directly; the exported entry
// points of the simulated korvudll are a thin shim over one CardModel.
//
// Behaviour:
// - Bytes from WriteByte queue up. Each 0 closes a piece; only closed pieces are spoken, in order.
// - Speech advances only when ReadByte is called, never by the clock: each call first speaks up to
//   `pace` characters and then hands out one report. So a run is the same every time.
// - Commands (Ctrl-A forms, an in-band Ctrl-X) cost no speaking time. A command is passed as soon
// as
//   all text before it has been spoken, in the same call as its last character (a command at the
//   very front is passed by the first call). Passing an index marker with a number of 0..99 makes
//   that number a report; ReadByte hands the reports out oldest first, one per call, and 255 when
//   there is none. An in-band Ctrl-X is passed like any command and does nothing.
// - WriteByteImmediate with 0x18 (stop) drops everything not yet spoken: the unclosed bytes, the
//   rest of the current piece and every later piece, with their markers. Reports of markers
//   already passed stay readable. The pause state is left as it is. Other immediate bytes are
//   ignored.
// - PauseSpeech holds speech (reads still hand out pending reports); ResumeSpeech lets it go on.
// - A read script, when set, replaces the reports: ReadByte returns its values in order and then
//   255, while speech goes on underneath unseen.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "korvu_trace/control_language.h"

namespace korvu::sim {

// What a read returns when there is nothing to report.
inline constexpr std::int32_t kNoReport = 255;
// Text characters spoken per ReadByte call unless the control file says otherwise.
inline constexpr std::uint32_t kDefaultPace = 4;
// Reports the card keeps for reading; markers passed while it is full are lost, as on a card whose
// output buffer has overflowed. Far more than any host leaves unread.
inline constexpr std::size_t kMaxPendingReports = 4096;

// The switches of the control file (see control_file.h).
struct CardSwitches {
  std::int32_t vxd_status = 1;        // what CheckVxdStatus returns; nonzero = card usable
  std::uint32_t pace = kDefaultPace;  // characters per ReadByte; 0 holds speech for good
  std::optional<std::vector<std::int32_t>> read_script;  // replaces the reports when set

  friend bool operator==(const CardSwitches&, const CardSwitches&) = default;
};

class CardModel {
 public:
  CardModel() = default;
  explicit CardModel(const CardSwitches& switches) { Configure(switches); }

  // Takes new switches; a read script starts again from its first value. The queue, reports and
  // pause state are kept.
  void Configure(const CardSwitches& switches);

  // The seven entry points. The byte is the low 8 bits of the argument.
  void WriteByte(std::int32_t value);
  void WriteByteImmediate(std::int32_t value);
  std::int32_t ReadByte();
  std::int32_t CheckVxdStatus() const { return switches_.vxd_status; }
  std::int32_t ReadyCheck() const { return 1; }
  void PauseSpeech() { paused_ = true; }
  void ResumeSpeech() { paused_ = false; }

  // Observers for tests.
  const CardSwitches& switches() const { return switches_; }
  bool paused() const { return paused_; }
  // Bytes written since the last closing 0.
  std::size_t open_bytes() const { return open_.size(); }
  // Closed pieces not yet fully spoken, the one being spoken included.
  std::size_t queued_pieces() const { return pieces_.size(); }
  // Reports waiting to be read (not counting a read script).
  std::size_t pending_reports() const { return reports_.size(); }
  // Every character spoken so far, in order (commands are not in it).
  const std::string& spoken() const { return spoken_; }
  // Pieces spoken to their end.
  std::size_t finished_pieces() const { return finished_pieces_; }

 private:
  struct Piece {
    std::vector<trace::Token> tokens;
    std::size_t next = 0;  // first token not yet passed
  };

  // Speaks up to one pace of characters.
  void Advance();
  void Pass(const trace::Token& command);

  CardSwitches switches_;
  std::size_t script_next_ = 0;  // next value of switches_.read_script
  bool paused_ = false;
  std::string open_;  // bytes since the last closing 0
  std::deque<Piece> pieces_;
  std::deque<std::int32_t> reports_;
  std::string spoken_;
  std::size_t finished_pieces_ = 0;
};

}  // namespace korvu::sim
