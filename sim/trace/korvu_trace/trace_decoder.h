// Turns the card's call record into readable lines: one per closed piece of text, stop, pause and
// resume.
//
//   [reset] [init 6B] <end>                     the bytes 01 40 01 36 42 00
//   [speed 7] [index 12] Hello world <end>      a piece with two commands before its words
//   caf<0xE9> <end>                             a byte above 0x7F (recorded as -23)
//   ab <unfinished>                             bytes not closed by a 0 when a stop or unload came
//   [stop]   [pause]   [resume]                 KORVU_WriteByteImmediate(0x18), Pause, Resume
//   [immediate <0x41>]                          any other byte through KORVU_WriteByteImmediate
//
// A piece is printed when its closing 0 arrives, so a pause that came while it was being written
// is printed before it. With all_events set, the other calls get a line too: "[load]", "[unload]",
// "[read 12]", "[status 1]", "[ready-check]".
#pragma once

#include <functional>
#include <string>

#include "korvu_trace/record.h"

namespace korvu::trace {

class TraceDecoder {
 public:
  using Sink = std::function<void(const std::string& line)>;

  // Every finished line goes to sink, without a line end.
  explicit TraceDecoder(Sink sink, bool all_events = false);

  // Takes the next event of the record.
  void Feed(const Event& event);

  // Prints the unclosed piece, if any, as "... <unfinished>". Call at the end of the record.
  void Finish();

 private:
  void Emit(const std::string& line) { sink_(line); }

  Sink sink_;
  bool all_events_;
  std::string open_;  // bytes written since the last closing 0
};

}  // namespace korvu::trace
