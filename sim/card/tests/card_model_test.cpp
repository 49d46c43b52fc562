// Tests of the simulated card: queue, pacing, markers, stop, pause and resume, read script.
#include "korvu_sim/card_model.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

namespace korvu::sim {
namespace {

using Reports = std::vector<std::int32_t>;

// A command: Ctrl-A and the rest, so Cmd("7S") is the speed command for 7.
std::string Cmd(std::string_view rest) {
  return "\x01" + std::string(rest);
}

// The stop byte Ctrl-X, for placing inside text.
const std::string kStop = "\x18";

// Writes every byte of text through WriteByte, as the driver does (chars above 0x7F negative).
void Write(CardModel& card, std::string_view text) {
  for (char c : text) {
    card.WriteByte(static_cast<std::int32_t>(static_cast<signed char>(c)));
  }
}

// Writes text and the 0 that closes it.
void Piece(CardModel& card, std::string_view text) {
  Write(card, text);
  card.WriteByte(0);
}

Reports Reads(CardModel& card, std::size_t count) {
  Reports results;
  for (std::size_t i = 0; i < count; ++i) {
    results.push_back(card.ReadByte());
  }
  return results;
}

CardSwitches Pace(std::uint32_t pace) {
  CardSwitches switches;
  switches.pace = pace;
  return switches;
}

// The card with the characters it has spoken written down.
class Card : public CardModel, private SpeechListener {
 public:
  Card() { set_listener(this); }
  explicit Card(const CardSwitches& switches) : CardModel(switches) { set_listener(this); }
  Card(const Card&) = delete;
  Card& operator=(const Card&) = delete;
  const std::string& spoken() const { return spoken_; }

