// Tokenizer and renderer of the card's control language.
#include "korvu_language/control_language.h"

#include <cstdio>
#include <limits>

namespace korvu::trace {
namespace {

bool IsDigit(std::uint8_t b) {
  return b >= '0' && b <= '9';
}

// The command character that ends a numbered command, and the kind it gives.
bool NumberedKind(std::uint8_t letter, TokenKind* kind) {
  switch (letter) {
    case 'S':
      *kind = TokenKind::kSpeed;
      return true;
    case 'P':
      *kind = TokenKind::kPitch;
      return true;
    case 'V':
      *kind = TokenKind::kVolume;
      return true;
    case 'I':
      *kind = TokenKind::kIndex;
      return true;
    case 'O':
      *kind = TokenKind::kVoice;
      return true;
    case 'B':
      *kind = TokenKind::kInit;
      return true;
    default:
      return false;
  }
}

// The value of digits so far with one more digit after them, saturated at UINT32_MAX.
std::uint32_t WithDigit(std::uint32_t value, std::uint8_t digit) {
  constexpr std::uint32_t kMax = std::numeric_limits<std::uint32_t>::max();
  const std::uint32_t d = static_cast<std::uint32_t>(digit - '0');
  if (value > (kMax - d) / 10) {
    return kMax;
  }
  return value * 10 + d;
}

Token Char(std::uint8_t b) {
  return Token{TokenKind::kChar, b, {}, 0};
}

bool IsRunPart(const Token& t) {
  return t.kind == TokenKind::kChar || t.kind == TokenKind::kDigitRun;
}

// "5,000,000".
std::string Grouped(std::uint64_t n) {
  std::string text = std::to_string(n);
  for (std::size_t at = text.size(); at > 3; at -= 3) {
    text.insert(at - 3, 1, ',');
  }
  return text;
}

// Appends the digits of a command or run as the trace shows them: as sent, or for a run longer
// than is kept, "5,000,000 digits 0000...". (Appended piece by piece: GCC 12 takes a chain of
// string additions here, optimised, for an overlapping copy.)
void AppendDigits(const Token& token, std::string* text) {
  if (token.digit_count <= token.digits.size()) {
    *text += token.digits;
    return;
  }
  *text += Grouped(token.digit_count);
  *text += " digits ";
  *text += token.digits;
  *text += "...";
}

// A numbered command: "[speed 7]", or for a run longer than is kept the value the card takes
// after its digits: "[speed 5,000,000 digits 0000..., value 7]".
std::string Numbered(const char* name, const Token& token, const char* suffix = "") {
  std::string text = "[";
  text += name;
  text += ' ';
  AppendDigits(token, &text);
  text += suffix;
  if (token.digit_count > token.digits.size()) {
    text += ", value ";
    text += std::to_string(token.number);
  }
  text += ']';
  return text;
}

}  // namespace

void TokenStream::ClearRun() {
  command_ = false;
  digits_.clear();
  digit_count_ = 0;
  value_ = 0;
  more_digits_.Clear();
}

void TokenStream::Push(std::uint8_t b) {
  if (command_) {
    if (IsDigit(b)) {
      if (digits_.size() < kKeptDigits) {
        digits_.push_back(static_cast<char>(b));
      } else if (long_runs_ == LongRuns::kWhole) {
        more_digits_.Push(static_cast<char>(b));
      }
      ++digit_count_;
      value_ = WithDigit(value_, b);
      return;
    }
    TokenKind kind = TokenKind::kChar;
    if (b == '@' && digit_count_ == 0) {
      ClearRun();
      has_last_ = true;
      last_ = Token{TokenKind::kReset, 0, {}, 0};
      return;
    }
    if (digit_count_ > 0 && NumberedKind(b, &kind)) {
      has_last_ = true;
      last_ = Token{kind, 0, std::move(digits_), value_, digit_count_};
      ClearRun();
      return;
    }
    // Not a known form: the Ctrl-A and the digits are plain characters, and this byte is read
    // afresh (it may begin a command of its own).
    Release();
  }
  Plain(b);
}

void TokenStream::Plain(std::uint8_t b) {
  if (b == kCommandByte) {
    ClearRun();
    command_ = true;
    return;
  }
  has_last_ = true;
  if (b == kEndByte) {
    last_ = Token{TokenKind::kEnd, 0, {}, 0};
  } else if (b == kStopByte) {
    last_ = Token{TokenKind::kStop, 0, {}, 0};
  } else {
    last_ = Char(b);
  }
}

void TokenStream::Release() {
  released_ctrl_a_ = true;
  if (long_runs_ == LongRuns::kSummarise && digit_count_ > kKeptDigits) {
    has_summary_ = true;
    summary_ = Token{TokenKind::kDigitRun, 0, std::move(digits_), 0, digit_count_};
  } else {
    released_ = std::move(digits_);
    released_next_ = 0;
    released_more_ = std::move(more_digits_);
  }
  ClearRun();
}

void TokenStream::Flush() {
  if (command_) {
    Release();
  }
}

bool TokenStream::Next(Token* token) {
  if (released_ctrl_a_) {
    released_ctrl_a_ = false;
    *token = Char(kCommandByte);
    return true;
  }
  if (has_summary_) {
    has_summary_ = false;
    *token = std::move(summary_);
    return true;
  }
  if (released_next_ < released_.size()) {
    *token = Char(static_cast<std::uint8_t>(released_[released_next_++]));
    if (released_next_ == released_.size()) {
      released_.clear();
      released_next_ = 0;
    }
    return true;
  }
  if (const int b = released_more_.Pop(); b >= 0) {
    *token = Char(static_cast<std::uint8_t>(b));
    return true;
  }
  if (has_last_) {
    has_last_ = false;
    *token = std::move(last_);
    return true;
  }
  return false;
}

void TokenStream::Push(std::uint8_t byte, std::vector<Token>* out) {
  Push(byte);
  Token token;
  while (Next(&token)) {
    out->push_back(std::move(token));
  }
}

void TokenStream::Flush(std::vector<Token>* out) {
  Flush();
  Token token;
  while (Next(&token)) {
    out->push_back(std::move(token));
  }
}

void TokenStream::Reset() {
  ClearRun();
  released_ctrl_a_ = false;
  released_.clear();
  released_next_ = 0;
  released_more_.Clear();
  has_summary_ = false;
  has_last_ = false;
}

std::vector<Token> Tokenize(std::string_view bytes) {
  std::vector<Token> tokens;
  TokenStream stream;
  for (char c : bytes) {
    stream.Push(static_cast<std::uint8_t>(c), &tokens);
  }
  stream.Flush(&tokens);
  return tokens;
}

void TokenRenderer::Append(const Token& token, std::string* text) {
  const bool is_char = IsRunPart(token);
  // A run of characters is one word; every other token is a word of its own.
  if (after_ != After::kNothing && !(is_char && after_ == After::kChar)) {
    *text += ' ';
  }
  *text += RenderToken(token);
  after_ = is_char ? After::kChar : After::kWord;
}

std::string RenderToken(const Token& token) {
  switch (token.kind) {
    case TokenKind::kChar: {
      if (token.byte >= 0x20 && token.byte <= 0x7E) {
        return std::string(1, static_cast<char>(token.byte));
      }
      char hex[8];
      std::snprintf(hex, sizeof hex, "<0x%02X>", static_cast<unsigned>(token.byte));
      return hex;
    }
    case TokenKind::kSpeed:
      return Numbered("speed", token);
    case TokenKind::kPitch:
      return Numbered("pitch", token);
    case TokenKind::kVolume:
      return Numbered("volume", token);
    case TokenKind::kIndex:
      return Numbered("index", token);
    case TokenKind::kVoice:
      return Numbered("voice", token);
    case TokenKind::kInit:
      return Numbered("init", token, "B");
    case TokenKind::kReset:
      return "[reset]";
    case TokenKind::kStop:
      return "[stop]";
    case TokenKind::kEnd:
      return "<end>";
    case TokenKind::kDigitRun: {
      std::string text = "<";
      AppendDigits(token, &text);
      text += '>';
      return text;
    }
  }
  return {};
}

std::string Decode(std::string_view bytes) {
  std::string line;
  TokenRenderer renderer;
  for (const Token& token : Tokenize(bytes)) {
    renderer.Append(token, &line);
  }
  return line;
}

}  // namespace korvu::trace
