// Tokenizer and renderer of the card's control language.
#include "korvu_trace/control_language.h"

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

std::vector<Token> Tokenize(std::string_view bytes) {
  std::vector<Token> tokens;
  std::size_t i = 0;
  while (i < bytes.size()) {
    const auto b = static_cast<std::uint8_t>(bytes[i]);
    if (b == kEndByte) {
      tokens.push_back(Token{TokenKind::kEnd, 0, {}, 0});
      ++i;
      continue;
    }
    if (b == kStopByte) {
      tokens.push_back(Token{TokenKind::kStop, 0, {}, 0});
      ++i;
      continue;
    }
    if (b != kCommandByte) {
      tokens.push_back(Char(b));
      ++i;
      continue;
    }
    // Ctrl-A: digits, then the command character.
    std::size_t j = i + 1;
    while (j < bytes.size() && IsDigit(static_cast<std::uint8_t>(bytes[j]))) {
      ++j;
    }
    const std::string_view digits = bytes.substr(i + 1, j - i - 1);
    if (j < bytes.size()) {
      const auto letter = static_cast<std::uint8_t>(bytes[j]);
      TokenKind kind = TokenKind::kChar;
      if (letter == '@' && digits.empty()) {
        tokens.push_back(Token{TokenKind::kReset, 0, {}, 0});
        i = j + 1;
        continue;
      }
      if (!digits.empty() && NumberedKind(letter, &kind)) {
        tokens.push_back(Token{kind, 0, std::string(digits), DigitsValue(digits)});
        i = j + 1;
        continue;
      }
    }
    // Not a known form: the Ctrl-A is a plain character; what follows is read afresh.
    tokens.push_back(Char(b));
    ++i;
  }
  return tokens;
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
  const std::vector<Token> tokens = Tokenize(bytes);
  std::string line;
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    // A run of characters is one word; every other token is a word of its own.
    if (i > 0 && !(IsRunPart(tokens[i]) && IsRunPart(tokens[i - 1]))) {
      line += ' ';
    }
    line += RenderToken(tokens[i]);
  }
  return line;
}

}  // namespace korvu::trace
