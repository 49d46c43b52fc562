// The host simulator's text helpers and command line, table by table.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "korvu_host/cli.h"
#include "korvu_host/session.h"
#include "korvu_host/text.h"

namespace korvu::host {
namespace {

using Strings = std::vector<std::string>;

// Only a stop followed by white space or the end of the text closes a sentence, so "3.0" and
// "a.b.c" stay whole. Closing quotes and brackets stay with the sentence they end, and a tail
// without a stop still counts as a sentence.
TEST(SplitSentences, EndsAtStopsFollowedBySpaceOrTheEnd) {
  struct Row {
    const char* text;
    Strings sentences;
  };
  const Row rows[] = {
      {"", {}},
      {"   \n\t ", {}},
      {"Hello world", {"Hello world"}},
      {"One. Two! Three?", {"One.", "Two!", "Three?"}},
      {"Wait... what?! Yes.", {"Wait...", "what?!", "Yes."}},
      {"He said \"Stop.\" Then left.", {"He said \"Stop.\"", "Then left."}},
      {"(Aside.) Main.", {"(Aside.)", "Main."}},
      {"Version 3.0 is out. Tail", {"Version 3.0 is out.", "Tail"}},
      {"  Lines\n  fold   into\r\none.  Next. ", {"Lines fold into one.", "Next."}},
      {"a.b.c", {"a.b.c"}},
  };
  // The row number in the message is what tells a failing row apart, since the texts look alike.
  // EXPECT_EQ lets the later rows run after a failure.
  for (std::size_t i = 0; i < std::size(rows); ++i) {
    EXPECT_EQ(SplitSentences(rows[i].text), rows[i].sentences) << "row " << i;
  }
}

// Unlike SplitSentences, this keeps the white space inside a line and at its ends. Just a carriage
// return right before the line end goes; the one in "a\rb" is part of the text.
TEST(SplitLines, DropsBlankLinesAndCarriageReturns) {
  struct Row {
    const char* text;
    Strings lines;
  };
  const Row rows[] = {
      {"", {}},
      {"one", {"one"}},
      {"one\ntwo\n", {"one", "two"}},
      {"one\r\ntwo\r\n", {"one", "two"}},
      {"\n\n  \t\nthree\n\n", {"three"}},
      {"  kept as is  \n", {"  kept as is  "}},
      {"a\rb\n", {"a\rb"}},
  };
  for (std::size_t i = 0; i < std::size(rows); ++i) {
    EXPECT_EQ(SplitLines(rows[i].text), rows[i].lines) << "row " << i;
  }
}

// Each text goes through both widths, because the same number may fit one and not the other: 65536
// is a valid 32-bit value and no 16-bit one. The accepted range runs from the signed minimum to
// the unsigned maximum, and a negative number comes back as its two's complement bits, so -1 gives
// 0xFFFF in 16 bits.
TEST(ParseNumber, TakesTheBitsOfDecimalNumbersInRange) {
  struct Row {
    const char* text;
    std::optional<std::uint32_t> value32;
    std::optional<std::uint16_t> value16;
  };
  const Row rows[] = {
      {"0", 0u, std::uint16_t{0}},
      {"7", 7u, std::uint16_t{7}},
      {"+7", 7u, std::uint16_t{7}},
      {"-1", 0xFFFFFFFFu, std::uint16_t{0xFFFF}},
      {"65535", 65535u, std::uint16_t{65535}},
      {"65536", 65536u, std::nullopt},
      {"-32768", 0xFFFF8000u, std::uint16_t{0x8000}},
      {"-32769", 0xFFFF7FFFu, std::nullopt},
      {"4294967295", 0xFFFFFFFFu, std::nullopt},
      {"4294967296", std::nullopt, std::nullopt},
      {"-2147483648", 0x80000000u, std::nullopt},
      {"-2147483649", std::nullopt, std::nullopt},
      {"99999999999999999999", std::nullopt, std::nullopt},
      {"", std::nullopt, std::nullopt},
      {"-", std::nullopt, std::nullopt},
      {"12abc", std::nullopt, std::nullopt},
      {" 12", std::nullopt, std::nullopt},
      {"0x10", std::nullopt, std::nullopt},
  };
  for (std::size_t i = 0; i < std::size(rows); ++i) {
    EXPECT_EQ(ParseNumber32(rows[i].text), rows[i].value32) << "row " << i;
    EXPECT_EQ(ParseNumber16(rows[i].text), rows[i].value16) << "row " << i;
  }
}

TEST(Caret, ShowsControlBytesReadably) {
  // The input is a std::string and not a C string so that a zero byte can stand in the middle; the
  // row with "a\0b" passes its length of 3 for the same reason.
  struct Row {
    std::string bytes;
    const char* shown;
  };
  // The literals are split after \x01 because a hex escape takes in every hex digit that follows.
  // Written in one piece, the 7 of "7S" would become part of the escape.
  const Row rows[] = {
      {"\x01"
       "7S",
       "^A7S"},
      {"\x01"
       "12I",
       "^A12I"},
      {std::string("a\0b", 3), "a^@b"},
      {"\x18", "^X"},
      {"\x1F", "^_"},
      {"\x7F", "^?"},
      {"^", "^^"},
      {"caf\xE9", "caf<0xE9>"},
      {"", ""},
  };
  for (std::size_t i = 0; i < std::size(rows); ++i) {
    EXPECT_EQ(Caret(rows[i].bytes), rows[i].shown) << "row " << i;
  }
}

// Pairs are upper case with two digits each, and the space stands between pairs, not after the
// last one. The 0xFF row checks a byte that is negative where char is signed.
TEST(HexBytes, PairsSeparatedBySpaces) {
  EXPECT_EQ(HexBytes(""), "");
  EXPECT_EQ(HexBytes("\x01"
                     "7S"),
            "01 37 53");
  EXPECT_EQ(HexBytes("\xFF"), "FF");
}

// A run of two is already folded, so 10 and 11 give "10 to 11", while a gap of one number, as in
// 1, 3, 5, keeps the numbers apart. The rows are in ascending order, which Ranges relies on.
TEST(Ranges, FoldsRunsOfNumbers) {
  struct Row {
    std::vector<std::uint32_t> numbers;
    const char* shown;
  };
  const Row rows[] = {
      {{}, ""},
      {{5}, "5"},
      {{3, 4, 5, 9}, "3 to 5, 9"},
      {{1, 3, 5}, "1, 3, 5"},
      {{0, 1, 2, 3, 10, 11}, "0 to 3, 10 to 11"},
  };
  for (std::size_t i = 0; i < std::size(rows); ++i) {
    EXPECT_EQ(Ranges(rows[i].numbers), rows[i].shown) << "row " << i;
  }
}

// The list mixes both ways of giving an option its value, "--name value" and "--name=value", and
// steps with and without an argument.
TEST(CommandLine, ReadsOptionsDriverAndSteps) {
  Plan plan;
  std::string error;
  // ASSERT_TRUE ends the test here on a refusal, as the checks below would otherwise read a plan
  // that was not filled in; the parser's own message is printed.
  ASSERT_TRUE(ParseCommandLine({"-q",
                                "--callback-value",
                                "-7",
                                "--quiet-polls=20",
                                "--interval",
                                "3",
                                "--card-trace",
                                "t",
                                "--card-record=r",
                                "--no-summary",
                                "d.jls",
                                "speed",
                                "7",
                                "marker",
                                "marker",
                                "12",
                                "say",
                                "Hi.",
                                "poll",
                                "4",
                                "stop"},
                               &plan, &error))
      << error;
  EXPECT_TRUE(plan.quiet);
  EXPECT_FALSE(plan.summary);
  // The value starts with a dash and is still taken as the value of --callback-value, not as
  // another option.
  EXPECT_EQ(plan.session.callback_value, -7);
  EXPECT_EQ(plan.session.quiet_polls, 20u);
  EXPECT_EQ(plan.session.interval_ms, 3u);
  EXPECT_EQ(plan.card_trace, "t");
  EXPECT_EQ(plan.card_record, "r");
  EXPECT_EQ(plan.driver, "d.jls");
  // The size must be right before the loop below indexes plan.steps, hence ASSERT and not EXPECT.
  ASSERT_EQ(plan.steps.size(), 6u);
  // The first marker is followed by another step name and so stays without an argument, while the
  // second takes the 12 after it.
  const Step expected[] = {{"speed", "7"},   {"marker", std::nullopt},
                           {"marker", "12"}, {"say", "Hi."},
                           {"poll", "4"},    {"stop", std::nullopt}};
  for (std::size_t i = 0; i < std::size(expected); ++i) {
    EXPECT_EQ(plan.steps[i].name, expected[i].name) << "step " << i;
    EXPECT_EQ(plan.steps[i].argument, expected[i].argument) << "step " << i;
  }
}

// A driver alone is a complete command line: the parser itself puts in the steps info and voices,
// in this order.
TEST(CommandLine, WithoutStepsShowsStateAndVoices) {
  Plan plan;
  std::string error;
  ASSERT_TRUE(ParseCommandLine({"d.jls"}, &plan, &error)) << error;
  ASSERT_EQ(plan.steps.size(), 2u);
  EXPECT_EQ(plan.steps[0].name, "info");
  EXPECT_EQ(plan.steps[1].name, "voices");
}

// A missing argument and an empty one get different messages: "say" at the end of the line needs
// TEXT, while "voice" with "" is told that the text is empty. The numeric rows sit just outside
// the limits, such as 1000001 for poll, 100 for marker and 4294967296 for raise.
TEST(CommandLine, RefusesWhatItCannotRun) {
  struct Row {
    Strings arguments;
    const char* error;
  };
  const Row rows[] = {
      {{}, "no driver given"},
      {{"-q"}, "no driver given"},
      {{"--loud", "d"}, "unknown option --loud"},
      {{"--quiet-polls"}, "--quiet-polls needs a value"},
      {{"--quiet-polls", "-1", "d"}, "--quiet-polls takes a decimal number"},
      {{"--callback-value=x", "d"}, "--callback-value takes a 32-bit decimal number"},
      {{"d", "sing"}, "unknown step \"sing\""},
      {{"d", "say"}, "step say needs TEXT"},
      {{"d", "poll", "x"}, "step poll takes a count from 0 to 1000000, not \"x\""},
      {{"d", "poll", "-5"}, "step poll takes a count from 0 to 1000000, not \"-5\""},
      {{"d", "poll", "1000001"}, "step poll takes a count from 0 to 1000000"},
      {{"d", "voice", ""}, "step voice needs NAME|N, not an empty text"},
      {{"d", "speed", ""}, "step speed needs N|min|max|VOICE, not an empty text"},
      {{"d", "pitch", ""}, "step pitch needs N|min|max|VOICE, not an empty text"},
      {{"d", "volume", ""}, "step volume needs N|min|max|VOICE, not an empty text"},
      {{"d", "-q", "say", "Hi."}, "\"-q\" stands after DRIVER, and options come first"},
      {{"d", "say", "Hi.", "--card-trace=t"},
       "\"--card-trace=t\" stands after DRIVER, and options come first"},
      {{"d", "--loud"}, "\"--loud\" stands after DRIVER, and is no step; options come first"},
      {{"d", "--card-trace", "", "info"}, "\"--card-trace\" stands after DRIVER"},
      {{"--card-trace=", "d"}, "--card-trace needs a file name, or - for standard output"},
      {{"--card-record", "", "d"}, "--card-record needs a file name, or - for standard output"},
      {{"d", "raise", "4294967296"}, "step raise takes a 32-bit decimal number"},
      {{"d", "marker", "70000"}, "step marker takes a number from 0 to 99"},
      {{"d", "marker", "100"}, "step marker takes a number from 0 to 99"},
      {{"d", "marker", "-1"}, "step marker takes a number from 0 to 99"},
  };
  for (std::size_t i = 0; i < std::size(rows); ++i) {
    // Plan and error are made anew for each row, so nothing left by one refusal can make the next
    // row pass.
    Plan plan;
    std::string error;
    EXPECT_FALSE(ParseCommandLine(rows[i].arguments, &plan, &error)) << "row " << i;
    // rfind with position 0 can match only at the start, so this is a prefix test. A row may
    // therefore give just the beginning of a longer message.
    EXPECT_EQ(error.rfind(rows[i].error, 0), 0u) << "row " << i << ": " << error;
  }
}

// After "--" a leading dash no longer marks an option, which is how a driver file with such a name
// can be given.
TEST(CommandLine, DashesEndTheOptions) {
  Plan plan;
  std::string error;
  ASSERT_TRUE(ParseCommandLine({"--", "-odd-name.jls", "info"}, &plan, &error)) << error;
  EXPECT_EQ(plan.driver, "-odd-name.jls");
}

// Four markers are unreported here, 19 less 15, but no list is passed, so the line ends after the
// bytes. The number of opens is set and does not appear.
TEST(Summary, NamesMarkersReportsAndBytes) {
  SessionCounts counts;
  counts.markers_placed = 19;
  counts.reports = 15;
  counts.bytes_sent = 760;
  counts.opens = 1;
  EXPECT_EQ(SummaryLine(counts), "19 markers placed, 15 reported, 760 bytes sent");
}

// The second argument lists the missing markers. One number gives "marker", several give
// "markers".
TEST(Summary, NamesTheMarkersNeverReported) {
  SessionCounts counts;
  counts.markers_placed = 5;
  counts.reports = 2;
  counts.bytes_sent = 40;
  // The list is shown as passed and not checked against the counts, which would leave three
  // markers unreported.
  EXPECT_EQ(SummaryLine(counts, {4}),
            "5 markers placed, 2 reported, 40 bytes sent; not reported: marker 4");
  // The numbers come in as 4, 2, 3 and must be put in order before they can fold into "2 to 4".
  EXPECT_EQ(SummaryLine(counts, {4, 2, 3}),
            "5 markers placed, 2 reported, 40 bytes sent; not reported: markers 2 to 4");
}

// In contrast to Caret, a "^" is not doubled and bytes from 0x80 up pass through, so UTF-8 text
// stays legible while an escape sequence loses its leading control byte.
TEST(Text, PrintableShowsControlBytesAndKeepsTheRest) {
  struct Row {
    std::string text;
    std::string shown;
  };
  const Row rows[] = {
      {"plain", "plain"},
      {"\x1b[31mred", "<0x1B>[31mred"},
      {"a\nb\tc\x7f", "a<0x0A>b<0x09>c<0x7F>"},
      {"\xCE\xA9mega", "\xCE\xA9mega"},  // UTF-8 stays as it is
      {"^A", "^A"},
  };
  for (std::size_t i = 0; i < std::size(rows); ++i) {
    EXPECT_EQ(Printable(rows[i].text), rows[i].shown) << "row " << i;
  }
}

}  // namespace
// The index numbers the host expects, rebuilt from the card's two-digit markers as the driver
// does it, for sequences of markers the card carries.
TEST(IndexRebuild, ExpectsWhatTheDriverReports) {
  struct Row {
    std::vector<std::uint32_t> card;
    std::vector<std::int32_t> expected;
  };
  // The rows show the rule: a higher number stays in the current hundred, 99 followed by 0 enters
  // the next one, and any other drop starts again from the card's number. So 99, 0, 50, 30 gives
  // 99, 100, 150 and then 30.
  const Row rows[] = {
      {{5, 99, 0, 1}, {5, 99, 100, 101}},
      {{99, 0, 99, 0}, {99, 100, 199, 200}},
      {{3, 3}, {3, 3}},
      {{50, 50}, {50, 50}},  // markers 150 and 250 as the card carries them
      {{99, 0, 50, 30}, {99, 100, 150, 30}},
      {{99, 5}, {99, 5}},
      {{0}, {0}},
  };
  for (std::size_t i = 0; i < std::size(rows); ++i) {
    // The object carries its state from one Next call to the next, so every row needs a new one.
    IndexRebuild rebuild;
    std::vector<std::int32_t> got;
    for (std::uint32_t n : rows[i].card) {
      got.push_back(rebuild.Next(n));
    }
    EXPECT_EQ(got, rows[i].expected) << "row " << i;
  }
  // Counting from 0 without gaps gives every number back, up to the 16 bits the driver reports.
  IndexRebuild counting;
  bool same = true;
  for (std::uint32_t n = 0; n < 70000; ++n) {
    // The results wrap at 16 bits: for n = 65536 the card carries 36 and the expected number is 0.
    // One flag stands for all 70000 comparisons, and after a first mismatch the && stops further
    // Next calls.
    same = same && counting.Next(n % 100) == static_cast<std::int32_t>(n & 0xFFFF);
  }
  EXPECT_TRUE(same);
  // After a report the state goes on from it.
  IndexRebuild after = IndexRebuild::After(199);
  // 199 ends in 99, so a 0 from the card is the step to 200; a new IndexRebuild would give 0 for
  // it.
  EXPECT_EQ(after.Next(0), 200);
}

}  // namespace korvu::host
