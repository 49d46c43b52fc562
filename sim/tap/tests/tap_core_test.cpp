// The tap's settings file, record name, shown text and bounded record.
#include "korvu_tap/tap_core.h"

#include <gtest/gtest.h>

#include <string>

namespace korvu::tap {
namespace {

using trace::Event;
using trace::EventKind;

TEST(TapSettings, NoTextIsTheDefaults) {
  const Settings s = ParseSettings("");
  EXPECT_EQ(s.problem, "");
  EXPECT_EQ(s.card_folder, "");
  EXPECT_EQ(s.record_limit, kDefaultRecordLimit);
}

TEST(TapSettings, ReadsFolderAndLimitWithCommentsBomQuotesAndAnyCase) {
  const Settings s = ParseSettings(
      "\xEF\xBB\xBF; the card's own folder\r\n\r\n[tap]\r\n"
      "  cardfolder = \"C:\\Program Files\\K\xC3\xA4rtchen\"  \r\n# a bound\r\nRECORDLIMIT=4096");
  EXPECT_EQ(s.problem, "");
  EXPECT_EQ(s.card_folder, "C:\\Program Files\\K\xC3\xA4rtchen");
  EXPECT_EQ(s.record_limit, 4096u);
}

TEST(TapSettings, TakesANetworkFolder) {
  const Settings s = ParseSettings("[Tap]\nCardFolder=\\\\server\\share\\korvu\n");
  EXPECT_EQ(s.problem, "");
  EXPECT_EQ(s.card_folder, "\\\\server\\share\\korvu");
}

// Each of these makes the file unusable, and the problem names its line.
TEST(TapSettings, RejectsEveryOtherLine) {
  const struct {
    const char* text;
    const char* problem_start;
  } cases[] = {
      {"[Tap]\nCardFolder=korvu\n", "korvu-tap.ini line 2: CardFolder is not a full path"},
      {"[Tap]\nCardFolder=C:korvu\n", "korvu-tap.ini line 2: CardFolder is not a full path"},
      {"[Tap]\nCardFolder=\\korvu\n", "korvu-tap.ini line 2: CardFolder is not a full path"},
      {"[Tap]\nCardFolder=\n", "korvu-tap.ini line 2: CardFolder is not a full path"},
      {"[Tap]\nCardFolder=C:\\a\tb\n", "korvu-tap.ini line 2: a folder name with a control"},
      {"[Tap]\nCardFolder=C:\\a\nCardFolder=C:\\b\n", "korvu-tap.ini line 3: CardFolder a second"},
      {"[Tap]\nRecordLimit=4095\n", "korvu-tap.ini line 2: RecordLimit is not a number"},
      {"[Tap]\nRecordLimit=67108865\n", "korvu-tap.ini line 2: RecordLimit is not a number"},
      {"[Tap]\nRecordLimit=99999999999999999999999\n", "korvu-tap.ini line 2: RecordLimit is not"},
      {"[Tap]\nRecordLimit=1 MiB\n", "korvu-tap.ini line 2: RecordLimit is not a number"},
      {"[Tap]\nRecordLimit=-1\n", "korvu-tap.ini line 2: RecordLimit is not a number"},
      {"[Tap]\nRecordLimit=5000\nRecordLimit=6000\n", "korvu-tap.ini line 3: RecordLimit a"},
      {"CardFolder=C:\\korvu\n", "korvu-tap.ini line 1: a line before [Tap]"},
      {"[Tap]\n[Other]\n", "korvu-tap.ini line 2: a section other than [Tap]"},
      {"[Tap\n", "korvu-tap.ini line 1: a section without its closing ]"},
      {"[Tap]\nCardFolder C:\\korvu\n", "korvu-tap.ini line 2: a line without ="},
      {"[Tap]\nFolder=C:\\korvu\n", "korvu-tap.ini line 2: an unknown key"},
  };
  for (const auto& c : cases) {
    const Settings s = ParseSettings(c.text);
    EXPECT_EQ(s.problem.rfind(c.problem_start, 0), 0u) << c.text << " gave: " << s.problem;
    EXPECT_EQ(s.card_folder, "") << c.text;
    EXPECT_EQ(s.record_limit, kDefaultRecordLimit) << c.text;
  }
}

TEST(TapSettings, ShowsTheWrongLineWithoutItsControlBytes) {
  const Settings s = ParseSettings("[Tap]\nColour=\x1B[31m\n");
  EXPECT_EQ(s.problem, "korvu-tap.ini line 2: an unknown key: Colour=<0x1B>[31m");
}

TEST(TapShown, KeepsPrintableAsciiAndNamesEverythingElse) {
  EXPECT_EQ(Shown("C:\\Card 1"), "C:\\Card 1");
  EXPECT_EQ(Shown("K\xC3\xA4rt \xCE\xA9 \xF0\x9F\x99\x82"), "K<U+00E4>rt <U+03A9> <U+1F642>");
  EXPECT_EQ(Shown("a\nb\x7F"), "a<0x0A>b<0x7F>");
  // Not UTF-8: a lone continuation byte, a cut sequence, an overlong form, a surrogate.
  EXPECT_EQ(Shown("\x80"), "<0x80>");
  EXPECT_EQ(Shown("\xC3"), "<0xC3>");
  EXPECT_EQ(Shown("\xE0\x80\x80"), "<0xE0><0x80><0x80>");
  EXPECT_EQ(Shown("\xED\xA0\x80"), "<0xED><0xA0><0x80>");
}

TEST(TapShown, CutsLongText) {
  const std::string shown = Shown(std::string(1000, 'x'));
  EXPECT_EQ(shown, std::string(kMaxNoteText, 'x') + "...");
}

TEST(TapRecordName, HasDateTimeAndProcessAndAttempt) {
  const Stamp stamp{2024, 3, 9, 7, 5, 4};
  EXPECT_EQ(RecordName(stamp, 4242, 1), "korvu-tap-20240309-070504-4242.record");
  EXPECT_EQ(RecordName(stamp, 4242, 2), "korvu-tap-20240309-070504-4242-2.record");
  EXPECT_EQ(RecordName(stamp, 4294967295u, 1), "korvu-tap-20240309-070504-4294967295.record");
}

class Memory final : public Record::Sink {
 public:
  bool Write(std::string_view bytes) override {
    ++writes;
    if (fail) {
      return false;
    }
    text.append(bytes);
    return true;
  }
  std::string text;
  int writes = 0;
  bool fail = false;
};

TEST(TapRecord, WritesTheCardsFormatOneWritePerLine) {
  Memory memory;
  Record record(&memory, kDefaultRecordLimit);
  record.Add(Event{EventKind::kLoad, 0});
  record.Add(Event{EventKind::kWriteByte, -23});
  record.Add(Event{EventKind::kReadByte, 255});
  record.Add(Event{EventKind::kPauseSpeech, 0});
  record.Add(Event{EventKind::kUnload, 0});
  EXPECT_EQ(memory.text, "load\nWriteByte -23\nReadByte 255\nPauseSpeech\nunload\n");
  EXPECT_EQ(memory.writes, 5);
  EXPECT_EQ(record.written(), memory.text.size());
  EXPECT_FALSE(record.stopped());
}

TEST(TapRecord, NotesAreCutAndMarked) {
  Memory memory;
  Record record(&memory, kDefaultRecordLimit);
  record.Note(std::string(1000, 'y'));
  EXPECT_EQ(memory.text, "tap: " + std::string(kMaxNoteText, 'y') + "\n");
}

TEST(TapRecord, StopsAtItsBoundWithALastNote) {
  Memory memory;
  Record record(&memory, kMinRecordLimit);
  int added = 0;
  while (!record.stopped() && added < 100000) {
    record.Add(Event{EventKind::kWriteByteImmediate, -2147483647 - 1});
    ++added;
  }
  ASSERT_TRUE(record.stopped());
  EXPECT_LE(memory.text.size(), kMinRecordLimit);
  // Whole lines up to the room kept for the note, then the note, then nothing.
  const std::string line = "WriteByteImmediate -2147483648\n";
  const std::size_t lines = (kMinRecordLimit - kNoteRoom) / line.size();
  std::string expected;
  for (std::size_t i = 0; i < lines; ++i) {
    expected += line;
  }
  expected += "tap: the record stopped here at its size bound; the calls to the card went on\n";
  EXPECT_EQ(memory.text, expected);
  const int writes = memory.writes;
  record.Add(Event{EventKind::kLoad, 0});
  record.Note("more");
  EXPECT_EQ(memory.writes, writes);
}

TEST(TapRecord, AFailedWriteStopsIt) {
  Memory memory;
  Record record(&memory, kDefaultRecordLimit);
  record.Add(Event{EventKind::kLoad, 0});
  memory.fail = true;
  record.Add(Event{EventKind::kReadyCheck, 0});
  EXPECT_TRUE(record.stopped());
  memory.fail = false;
  record.Add(Event{EventKind::kUnload, 0});
  EXPECT_EQ(memory.text, "load\n");
}

TEST(TapRecord, WithoutASinkNothingHappens) {
  Record record(nullptr, kDefaultRecordLimit);
  record.Add(Event{EventKind::kLoad, 0});
  EXPECT_TRUE(record.stopped());
  EXPECT_EQ(record.written(), 0u);
}

}  // namespace
}  // namespace korvu::tap
