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

std::uint32_t DigitsValue(std::string_view digits) {
  constexpr std::uint32_t kMax = std::numeric_limits<std::uint32_t>::max();
  std::uint32_t value = 0;
  for (char c : digits) {
    const std::uint32_t d = static_cast<std::uint32_t>(c - '0');
    if (value > (kMax - d) / 10) {
      return kMax;
    }
    value = value * 10 + d;
  }
  return value;
}

Token Char(std::uint8_t b) {
  return Token{TokenKind::kChar, b, {}, 0};
}

bool IsRunPart(const Token& t) {
  return t.kind == TokenKind::kChar;
}

}  // namespace

void TokenStream::Push(std::uint8_t b, std::vector<Token>* out) {
  if (command_) {
    if (IsDigit(b)) {
      digits_.push_back(static_cast<char>(b));
      return;
    }
    TokenKind kind = TokenKind::kChar;
    if (b == '@' && digits_.empty()) {
      command_ = false;
      out->push_back(Token{TokenKind::kReset, 0, {}, 0});
      return;
    }
    if (!digits_.empty() && NumberedKind(b, &kind)) {
      command_ = false;
      out->push_back(Token{kind, 0, digits_, DigitsValue(digits_)});
      digits_.clear();
      return;
    }
    // Not a known form: the Ctrl-A and the digits are plain characters, and this byte is read
    // afresh (it may begin a command of its own).
    Flush(out);
  }
  if (b == kEndByte) {
    out->push_back(Token{TokenKind::kEnd, 0, {}, 0});
  } else if (b == kStopByte) {
    out->push_back(Token{TokenKind::kStop, 0, {}, 0});
  } else if (b == kCommandByte) {
    command_ = true;
    digits_.clear();
  } else {
    out->push_back(Char(b));
  }
}

void TokenStream::Flush(std::vector<Token>* out) {
  if (!command_) {
    return;
  }
  command_ = false;
  out->push_back(Char(kCommandByte));
  for (char c : digits_) {
    out->push_back(Char(static_cast<std::uint8_t>(c)));
  }
  digits_.clear();
}

void TokenStream::Reset() {
  command_ = false;
  digits_.clear();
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
      return "[speed " + token.digits + "]";
    case TokenKind::kPitch:
      return "[pitch " + token.digits + "]";
    case TokenKind::kVolume:
      return "[volume " + token.digits + "]";
    case TokenKind::kIndex:
      return "[index " + token.digits + "]";
    case TokenKind::kVoice:
      return "[voice " + token.digits + "]";
    case TokenKind::kInit:
      return "[init " + token.digits + "B]";
    case TokenKind::kReset:
      return "[reset]";
    case TokenKind::kStop:
      return "[stop]";
    case TokenKind::kEnd:
      return "<end>";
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