 private:
  void Spoken(std::uint8_t byte) override { spoken_.push_back(static_cast<char>(byte)); }
  std::string spoken_;
};

TEST(CardModel, DefaultsAreUsableCardAtPaceFour) {
  Card card;
  EXPECT_EQ(card.CheckVxdStatus(), 1);
  EXPECT_EQ(card.ReadyCheck(), 1);
  EXPECT_EQ(card.switches().pace, kDefaultPace);
  EXPECT_EQ(kDefaultPace, 4u);
  EXPECT_FALSE(card.switches().read_script.has_value());
  EXPECT_FALSE(card.paused());
  EXPECT_EQ(card.ReadByte(), kNoReport);
  EXPECT_EQ(kNoReport, 255);
}

TEST(CardModel, OnlyClosedPiecesAreSpoken) {
  Card card;
  Write(card, "abc");
  EXPECT_EQ(card.open_bytes(), 3u);
  Reads(card, 5);
  EXPECT_EQ(card.spoken(), "");
  EXPECT_EQ(card.queued_pieces(), 0u);

  Write(card, "def");
  card.WriteByte(0);
  EXPECT_EQ(card.open_bytes(), 0u);
  EXPECT_EQ(card.queued_pieces(), 1u);
  card.ReadByte();
  EXPECT_EQ(card.spoken(), "abcd");
  EXPECT_EQ(card.finished_pieces(), 0u);
  card.ReadByte();
  EXPECT_EQ(card.spoken(), "abcdef");
  EXPECT_EQ(card.finished_pieces(), 1u);  // finished with its last character
  EXPECT_EQ(card.queued_pieces(), 0u);
}

TEST(CardModel, ByteIsTheLowEightBitsOfTheArgument) {
  struct Row {
    std::int32_t value;
    std::string spoken;  // after a closing 0 and a read
    std::size_t pieces;  // closed pieces after writing the value and the 0
  };
  const Row rows[] = {
      {0x61, "a", 1},  {-23, "\xE9", 1},  // 0xE9 passed as a negative char
      {-1, "\xFF", 1}, {0x161, "a", 1},
      {256, "", 2},  // low 8 bits are 0: closes a piece of its own
      {-256, "", 2},
  };
  for (std::size_t i = 0; i < std::size(rows); ++i) {
    Card card;
    card.WriteByte(rows[i].value);
    card.WriteByte(0);
    EXPECT_EQ(card.queued_pieces(), rows[i].pieces) << "row " << i;
    card.ReadByte();
    EXPECT_EQ(card.spoken(), rows[i].spoken) << "row " << i;
  }
}

TEST(CardModel, EachReadSpeaksOnePaceOfCharacters) {
  struct Row {
    std::uint32_t pace;
    std::vector<std::string> pieces;
    std::size_t reads;
    std::string spoken;
  };
  const Row rows[] = {
      {4, {"Hello world"}, 1, "Hell"},
      {4, {"Hello world"}, 2, "Hello wo"},
      {4, {"Hello world"}, 3, "Hello world"},
      {1, {"abc"}, 2, "ab"},
      {11, {"Hello world"}, 1, "Hello world"},
      {3, {"ab", "cd"}, 1, "abc"},  // pace carries on into the next piece
      {0, {"abc"}, 10, ""},         // pace 0 never speaks
      // Commands take no time; only the letters count.
      {4, {Cmd("7S") + "ab" + Cmd("05P") + "cd" + Cmd("5V") + "ef"}, 1, "abcd"},
      {2, {Cmd("@") + Cmd("6B"), "xy"}, 1, "xy"},
      {2, {"a" + kStop + "bc"}, 1, "ab"},
      // A Ctrl-A that begins no known command is spoken like any byte.
      {3, {Cmd("5Zq")}, 1, Cmd("5Z")},
  };
  for (std::size_t i = 0; i < std::size(rows); ++i) {
    Card card(Pace(rows[i].pace));
    for (const std::string& p : rows[i].pieces) {
      Piece(card, p);
    }
    Reads(card, rows[i].reads);
    EXPECT_EQ(card.spoken(), rows[i].spoken) << "row " << i;
  }
}

TEST(CardModel, MarkersAreReportedWhenSpeechReachesThem) {
  struct Row {
    std::uint32_t pace;
    std::vector<std::string> pieces;
    Reports reads;
  };
  const Row rows[] = {
      // A marker at the front is reached by the first read.
      {4, {Cmd("05I") + "hello"}, {5, 255, 255}},
      // After the text: reached with its last character.
      {4, {"hello" + Cmd("06I")}, {255, 6, 255}},
      {1, {"ab" + Cmd("01I") + "cd" + Cmd("02I")}, {255, 1, 255, 2, 255}},
      // Several reached at once are handed out one per read, in order.
      {4, {Cmd("01I") + Cmd("02I") + Cmd("03I") + "abc"}, {1, 2, 3, 255}},
      // Reaching the end of a piece also reaches markers at the front of the next.
      {4, {"abcd", Cmd("01I") + "xyz"}, {1, 255}},
      {4, {Cmd("00I"), Cmd("99I")}, {0, 99, 255}},
      {4, {Cmd("7I")}, {7, 255}},
      // Numbers above 99 are not reported.
      {4, {Cmd("123I") + Cmd("42I")}, {42, 255}},
      // Other commands are passed silently.
      {4, {Cmd("7S") + Cmd("50P") + Cmd("5V") + Cmd("3O") + Cmd("6B") + Cmd("12I")}, {12, 255}},
  };
  for (std::size_t i = 0; i < std::size(rows); ++i) {
    Card card(Pace(rows[i].pace));
    for (const std::string& p : rows[i].pieces) {
      Piece(card, p);
    }
    EXPECT_EQ(Reads(card, rows[i].reads.size()), rows[i].reads) << "row " << i;
  }
}

TEST(CardModel, MarkersOfAnUnclosedPieceAreNotReported) {
  Card card;
  Write(card, Cmd("01I") + "abc");
  EXPECT_EQ(Reads(card, 3), (Reports{255, 255, 255}));
  card.WriteByte(0);
  EXPECT_EQ(Reads(card, 2), (Reports{1, 255}));
}

TEST(CardModel, StopDropsEverythingNotYetSpoken) {
  Card card(Pace(2));
  Piece(card, "ab" + Cmd("01I") + "cd" + Cmd("02I"));
  Piece(card, Cmd("03I") + "ef");
  Write(card, "gh" + Cmd("04I"));  // not closed
  EXPECT_EQ(card.ReadByte(), 1);
  card.WriteByteImmediate(0x18);
  EXPECT_EQ(card.queued_pieces(), 0u);
  EXPECT_EQ(card.open_bytes(), 0u);
  EXPECT_EQ(Reads(card, 4), (Reports{255, 255, 255, 255}));
  EXPECT_EQ(card.spoken(), "ab");

  // The unclosed bytes are gone too: a 0 now closes an empty piece.
  card.WriteByte(0);
  card.ReadByte();
  EXPECT_EQ(card.spoken(), "ab");

  // Later text is spoken as usual.
  Piece(card, Cmd("09I") + "xy");
  EXPECT_EQ(card.ReadByte(), 9);
  EXPECT_EQ(card.spoken(), "abxy");
}

TEST(CardModel, StopKeepsReportsOfMarkersAlreadyReached) {
  Card card;
  Piece(card, Cmd("01I") + Cmd("02I") + "abcdefgh" + Cmd("03I"));
  EXPECT_EQ(card.ReadByte(), 1);
  EXPECT_EQ(card.pending_reports(), 1u);
  card.WriteByteImmediate(0x18);
  EXPECT_EQ(Reads(card, 3), (Reports{2, 255, 255}));
}

TEST(CardModel, OnlyTheStopByteActsImmediately) {
  struct Row {
    std::int32_t value;
    bool stops;
  };
  const Row rows[] = {
      {0x18, true},  {0x118, true}, {-232, true},  // low 8 bits 0x18
      {0x41, false}, {0, false},    {0x19, false}, {-24, false},
  };
  for (std::size_t i = 0; i < std::size(rows); ++i) {
    Card card;
    Piece(card, Cmd("01I") + "hello");
    Write(card, "ab");
    card.WriteByteImmediate(rows[i].value);
    EXPECT_EQ(card.queued_pieces(), rows[i].stops ? 0u : 1u) << "row " << i;
    EXPECT_EQ(card.open_bytes(), rows[i].stops ? 0u : 2u) << "row " << i;
    EXPECT_EQ(card.ReadByte(), rows[i].stops ? 255 : 1) << "row " << i;
  }
}

TEST(CardModel, StopByteInsideTextIsPassedLikeACommand) {
  Card card;
  Piece(card, "a" + kStop + "b" + Cmd("01I"));
  EXPECT_EQ(card.ReadByte(), 1);
  EXPECT_EQ(card.spoken(), "ab");
  EXPECT_EQ(card.queued_pieces(), 0u);
}

TEST(CardModel, PauseHoldsSpeechUntilResume) {
  Card card(Pace(2));
  Piece(card, "ab" + Cmd("01I") + "cd" + Cmd("02I"));
  card.PauseSpeech();
  EXPECT_TRUE(card.paused());
  EXPECT_EQ(Reads(card, 3), (Reports{255, 255, 255}));
  EXPECT_EQ(card.spoken(), "");
  card.ResumeSpeech();
  EXPECT_FALSE(card.paused());
  EXPECT_EQ(Reads(card, 3), (Reports{1, 2, 255}));
  EXPECT_EQ(card.spoken(), "abcd");
}

TEST(CardModel, PausedCardStillHandsOutReachedReports) {
  Card card(Pace(1));
  Piece(card, Cmd("01I") + Cmd("02I") + "abc" + Cmd("03I"));
  EXPECT_EQ(card.ReadByte(), 1);
  card.PauseSpeech();
  EXPECT_EQ(Reads(card, 5), (Reports{2, 255, 255, 255, 255}));
  EXPECT_EQ(card.spoken(), "a");
}

TEST(CardModel, PauseAndResumeDoNotCount) {
  Card card;
  Piece(card, "abcdef");
  card.PauseSpeech();
  card.PauseSpeech();
  card.ResumeSpeech();
  card.ReadByte();
  EXPECT_EQ(card.spoken(), "abcd");
  card.ResumeSpeech();
  card.ResumeSpeech();
  EXPECT_FALSE(card.paused());
}

TEST(CardModel, StopLeavesPauseAsItIs) {
  Card card;
  card.PauseSpeech();
  card.WriteByteImmediate(0x18);
  EXPECT_TRUE(card.paused());
  Piece(card, "ab");
  card.ReadByte();
  EXPECT_EQ(card.spoken(), "");
}

TEST(CardModel, ReadScriptReplacesTheReports) {
  CardSwitches switches;
  switches.read_script = Reports{5, 99, 0, 1, 200, 261, -1};
  Card card(switches);
  Piece(card, Cmd("42I") + "abcdefgh" + Cmd("43I"));
  EXPECT_EQ(Reads(card, 9), (Reports{5, 99, 0, 1, 200, 261, -1, 255, 255}));
  EXPECT_EQ(card.spoken(), "abcdefgh");  // speech went on underneath
  EXPECT_EQ(card.pending_reports(), 0u);
}

TEST(CardModel, ConfigureStartsTheScriptAgainAndKeepsTheQueue) {
  CardSwitches switches;
  switches.read_script = Reports{7, 8};
  Card card(switches);
  Piece(card, "abcdefgh");
  EXPECT_EQ(card.ReadByte(), 7);
  card.Configure(switches);
  EXPECT_EQ(Reads(card, 3), (Reports{7, 8, 255}));
  EXPECT_EQ(card.spoken(), "abcdefgh");

  // Without a script the card's own reports come back.
  card.Configure(CardSwitches{});
  Piece(card, Cmd("11I"));
  EXPECT_EQ(card.ReadByte(), 11);
}

TEST(CardModel, EmptyScriptReportsNothing) {
  CardSwitches switches;
  switches.read_script = Reports{};
  Card card(switches);
  Piece(card, Cmd("01I"));
  EXPECT_EQ(Reads(card, 2), (Reports{255, 255}));
}

TEST(CardModel, StatusComesFromTheSwitches) {
  const std::int32_t rows[] = {0, 1, 2, -1};
  for (std::size_t i = 0; i < std::size(rows); ++i) {
    CardSwitches switches;
    switches.vxd_status = rows[i];
    Card card(switches);
    EXPECT_EQ(card.CheckVxdStatus(), rows[i]) << "row " << i;
    EXPECT_EQ(card.ReadyCheck(), 1) << "row " << i;
  }
}

// n digits counting 0..9 from `first`, so that their order shows.
std::string Digits(std::size_t n, char first = '0') {
  std::string digits(n, '0');
  for (std::size_t i = 0; i < n; ++i) {
    digits[i] = static_cast<char>('0' + (first - '0' + i) % 10);
  }
  return digits;
}

// Reads until everything closed has been spoken; the reports other than 255, in order.
Reports ReadToTheEnd(Card& card) {
  Reports reports;
  while (card.queued_pieces() > 0 || card.pending_reports() > 0) {
    const std::int32_t report = card.ReadByte();
    if (report != kNoReport) {
      reports.push_back(report);
    }
  }
  return reports;
}

// A run of digits after a Ctrl-A far longer than the tokenizer keeps means what a short one does:
// a command with the run's value, or, before a byte that ends no command, characters spoken as
// they were sent (and the memory of it waits in files).
TEST(CardModel, LongDigitRunsMeanWhatShortOnesDo) {
  // Enough that the digits beyond those kept reach the tokenizer's file.
  const std::size_t kLong = trace::ByteQueue::kChunkBytes + trace::kKeptDigits + 5;
  struct Row {
    std::string piece;
    std::string spoken;
    Reports reports;
  };
  const Row rows[] = {
      // Leading zeros count for nothing: the marker is 12.
      {Cmd(std::string(kLong, '0') + "12I") + "ab", "ab", {12}},
      {Cmd(std::string(trace::kKeptDigits + 1, '0') + "7I"), "", {7}},
      // Saturates: far above 99, so not reported.
      {Cmd(std::string(kLong, '9') + "I") + Cmd("05I"), "", {5}},
      {Cmd(Digits(kLong, '1') + "S") + "z", "z", {}},
      // No command: the Ctrl-A and every digit are spoken, then what follows is read afresh.
      {Cmd(Digits(kLong)) + "X" + Cmd("07I"), "\x01" + Digits(kLong) + "X", {7}},
      {Cmd(Digits(kLong, '3') + "@") + "q", "\x01" + Digits(kLong, '3') + "@q", {}},
      {Cmd(Digits(kLong)) + Cmd("03I") + "z", "\x01" + Digits(kLong) + "z", {3}},
      {Cmd(Digits(kLong)) + kStop + Cmd("04I"), "\x01" + Digits(kLong), {4}},
      // Cut short by the end of the piece.
      {Cmd(Digits(kLong, '5')), "\x01" + Digits(kLong, '5'), {}},
      {Cmd(Digits(trace::kKeptDigits)) + "X", "\x01" + Digits(trace::kKeptDigits) + "X", {}},
      {Cmd(Digits(trace::kKeptDigits + 1)) + "X",
       "\x01" + Digits(trace::kKeptDigits + 1) + "X",
       {}},
  };
  for (std::size_t i = 0; i < std::size(rows); ++i) {
    Card card;
    Piece(card, rows[i].piece);
    Piece(card, "end");
    EXPECT_EQ(ReadToTheEnd(card), rows[i].reports) << "row " << i;
    EXPECT_EQ(card.spoken(), rows[i].spoken + "end") << "row " << i;
    EXPECT_EQ(card.finished_pieces(), 2u) << "row " << i;
  }
}

// A stop while a long run is being spoken as characters drops the rest of it.
TEST(CardModel, StopDropsTheRestOfALongRun) {
  Card card(Pace(2));
  Piece(card, Cmd(Digits(2 * trace::ByteQueue::kChunkBytes)) + "X");
  EXPECT_EQ(Reads(card, 2), (Reports{255, 255}));
  EXPECT_EQ(card.spoken(),
            "\x01"
            "012");
  card.WriteByteImmediate(0x18);
  Piece(card, Cmd("08I") + "ab");
  EXPECT_EQ(ReadToTheEnd(card), (Reports{8}));
  EXPECT_EQ(card.spoken(),
            "\x01"
            "012ab");
}

TEST(CardModel, PendingReportsAreBounded) {
  Card card;
  std::string markers;
  for (std::size_t i = 0; i < kMaxPendingReports + 10; ++i) {
    markers += Cmd("07I");
  }
  Piece(card, markers);
  card.ReadByte();
  EXPECT_EQ(card.pending_reports(), kMaxPendingReports - 1);
}

}  // namespace
}  // namespace korvu::sim
