// A simulated speech card: what the card does with the bytes, stops, pauses and reads it is given.
// Plain C++ with no platform code, so tests and fuzzers can link it directly; the exported entry
// points of the simulated korvudll are a thin shim over one CardModel.
//
// Behaviour:
// - Bytes from WriteByte queue up. Each 0 closes a piece; only closed pieces are spoken, in order.
// - Speech advances only when ReadByte is called, never by the clock: each call first speaks up to
//   `pace` characters and then hands out one report. So a run is the same every time.
// - Commands (Ctrl-A forms, an in-band Ctrl-X) cost no speaking time. A command is passed as soon
//   as all text before it has been spoken, in the same call as its last character (a command at the
//   very front is passed by the first call). Passing an index marker with a number of 0..99 makes
//   that number a report; ReadByte hands the reports out oldest first, one per call, and 255 when
//   there is none. An in-band Ctrl-X is passed like any command and does nothing.
// - WriteByteImmediate with 0x18 (stop) drops everything not yet spoken: the unclosed bytes, the
//   rest of the current piece and every later piece, with their markers. Reports of markers
//   already passed stay readable. The pause state is left as it is. Other immediate bytes are
//   ignored.
// - Memory stays the same however much is queued: the bytes not yet spoken wait in a file.
// - PauseSpeech holds speech (reads still hand out pending reports); ResumeSpeech lets it go on.
// - A read script, when set, replaces the reports: ReadByte returns its values in order and then
//   255, while speech goes on underneath unseen.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <vector>

#include "korvu_language/byte_queue.h"
#include "korvu_language/control_language.h"

namespace korvu::sim {

using trace::Token;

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

// What a card's speech passes, for whoever follows it (tests, a renderer of its audio).
class SpeechListener {
 public:
  virtual ~SpeechListener() = default;
  // A character spoken.
  virtual void Spoken(std::uint8_t byte) = 0;
};

class CardModel {
 public:
  using Token = trace::Token;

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

  // For a card whose speech takes its time otherwise than by characters (the audio renderer):
  // ReadByte is then not called; the other pace takes the tokens of closed pieces one by one,
  // passes each command, and hands out the reports.
  //
  // The next token of a closed piece, taken out; false when no closed piece is left. A piece's
  // closing kEnd comes too, and counts the piece as finished.
  bool NextToken(Token* token);
  // Gives back the token NextToken handed out last, to be handed out again first.
  void PutBack(Token token);
  // Passes a command: an index marker of 0..99 becomes a report.
  void Pass(const Token& command);
  // What a read hands out: the next value of the read script when there is one, else the oldest
  // report, else kNoReport.
  std::int32_t TakeReport();
  // Hands out the reports up to and including the first of `number`, as reads would have; false,
  // with nothing handed out, when no report of it is waiting.
  bool TakeReportsThrough(std::int32_t number);

  // Follows the characters spoken; null for none. Not owned.
  void set_listener(SpeechListener* listener) { listener_ = listener; }

  // Observers for tests.
  const CardSwitches& switches() const { return switches_; }
  bool paused() const { return paused_; }
  // Bytes written since the last closing 0.
  std::uint64_t open_bytes() const { return open_bytes_; }
  // Closed pieces not yet fully spoken, the one being spoken included.
  std::uint64_t queued_pieces() const { return queued_pieces_; }
  // Reports waiting to be read (not counting a read script).
  std::size_t pending_reports() const { return reports_.size(); }
  // Characters spoken so far.
  std::uint64_t spoken_count() const { return spoken_count_; }
  // Pieces spoken to their end.
  std::uint64_t finished_pieces() const { return finished_pieces_; }

 private:
  // Speaks up to one pace of characters.
  void Advance();

  CardSwitches switches_;
  std::size_t script_next_ = 0;  // next value of switches_.read_script
  bool paused_ = false;
  // Every byte written and not yet taken for speech, in order: closed pieces, then the bytes of
  // the open one. Waits in a file when it grows, so memory stays the same.
  trace::ByteQueue queue_;
  std::uint64_t open_bytes_ = 0;     // bytes at the queue's end after the last closing 0
  std::uint64_t queued_pieces_ = 0;  // closed pieces in the queue or being spoken
  // Reads tokens from the queue's front; a long run of digits waits in it in a file too, so
  // memory stays the same on any stream.
  trace::TokenStream reader_;
  std::deque<Token> ready_;  // tokens given back, to be taken first
  std::deque<std::int32_t> reports_;
  SpeechListener* listener_ = nullptr;
  std::uint64_t spoken_count_ = 0;
  std::uint64_t finished_pieces_ = 0;
};

}  // namespace korvu::sim
