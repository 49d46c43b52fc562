// Tests of the card's control language: tokenizing and rendering.
#include "korvu_language/control_language.h"

#include <gtest/gtest.h>

#include <iterator>
#include <limits>
#include <string>
#include <string_view>

namespace korvu::trace {
namespace {

// A command: Ctrl-A and the rest, so Cmd("7S") is the speed command for 7.
std::string Cmd(std::string_view rest) {
  return "\x01" + std::string(rest);
}

const std::string kCtrlA = "\x01";
const std::string kStop = "\x18";
const std::string kEnd(1, '\0');

struct DecodeRow {
  std::string bytes;
  const char* text;
};

TEST(Decode, NamesEveryCommandForm) {
  const DecodeRow rows[] = {
      {Cmd("7S"), "[speed 7]"},
      {Cmd("0S"), "[speed 0]"},
      {Cmd("9S"), "[speed 9]"},
      {Cmd("50P"), "[pitch 50]"},
      {Cmd("05P"), "[pitch 05]"},  // digits as sent, leading zero kept
      {Cmd("00P"), "[pitch 00]"},
      {Cmd("99P"), "[pitch 99]"},
      {Cmd("6V"), "[volume 6]"},
      {Cmd("00I"), "[index 00]"},
      {Cmd("07I"), "[index 07]"},
      {Cmd("12I"), "[index 12]"},
      {Cmd("99I"), "[index 99]"},
      {Cmd("3O"), "[voice 3]"},
      {Cmd("0O"), "[voice 0]"},
      {Cmd("@"), "[reset]"},
      {Cmd("6B"), "[init 6B]"},
      {kStop, "[stop]"},
      {kEnd, "<end>"},
      {"", ""},
  };
  for (std::size_t i = 0; i < std::size(rows); ++i) {
    EXPECT_EQ(DecodeCommand(rows[i].bytes), rows[i].text) << "row " << i;
  }
}

TEST(Decode, ShowsUnknownBytesAsHex) {
  const DecodeRow rows[] = {
      {"\x07", "<0x07>"},
      {"\x0D", "<0x0D>"},
      {"\x1F", "<0x1F>"},
      {"\x7F", "<0x7F>"},
      {"\x80", "<0x80>"},
      {"caf\xE9", "caf<0xE9>"},
      {"\xFF", "<0xFF>"},
      {" ~", " ~"},
      // A Ctrl-A that begins no known form is a byte like any other; what follows is read afresh.
      {kCtrlA, "<0x01>"},
      {Cmd("5Z"), "<0x01>5Z"},
      {Cmd("S"), "<0x01>S"},    // a numbered form without its number
      {Cmd("5@"), "<0x01>5@"},  // "@" takes no number
      {Cmd("7s"), "<0x01>7s"},  // command characters are upper case
      {Cmd("12"), "<0x01>12"},  // cut short
      {kCtrlA + Cmd("7S"), "<0x01> [speed 7]"},
      {Cmd("1") + Cmd("2I"), "<0x01>1 [index 2]"},
  };
  for (std::size_t i = 0; i < std::size(rows); ++i) {
    EXPECT_EQ(Decode(rows[i].bytes), rows[i].text) << "row " << i;
  }
}

TEST(Decode, JoinsWordsWithOneSpace) {
  const DecodeRow rows[] = {
      {Cmd("7S") + Cmd("12I") + "Hello world" + kEnd, "[speed 7] [index 12] Hello world <end>"},
      {Cmd("@") + Cmd("6B") + kEnd, "[reset] [init 6B] <end>"},
      {"abc" + kEnd, "abc <end>"},
      {"a" + kEnd + "b" + kEnd, "a <end> b <end>"},
      {"a" + kStop + "b", "a [stop] b"},
      {"Hi " + Cmd("05P") + "there", "Hi  [pitch 05] there"},
      {Cmd("12") + kEnd, "<0x01>12 <end>"},  // a NUL ends a command cut short
      {Cmd("3O") + Cmd("9S") + Cmd("2V"), "[voice 3] [speed 9] [volume 2]"},
  };
  for (std::size_t i = 0; i < std::size(rows); ++i) {
    EXPECT_EQ(Decode(rows[i].bytes), rows[i].text) << "row " << i;
  }
}

TEST(Tokenize, KeepsDigitsAndTheirValue) {
  constexpr std::uint32_t kMax = std::numeric_limits<std::uint32_t>::max();
  struct Row {
    std::string bytes;
    TokenKind kind;
    const char* digits;
    std::uint32_t number;
  };
  const Row rows[] = {
      {Cmd("7S"), TokenKind::kSpeed, "7", 7},
      {Cmd("05P"), TokenKind::kPitch, "05", 5},
      {Cmd("65535P"), TokenKind::kPitch, "65535", 65535},
      {Cmd("4V"), TokenKind::kVolume, "4", 4},
      {Cmd("123I"), TokenKind::kIndex, "123", 123},
      {Cmd("7O"), TokenKind::kVoice, "7", 7},
      {Cmd("6B"), TokenKind::kInit, "6", 6},
      {Cmd("@"), TokenKind::kReset, "", 0},
      {Cmd("4294967295S"), TokenKind::kSpeed, "4294967295", kMax},
      {Cmd("4294967296S"), TokenKind::kSpeed, "4294967296", kMax},  // saturates
      {Cmd("99999999999999999999S"), TokenKind::kSpeed, "99999999999999999999", kMax},
  };
  for (std::size_t i = 0; i < std::size(rows); ++i) {
    const std::vector<Token> tokens = Tokenize(rows[i].bytes);
    ASSERT_EQ(tokens.size(), 1u) << "row " << i;
    EXPECT_EQ(tokens[0].kind, rows[i].kind) << "row " << i;
    EXPECT_EQ(tokens[0].digits, rows[i].digits) << "row " << i;
    EXPECT_EQ(tokens[0].number, rows[i].number) << "row " << i;
  }
}

TEST(Tokenize, GivesOneCharTokenPerByteOfText) {
  const std::vector<Token> tokens = Tokenize("a\xE9" + Cmd("5Z"));
  const std::uint8_t bytes[] = {'a', 0xE9, 0x01, '5', 'Z'};
  ASSERT_EQ(tokens.size(), std::size(bytes));
  for (std::size_t i = 0; i < std::size(bytes); ++i) {
    EXPECT_EQ(tokens[i].kind, TokenKind::kChar) << "row " << i;
    EXPECT_EQ(tokens[i].byte, bytes[i]) << "row " << i;
  }
}

TEST(Tokenize, SplitsAtEveryNul) {
  const std::vector<Token> tokens = Tokenize(kEnd + Cmd("7S") + kEnd + kEnd);
  const TokenKind kinds[] = {TokenKind::kEnd, TokenKind::kSpeed, TokenKind::kEnd, TokenKind::kEnd};
  ASSERT_EQ(tokens.size(), std::size(kinds));
  for (std::size_t i = 0; i < std::size(kinds); ++i) {
    EXPECT_EQ(tokens[i].kind, kinds[i]) << "row " << i;
  }
}

}  // namespace
}  // namespace korvu::trace
