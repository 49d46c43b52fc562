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

// The tokens of bytes from a TokenStream that shows long runs of digits by their length.
std::vector<Token> Summarised(std::string_view bytes) {
  std::vector<Token> tokens;
  TokenStream stream(TokenStream::LongRuns::kSummarise);
  for (char c : bytes) {
    stream.Push(static_cast<std::uint8_t>(c), &tokens);
  }
  stream.Flush(&tokens);
  return tokens;
}

std::string Rendered(const std::vector<Token>& tokens) {
  std::string text;
  TokenRenderer renderer;
  for (const Token& token : tokens) {
    renderer.Append(token, &text);
  }
  return text;
}

// A run longer than is kept: its value and length are whole, its first kKeptDigits digits kept.
TEST(Tokenize, KeepsTheStartLengthAndValueOfALongRun) {
  constexpr std::uint32_t kMax = std::numeric_limits<std::uint32_t>::max();
  const std::string zeros(kKeptDigits, '0');
  struct Row {
    std::string digits;
    std::string kept;
    std::uint32_t number;
  };
  const Row rows[] = {
      {zeros, zeros, 0},
      {zeros + "12", zeros, 12},
      {std::string(100000, '0') + "99", zeros, 99},
      {"1" + std::string(100000, '0'), "1" + zeros.substr(1), kMax},
      {std::string(kKeptDigits + 1, '7'), std::string(kKeptDigits, '7'), kMax},
  };
  for (std::size_t i = 0; i < std::size(rows); ++i) {
    for (bool summarised : {false, true}) {
      const std::string bytes = Cmd(rows[i].digits + "I");
      const std::vector<Token> tokens = summarised ? Summarised(bytes) : Tokenize(bytes);
      ASSERT_EQ(tokens.size(), 1u) << "row " << i;
      EXPECT_EQ(tokens[0].kind, TokenKind::kIndex) << "row " << i;
      EXPECT_EQ(tokens[0].digits, rows[i].kept) << "row " << i;
      EXPECT_EQ(tokens[0].digit_count, rows[i].digits.size()) << "row " << i;
      EXPECT_EQ(tokens[0].number, rows[i].number) << "row " << i;
    }
  }
}

// Before a byte that ends no command, a long run comes out whole as characters, or, summarised,
// as one token of its length and first digits; either way what follows is read afresh.
TEST(Tokenize, GivesALongRunThatEndsNoCommandBackWholeOrSummarised) {
  // Enough that the digits beyond those kept reach the stream's file.
  const std::string run = std::string(ByteQueue::kChunkBytes + kKeptDigits, '0') + "123";
  struct Row {
    std::string after;
    std::string whole;
    std::string summarised;
  };
  const std::string shown = "<0x01><65,571 digits " + std::string(kKeptDigits, '0') + "...>";
  const Row rows[] = {
      {"X", "X", shown + "X"},
      {"", "", shown},
      {kEnd, " <end>", shown + " <end>"},
      {Cmd("7S"), " [speed 7]", shown + " [speed 7]"},
      {kCtrlA + "5", "<0x01>5", shown + "<0x01>5"},
  };
  for (std::size_t i = 0; i < std::size(rows); ++i) {
    const std::string bytes = Cmd(run) + rows[i].after;
    EXPECT_EQ(Decode(bytes), "<0x01>" + run + rows[i].whole) << "row " << i;
    EXPECT_EQ(Rendered(Summarised(bytes)), rows[i].summarised) << "row " << i;
  }
  // Up to kKeptDigits, a summarised run is shown whole.
  const std::string kept(kKeptDigits, '4');
  EXPECT_EQ(Rendered(Summarised(Cmd(kept) + "X")), "<0x01>" + kept + "X");
}

// A command whose number is longer than is kept shows its length, first digits and value.
TEST(Decode, ShowsTheLengthAndValueOfALongCommand) {
  const std::string zeros(kKeptDigits, '0');
  struct Row {
    std::string bytes;
    std::string text;
  };
  const Row rows[] = {
      {Cmd(zeros + "7S"), "[speed 33 digits " + zeros + "..., value 7]"},
      {Cmd(zeros + "12I"), "[index 34 digits " + zeros + "..., value 12]"},
      {Cmd(zeros + "6B"), "[init 33 digits " + zeros + "...B, value 6]"},
      {Cmd(std::string(1000, '9') + "P"),
       "[pitch 1,000 digits " + std::string(kKeptDigits, '9') + "..., value 4294967295]"},
      {Cmd(zeros + "5V"), "[volume 33 digits " + zeros + "..., value 5]"},
      {Cmd(zeros + "3O"), "[voice 33 digits " + zeros + "..., value 3]"},
      {Cmd(zeros + "S"), "[speed " + zeros + "]"},  // kept whole
  };
  for (std::size_t i = 0; i < std::size(rows); ++i) {
    EXPECT_EQ(Decode(rows[i].bytes), rows[i].text) << "row " << i;
  }
}

// A TokenStream reset while it gives a long run back starts afresh.
TEST(TokenStream, ResetDropsARunBeingGivenBack) {
  TokenStream stream;
  for (char c : Cmd(std::string(2 * ByteQueue::kChunkBytes, '1')) + "X") {
    stream.Push(static_cast<std::uint8_t>(c));
  }
  Token token;
  ASSERT_TRUE(stream.Next(&token));
  EXPECT_EQ(token.byte, kCommandByte);
  stream.Reset();
  EXPECT_FALSE(stream.Next(&token));
  std::vector<Token> tokens;
  stream.Push('a', &tokens);
  ASSERT_EQ(tokens.size(), 1u);
  EXPECT_EQ(tokens[0].byte, 'a');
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
