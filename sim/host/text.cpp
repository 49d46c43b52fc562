// Sentence and line splitting, number parsing and byte display.
#include "korvu_host/text.h"

#include <cstdio>

namespace korvu::host {

namespace {

// Compares with fixed characters, so the result does not depend on the locale, and bytes from 0x80
// up are never white space.
bool IsSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

bool IsSentenceEnd(char c) {
  return c == '.' || c == '!' || c == '?';
}

bool IsCloser(char c) {
  return c == '"' || c == '\'' || c == ')' || c == ']';
}

// Folds white space runs into single spaces and trims both ends.
std::string Fold(std::string_view text) {
  std::string out;
  bool space = false;
  for (char c : text) {
    if (IsSpace(c)) {
      // The space is only remembered here and written before the next visible character. Leading
      // white space is dropped because out is still empty, trailing because no character follows.
      space = !out.empty();
      continue;
    }
    if (space) {
      out += ' ';
      space = false;
    }
    out += c;
  }
  return out;
}

std::optional<std::int64_t> ParseSigned(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  // IsDigits refuses an empty text, which covers a lone sign, and a second sign. The limit of 12
  // digits, leading zeros included, keeps the sum below far from overflowing 64 bits.
  if (!IsDigits(text) || text.size() > 12) {
    return std::nullopt;
  }
  std::int64_t value = 0;
  for (char c : text) {
    value = value * 10 + (c - '0');
  }
  return negative ? -value : value;
}

}  // namespace

// start marks where the current sentence begins and i where the scan stands; start moves only when
// a sentence is closed.
std::vector<std::string> SplitSentences(std::string_view text) {
  std::vector<std::string> sentences;
  std::size_t start = 0;
  std::size_t i = 0;
  while (i < text.size()) {
    if (!IsSentenceEnd(text[i])) {
      ++i;
      continue;
    }
    // Takes the whole run of stops and then the closers, so "what?!" ends once and not twice.
    std::size_t end = i;
    while (end < text.size() && IsSentenceEnd(text[end])) {
      ++end;
    }
    while (end < text.size() && IsCloser(text[end])) {
      ++end;
    }
    // In "3.0" the character at end is 0, so nothing is cut and the scan goes on with start
    // unchanged.
    if (end == text.size() || IsSpace(text[end])) {
      std::string sentence = Fold(text.substr(start, end - start));
      if (!sentence.empty()) {
        sentences.push_back(std::move(sentence));
      }
      start = end;
    }
    // end is at least i + 1, as text[i] is itself a stop, so the loop always moves on.
    i = end;
  }
  std::string rest = Fold(text.substr(start));
  if (!rest.empty()) {
    sentences.push_back(std::move(rest));
  }
  return sentences;
}

std::vector<std::string> SplitLines(std::string_view text) {
  std::vector<std::string> lines;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    // The last line has no line end. Without the test for npos, end + 1 would wrap to 0 and the
    // same text would be read forever.
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    if (!line.empty() && line.back() == '\r') {
      line.remove_suffix(1);
    }
    bool blank = true;
    for (char c : line) {
      blank = blank && IsSpace(c);
    }
    if (!blank) {
      lines.emplace_back(line);
    }
  }
  return lines;
}

std::optional<std::uint32_t> ParseNumber32(std::string_view text) {
  const std::optional<std::int64_t> value = ParseSigned(text);
  if (!value || *value < -2147483648LL || *value > 4294967295LL) {
    return std::nullopt;
  }
  // The conversion is modulo 2^32, so -1 becomes 0xFFFFFFFF and can no longer be told from
  // 4294967295.
  return static_cast<std::uint32_t>(*value);
}

std::optional<std::uint16_t> ParseNumber16(std::string_view text) {
  const std::optional<std::int64_t> value = ParseSigned(text);
  if (!value || *value < -32768 || *value > 65535) {
    return std::nullopt;
  }
  // Works the same way modulo 2^16: -32768 becomes 0x8000.
  return static_cast<std::uint16_t>(*value);
}

bool IsDigits(std::string_view text) {
  if (text.empty()) {
    return false;
  }
  for (char c : text) {
    if (c < '0' || c > '9') {
      return false;
    }
  }
  return true;
}

std::string HexBytes(std::string_view bytes) {
  std::string out;
  // Reading the bytes as unsigned char keeps 0xFF at two digits; a negative char would be widened
  // to FFFFFFFF.
  for (unsigned char c : bytes) {
    char pair[4];
    std::snprintf(pair, sizeof pair, "%02X", static_cast<unsigned>(c));
    if (!out.empty()) {
      out += ' ';
    }
    out += pair;
  }
  return out;
}

std::string Caret(std::string_view bytes) {
  constexpr unsigned char kDelete = 0x7F;
  constexpr unsigned char kCaretOffset = 0x40;  // ^A is 0x01 + 0x40
  std::string out;
  for (unsigned char c : bytes) {
    if (c < 0x20) {
      out += '^';
      out += static_cast<char>(c + kCaretOffset);
    } else if (c == kDelete) {
      out += "^?";
    } else if (c == '^') {
      // Doubling keeps the display unambiguous: byte 0x01 shows as ^A, the two characters ^A show
      // as ^^A.
      out += "^^";
    } else if (c > kDelete) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "<0x%02X>", static_cast<unsigned>(c));
      out += hex;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

std::string Printable(std::string_view text) {
  constexpr unsigned char kDelete = 0x7F;
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    // The test is on the unsigned value, since a signed byte from 0x80 up would be below 0x20 and
    // break up UTF-8.
    if (byte < 0x20 || byte == kDelete) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "<0x%02X>", static_cast<unsigned>(byte));
      out += hex;
    } else {
      out += c;
    }
  }
  return out;
}

std::string Count(std::uint64_t n, std::string_view thing) {
  return std::to_string(n) + " " + std::string(thing) + (n == 1 ? "" : "s");
}

// Expects ascending numbers and does not sort them. A repeated number ends the run, so 3, 3 is
// shown as "3, 3".
std::string Ranges(const std::vector<std::uint32_t>& sorted_numbers) {
  std::string out;
  std::size_t i = 0;
  while (i < sorted_numbers.size()) {
    std::size_t j = i;
    // j stops at the last number of the run: for 3, 4, 5, 9 it goes from 0 to 2, and the next run
    // starts at index 3.
    while (j + 1 < sorted_numbers.size() && sorted_numbers[j + 1] == sorted_numbers[j] + 1) {
      ++j;
    }
    if (!out.empty()) {
      out += ", ";
    }
    out += std::to_string(sorted_numbers[i]);
    if (j > i) {
      out += " to " + std::to_string(sorted_numbers[j]);
    }
    i = j + 1;
  }
  return out;
}

}  // namespace korvu::host
