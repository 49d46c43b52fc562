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

namespace korvu::trace {

inline constexpr std::uint8_t kCommandByte = 0x01;  // Ctrl-A, begins every command
inline constexpr std::uint8_t kStopByte = 0x18;     // Ctrl-X, stop
inline constexpr std::uint8_t kEndByte = 0x00;      // closes a piece of text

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
};

struct Token {
  TokenKind kind;
  std::uint8_t byte;   // kChar: the byte itself; otherwise 0
  std::string digits;  // commands with a number: the digits exactly as sent (leading zeros kept)
  // The digits' value, saturated at UINT32_MAX; 0 when there are none.
  std::uint32_t number;
};

// Splits a stream of bytes into tokens as the bytes come, one byte at a time, holding back only a
// command being read (its Ctrl-A and digits). Tokens come out in order; a byte may complete none,
// one or, when a Ctrl-A turns out to begin no known form, several.
class TokenStream {
 public:
  // Takes the next byte and appends the tokens it completes to *out.
  void Push(std::uint8_t byte, std::vector<Token>* out);
  // The bytes have ended: what is held back comes out as characters.
  void Flush(std::vector<Token>* out);
  // Forgets what is held back.
  void Reset();
  // True while a command is being read.
  bool holding() const { return command_; }

 private:
  bool command_ = false;  // a Ctrl-A has come, and digits_ after it
  std::string digits_;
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
