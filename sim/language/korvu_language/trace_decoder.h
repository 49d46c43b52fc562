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
//
// Memory stays the same however long a piece is: the part of a piece's line beyond a chunk waits
// in a ByteQueue, and the line reaches the sink in parts. A run of more than kKeptDigits digits
// after a Ctrl-A is shown by its length and first digits: "[speed 5,000,000 digits 0000...,
// value 7]", or, when it begins no command, "<0x01><5,000,000 digits 0000...>X".
#pragma once

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "korvu_language/byte_queue.h"
#include "korvu_language/control_language.h"
#include "korvu_language/record.h"

namespace korvu::trace {

// Where the decoder's lines go: each line in one or more parts, then its end.
class LineSink {
 public:
  virtual ~LineSink() = default;
  virtual void Write(std::string_view part) = 0;
  virtual void EndLine() = 0;
};

// Lines to a file, each flushed at its end.
class FileLineSink final : public LineSink {
 public:
  explicit FileLineSink(std::FILE* file) : file_(file) {}
  void Write(std::string_view part) override;
  void EndLine() override;

 private:
  std::FILE* file_;
};

class TraceDecoder {
 public:
  using Sink = std::function<void(const std::string& line)>;

  // Every finished line goes to `sink`, which must outlive the decoder.
  explicit TraceDecoder(LineSink* sink, bool all_events = false);
  // Every finished line goes whole to `sink`, without a line end. The line is put together in
  // memory first: for short records and tests.
  explicit TraceDecoder(Sink sink, bool all_events = false);
  ~TraceDecoder();
  TraceDecoder(const TraceDecoder&) = delete;
  TraceDecoder& operator=(const TraceDecoder&) = delete;

  // Takes the next event of the record.
  void Feed(const Event& event);

  // Prints the unclosed piece, if any, as "... <unfinished>". Call at the end of the record.
  void Finish();

 private:
  void Emit(std::string_view line);
  void Render(const Token& token);
  // Hands the piece's line to the sink and starts the next piece.
  void EmitPiece();

  std::unique_ptr<LineSink> owned_sink_;  // when built with a function
  LineSink* sink_;
  bool all_events_;
  bool open_ = false;  // bytes have come since the last closing 0
  // The bytes of the open piece; a long run of digits that begins no command is shown by its
  // length and first digits.
  TokenStream tokens_{TokenStream::LongRuns::kSummarise};
  TokenRenderer renderer_;
  std::string line_;   // the latest part of the piece's line
  ByteQueue earlier_;  // the parts of the piece's line before line_
};

}  // namespace korvu::trace
