// Tests of turning a call record into readable lines.
#include "korvu_language/trace_decoder.h"

#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <vector>

namespace korvu::trace {
namespace {

using Lines = std::vector<std::string>;

Lines DecodeRecord(const std::vector<const char*>& record, bool all_events) {
  Lines lines;
  TraceDecoder decoder([&lines](const std::string& line) { lines.push_back(line); }, all_events);
  for (const char* text : record) {
    const auto event = ParseEvent(text);
    EXPECT_TRUE(event.has_value()) << text;
    if (event) {
      decoder.Feed(*event);
    }
  }
  decoder.Finish();
  return lines;
}

TEST(TraceDecoder, PrintsOneLinePerPieceStopPauseAndResume) {
  struct Row {
    std::vector<const char*> record;
    Lines lines;
  };
  const Row rows[] = {
      // The six bytes the driver sends when it opens the card.
      {{"load", "CheckVxdStatus 1", "WriteByte 1", "WriteByte 64", "WriteByte 1", "WriteByte 54",
        "WriteByte 66", "WriteByte 0", "unload"},
       {"[reset] [init 6B] <end>"}},
      {{"WriteByte 1", "WriteByte 55", "WriteByte 83", "WriteByte 1", "WriteByte 49",
        "WriteByte 50", "WriteByte 73", "WriteByte 72", "WriteByte 105", "WriteByte 0"},
       {"[speed 7] [index 12] Hi <end>"}},
      {{"WriteByte 99", "WriteByte -23", "WriteByte 0"}, {"c<0xE9> <end>"}},
      // Only the low 8 bits count.
      {{"WriteByte 353", "WriteByte 256"}, {"a <end>"}},
      {{"WriteByte 0"}, {"<end>"}},
      {{"WriteByte 97", "WriteByte 0", "WriteByte 98", "WriteByte 0"}, {"a <end>", "b <end>"}},
      {{"WriteByteImmediate 24"}, {"[stop]"}},
      {{"WriteByteImmediate -232"}, {"[stop]"}},
      {{"WriteByteImmediate 65"}, {"[immediate <0x41>]"}},
      {{"PauseSpeech", "ResumeSpeech"}, {"[pause]", "[resume]"}},
      // A piece is printed when it is closed, after a pause that came while it was written.
      {{"WriteByte 97", "PauseSpeech", "WriteByte 98", "WriteByte 0"}, {"[pause]", "ab <end>"}},
      // What was not closed is shown as unfinished before a stop, an unload and at the end.
      {{"WriteByte 97", "WriteByte 98", "WriteByteImmediate 24", "WriteByte 99", "WriteByte 0"},
       {"ab <unfinished>", "[stop]", "c <end>"}},
      {{"load", "WriteByte 97", "unload", "load", "WriteByte 0"}, {"a <unfinished>", "<end>"}},
      {{"WriteByte 120"}, {"x <unfinished>"}},
      // The other calls are quiet by default.
      {{"load", "ReadByte 255", "ReadByte 12", "CheckVxdStatus 0", "ReadyCheck", "unload"}, {}},
  };
  for (std::size_t i = 0; i < std::size(rows); ++i) {
    EXPECT_EQ(DecodeRecord(rows[i].record, false), rows[i].lines) << "row " << i;
  }
}

TEST(TraceDecoder, AllEventsShowsEveryCall) {
  const Lines lines =
      DecodeRecord({"load", "CheckVxdStatus 1", "ReadyCheck", "WriteByte 97", "ReadByte 255",
                    "WriteByte 0", "ReadByte 12", "PauseSpeech", "unload"},
                   true);
  const Lines expected = {"[load]",  "[status 1]", "[ready-check]", "[read 255]",
                          "a <end>", "[read 12]",  "[pause]",       "[unload]"};
  EXPECT_EQ(lines, expected);
}

// A piece far longer than the decoder keeps in memory comes out as one line, after a pause that
// came while it was being written, with every byte in its place.
TEST(TraceDecoder, LongPieceIsOneLineInOrder) {
  Lines lines;
  TraceDecoder decoder([&lines](const std::string& line) { lines.push_back(line); });
  std::string expected;
  const std::size_t length = 5 * ByteQueue::kChunkBytes + 3;
  for (std::size_t i = 0; i < length; ++i) {
    const char c = static_cast<char>('a' + i % 26);
    expected += c;
    decoder.Feed(Event{EventKind::kWriteByte, c});
    if (i == length / 2) {
      decoder.Feed(Event{EventKind::kPauseSpeech, 0});
    }
  }
  decoder.Feed(Event{EventKind::kWriteByte, 1});  // a Ctrl-A that the 0 cuts short
  decoder.Feed(Event{EventKind::kWriteByte, 0});
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "[pause]");
  EXPECT_EQ(lines[1], expected + "<0x01> <end>");
}

// A run of digits after a Ctrl-A longer than is kept is shown by its length and first digits,
// whether it ends a command, no command, or is cut short.
TEST(TraceDecoder, ShowsALongRunOfDigitsByItsLength) {
  const std::string kept(kKeptDigits, '0');
  struct Row {
    char last;  // the byte after the run; 0 for none
    const char* shown;
  };
  const Row rows[] = {
      {'X', "<0x01><100,000 digits {}...>X <end>"},
      {'I', "[index 100,000 digits {}..., value 0] <end>"},
      {0, "<0x01><100,000 digits {}...> <unfinished>"},
  };
  for (std::size_t i = 0; i < std::size(rows); ++i) {
    Lines lines;
    TraceDecoder decoder([&lines](const std::string& line) { lines.push_back(line); });
    decoder.Feed(Event{EventKind::kWriteByte, 1});
    for (std::size_t n = 0; n < 100000; ++n) {
      decoder.Feed(Event{EventKind::kWriteByte, '0'});
    }
    if (rows[i].last != 0) {
      decoder.Feed(Event{EventKind::kWriteByte, rows[i].last});
      decoder.Feed(Event{EventKind::kWriteByte, 0});
    }
    decoder.Finish();
    std::string expected = rows[i].shown;
    expected.replace(expected.find("{}"), 2, kept);
    EXPECT_EQ(lines, Lines{expected}) << "row " << i;
  }
}

}  // namespace
}  // namespace korvu::trace
