// The card's in-band control language: splitting a byte stream into characters and commands, and
// rendering it as readable text.
//
// Every command begins with Ctrl-A (0x01), then decimal digits (none for "@"), then one command
// character. The stop byte Ctrl-X (0x18) and the NUL that closes a piece stand alone. A Ctrl-A that
// does not begin one of the known forms is an ordinary character, and so are the bytes after it.
//
// The card simulator and the trace decoder both use this one tokenizer, so what the trace names a
// command is exactly what the simulated card acts on.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "korvu_language/byte_queue.h"

namespace korvu::trace {

inline constexpr std::uint8_t kCommandByte = 0x01;  // Ctrl-A, begins every command
inline constexpr std::uint8_t kStopByte = 0x18;     // Ctrl-X, stop
inline constexpr std::uint8_t kEndByte = 0x00;      // closes a piece of text

// The digits of a command kept as they came. No command needs more: the driver sends at most two,
// and a 32-bit number has ten. A longer run is kept as its length, its first kKeptDigits digits and
// its value, so that memory stays the same however long it is; what the card does with it is the
// same as for a short one.
inline constexpr std::size_t kKeptDigits = 32;

enum class TokenKind : std::uint8_t {
  kChar,    // one byte that the card speaks; costs speaking time
  kSpeed,   // Ctrl-A, digits, "S"
  kPitch,   // Ctrl-A, digits, "P"
  kVolume,  // Ctrl-A, digits, "V"
  kIndex,   // Ctrl-A, digits, "I": an index marker
  kVoice,   // Ctrl-A, digits, "O"
  kInit,    // Ctrl-A, digits, "B" (the driver sends "6B" when it opens the card)
  kReset,   // Ctrl-A, "@" with no digits
  kStop,    // Ctrl-X inside the stream
  kEnd,     // NUL: closes a piece
  // Only from a TokenStream that summarises long runs (the trace): the digits of a Ctrl-A that
  // began no known form, more than kKeptDigits of them. The card speaks them as characters.
  kDigitRun,
};

struct Token {
  TokenKind kind;
  std::uint8_t byte;  // kChar: the byte itself; otherwise 0
  // Commands with a number and kDigitRun: the digits exactly as sent (leading zeros kept), the
  // first kKeptDigits of them when there are more.
  std::string digits;
  // The digits' value, saturated at UINT32_MAX; 0 when there are none.
  std::uint32_t number;
  // How many digits there were; more than digits.size() when the run was longer than is kept.
  std::uint64_t digit_count = 0;
};

// Splits a stream of bytes into tokens as the bytes come, one byte at a time, holding back only a
// command being read (its Ctrl-A and digits). Tokens come out in order; a byte may complete none,
// one or, when a Ctrl-A turns out to begin no known form, several.
//
// Memory stays the same however long a run of digits is: beyond kKeptDigits, the digits a run may
// yet have to give back as characters wait in a ByteQueue, and they come out one token at a time.
class TokenStream {
 public:
  // What comes out for a run of more than kKeptDigits digits that begins no known form.
  enum class LongRuns : std::uint8_t {
    kWhole,      // every digit as a kChar token, as the card speaks them
    kSummarise,  // one kDigitRun token with the run's length and first digits (for reading)
  };

  TokenStream() = default;
  explicit TokenStream(LongRuns long_runs) : long_runs_(long_runs) {}

  // Takes the next byte. The tokens it completes come out of Next: take them all before pushing
  // the next byte.
  void Push(std::uint8_t byte);
  // The bytes have ended: what is held back comes out of Next as characters.
  void Flush();
  // The next token completed, taken out; false when there is none.
  bool Next(Token* token);

  // Push or Flush, then every token completed appended to *out (for short texts: a long run of
  // digits gives as many tokens).
  void Push(std::uint8_t byte, std::vector<Token>* out);
  void Flush(std::vector<Token>* out);

  // Forgets what is held back and what has not been taken.
  void Reset();
  // True while a command is being read.
  bool holding() const { return command_; }

 private:
  // The Ctrl-A and digits held back become characters, to come out of Next.
  void Release();
  // Reads a byte that is not part of a command.
  void Plain(std::uint8_t byte);
  void ClearRun();

  LongRuns long_runs_ = LongRuns::kWhole;
  // The command being read.
  bool command_ = false;           // a Ctrl-A has come, and the digits after it
  std::string digits_;             // the first kKeptDigits of its digits
  std::uint64_t digit_count_ = 0;  // all of its digits
  std::uint32_t value_ = 0;        // their value, saturated
  ByteQueue more_digits_;          // kWhole: the digits after the first kKeptDigits

  // What is waiting to come out of Next, in this order: a run given back as characters (its
  // Ctrl-A, its kept digits, the rest of its digits), then one token.
  bool released_ctrl_a_ = false;
  std::string released_;  // kept digits not yet taken
  std::size_t released_next_ = 0;
  ByteQueue released_more_;
  bool has_summary_ = false;  // kSummarise: a kDigitRun token comes after the Ctrl-A instead
  Token summary_{};
  bool has_last_ = false;
  Token last_{};
};

// Splits bytes into tokens, in order. Never fails: whatever is not a known command form comes out
// as kChar tokens, one per byte. The same as pushing every byte into a TokenStream and flushing.
std::vector<Token> Tokenize(std::string_view bytes);

// Renders tokens one after the other the way Decode does, appending to a text that the caller
// keeps or hands on: commands and "<end>" as single words, runs of characters joined.
class TokenRenderer {
 public:
  void Append(const Token& token, std::string* text);
  // Starts a new text.
  void Reset() { after_ = After::kNothing; }
  bool empty() const { return after_ == After::kNothing; }

 private:
  enum class After : std::uint8_t { kNothing, kChar, kWord };
  After after_ = After::kNothing;
};

// Renders one token: "[speed 7]", "[pitch 05]", "[volume 6]", "[index 12]", "[voice 3]",
// "[init 6B]", "[reset]", "[stop]", "<end>"; a character as itself when it is printable ASCII
// (0x20..0x7E), otherwise as "<0xNN>" in upper-case hex.
std::string RenderToken(const Token& token);

// Renders bytes as one readable line: commands and "<end>" as single words, runs of characters
// joined as they are, the pieces separated by one space. Example: Ctrl-A "7S" Ctrl-A "12I"
// "Hello world" NUL gives "[speed 7] [index 12] Hello world <end>". Empty input gives "".
std::string Decode(std::string_view bytes);

// Decodes one command string as a builder returns it (without its terminating NUL), e.g.
// "\x01" "7S" gives "[speed 7]". Same rendering as Decode.
inline std::string DecodeCommand(std::string_view command) {
  return Decode(command);
}

}  // namespace korvu::trace
