// Whole utterances: the host simulator's session drives a staged copy of the driver, which drives
// the simulated card beside it; every call goes through the driver's table by position. The card's
// call record (KORVU_SIM_RECORD, one fresh file per test) shows what reached it, and the session
// what the host was told.
//
//   e2e_tests DRIVER WORK_DIR [gtest options]
//
// DRIVER is the staged driver with the cdecl card beside it; WORK_DIR takes the records.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <numeric>
#include <optional>
#include <string>
#include <vector>

#include "korvu_host/driver.h"
#include "korvu_host/output.h"
#include "korvu_host/platform.h"
#include "korvu_host/session.h"
#include "korvu_language/control_language.h"
#include "korvu_language/record_reader.h"

namespace korvu::host {
namespace {

namespace hv = hostview;
using trace::Event;
using trace::EventKind;
using trace::TokenKind;

std::string g_driver_path;
std::string g_work_dir;

// The bytes Open sends before anything of the host's.
const std::vector<std::int32_t> kOpenBytes = {0x01, 0x40, 0x01, 0x36, 0x42, 0x00};

constexpr std::int32_t kStopByte = 0x18;

// What the card's record shows, split by entry point.
struct CardLog {
  std::vector<Event> events;            // every line, in order
  std::vector<std::int32_t> writes;     // KORVU_WriteByte arguments, in order
  std::vector<std::int32_t> immediate;  // KORVU_WriteByteImmediate arguments, in order
  unsigned pauses = 0;
  unsigned resumes = 0;
  unsigned bad_lines = 0;

  // The writes after Open's own bytes (which must come first).
  std::vector<std::int32_t> HostWrites() const {
    if (writes.size() < kOpenBytes.size() ||
        !std::equal(kOpenBytes.begin(), kOpenBytes.end(), writes.begin())) {
      ADD_FAILURE() << "the card's first bytes are not Open's";
      return {};
    }
    return {writes.begin() + static_cast<std::ptrdiff_t>(kOpenBytes.size()), writes.end()};
  }

  // Position in `events` of the first event of this kind, or events.size().
  std::size_t First(EventKind kind, std::int32_t value) const {
    for (std::size_t i = 0; i < events.size(); ++i) {
      if (events[i].kind == kind && events[i].value == value) {
        return i;
      }
    }
    return events.size();
  }
};

CardLog ReadCardLog(const std::string& path) {
  CardLog log;
  const bool read = trace::ReadRecordFile(path, [&log](const trace::RecordLine& line) {
    if (!line.event) {
      ++log.bad_lines;
      return;
    }
    const Event& event = *line.event;
    log.events.push_back(event);
    switch (event.kind) {
      case EventKind::kWriteByte:
        log.writes.push_back(event.value);
        break;
      case EventKind::kWriteByteImmediate:
        log.immediate.push_back(event.value);
        break;
      case EventKind::kPauseSpeech:
        ++log.pauses;
        break;
      case EventKind::kResumeSpeech:
        ++log.resumes;
        break;
      default:
        break;
    }
  });
  if (!read) {
    ADD_FAILURE() << "no card record at " << path;
  }
  return log;
}

// Text bytes as the driver hands them on: each byte as a signed 8-bit number.
std::vector<std::int32_t> AsSent(const std::string& text) {
  std::vector<std::int32_t> values;
  for (char c : text) {
    values.push_back(static_cast<std::int32_t>(static_cast<signed char>(c)));
  }
  return values;
}

std::vector<std::int32_t> Numbers(std::int32_t first, std::int32_t count) {
  std::vector<std::int32_t> numbers(static_cast<std::size_t>(count));
  std::iota(numbers.begin(), numbers.end(), first);
  return numbers;
}

// "Sentence 5." ... : `count` sentences numbered from `first`, one text.
std::string Sentences(int first, int count) {
  std::string text;
  for (int i = first; i < first + count; ++i) {
    text += "Sentence number " + std::to_string(i) + ". ";
  }
  return text;
}

// The marker numbers in the bytes the card received, as their digits.
std::vector<std::string> MarkerDigits(const std::vector<std::int32_t>& writes) {
  std::string bytes;
  for (std::int32_t value : writes) {
    bytes.push_back(static_cast<char>(value & 0xFF));
  }
  std::vector<std::string> digits;
  for (const trace::Token& token : trace::Tokenize(bytes)) {
    if (token.kind == TokenKind::kIndex) {
      digits.push_back(token.digits);
    }
  }
  return digits;
}

std::string TwoDigits(int n) {
  char buffer[8];
  std::snprintf(buffer, sizeof buffer, "%02d", n % 100);
  return buffer;
}

class EndToEnd : public ::testing::Test {
 protected:
  static constexpr std::int32_t kCallbackValue = 0x5A17;

  void SetUp() override {
    const std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    std::string file = name;
    for (char& c : file) {
      c = (c == '/') ? '-' : c;
    }
    record_path_ = g_work_dir + "/" + file + ".record";
    std::remove(record_path_.c_str());
    // A fresh record, no trace, the card's default switches.
    ASSERT_TRUE(platform::SetEnvironment("KORVU_SIM_RECORD", record_path_));
    ASSERT_TRUE(platform::SetEnvironment("KORVU_SIM_TRACE", ""));
    ASSERT_TRUE(platform::SetEnvironment("KORVU_SIM_CONTROL", ""));
    out_file_ = std::fopen((g_work_dir + "/" + file + ".out").c_str(), "wb");
    ASSERT_NE(out_file_, nullptr);
    output_ = std::make_unique<Output>(out_file_, out_file_, true);

    LoadFailure failure = LoadFailure::kNone;
    std::string message;
    module_ = DriverModule::Load(g_driver_path, &failure, &message);
    ASSERT_NE(module_, nullptr) << message;
    driver_ = std::make_unique<Driver>(module_->object());
    SessionOptions options;
    options.callback_value = kCallbackValue;
    session_ = std::make_unique<Session>(*driver_, *output_, options);
  }

  void TearDown() override {
    session_.reset();
    driver_.reset();
    module_.reset();
    output_.reset();
    if (out_file_ != nullptr) {
      std::fclose(out_file_);
    }
  }

  // Closes the connection (the card is unloaded, its record complete) and reads the record.
  CardLog Finish() {
    if (session_->is_open()) {
      session_->Close();
    }
    return ReadCardLog(record_path_);
  }

  // Polls one at a time until the session has `count` reports or `limit` polls were made.
  void PollUntilReports(std::size_t count, unsigned limit) {
    for (unsigned i = 0; i < limit && session_->reported().size() < count; ++i) {
      ASSERT_TRUE(session_->Poll(1));
    }
  }

  std::string record_path_;
  std::FILE* out_file_ = nullptr;
  std::unique_ptr<Output> output_;
  std::unique_ptr<DriverModule> module_;
  std::unique_ptr<Driver> driver_;
  std::unique_ptr<Session> session_;
};

// The typical utterance: speed 7 and marker 12 before the words, one Speak, then polling.
TEST_F(EndToEnd, TypicalUtteranceSendsItsBytesAndOneCallback) {
  ASSERT_TRUE(session_->Open());
  session_->AddCommand("speed", driver_->SpeedCommand(7));
  session_->AddMarker(12);
  session_->AddWords("Hello world");
  ASSERT_TRUE(session_->SpeakPending());
  ASSERT_TRUE(session_->Wait());
  // Any later report would be a second callback.
  ASSERT_TRUE(session_->Poll(50));

  std::vector<std::int32_t> expected = {0x01, '7', 'S', 0x01, '1', '2', 'I'};
  for (std::int32_t value : AsSent("Hello world")) {
    expected.push_back(value);
  }
  expected.push_back(0);
  const CardLog log = Finish();
  EXPECT_EQ(log.HostWrites(), expected);
  EXPECT_TRUE(log.immediate.empty());
  EXPECT_EQ(log.bad_lines, 0u);
  EXPECT_EQ(session_->callbacks(), (std::vector<Callback>{{kCallbackValue, 12, false}}));
  EXPECT_EQ(session_->oddities(), 0u);
  EXPECT_EQ(session_->counts().bytes_sent, expected.size());
}

// Markers 0 to 250 in texts of several sizes, some waited for one by one, some queued together:
// the driver's running number carries the hundreds the card's two digits lose.
TEST_F(EndToEnd, MarkersZeroTo250ComeBackInOrder) {
  struct Text {
    int sentences;
    bool wait;  // wait for its markers before the next text
  };
  const Text texts[] = {{1, true}, {40, true}, {59, false}, {1, false}, {100, true}, {50, true}};
  ASSERT_TRUE(session_->Open());
  int first = 0;
  for (const Text& text : texts) {
    ASSERT_TRUE(session_->SpeakSentences(Sentences(first, text.sentences)));
    first += text.sentences;
    if (text.wait) {
      ASSERT_TRUE(session_->Wait());
    }
  }
  ASSERT_EQ(first, 251);
  ASSERT_TRUE(session_->Wait());

  EXPECT_EQ(session_->reported(), Numbers(0, 251));
  EXPECT_TRUE(session_->outstanding().empty());
  EXPECT_EQ(session_->oddities(), 0u);
  for (const Callback& callback : session_->callbacks()) {
    EXPECT_EQ(callback.value, kCallbackValue);
  }
  const CardLog log = Finish();
  const std::vector<std::string> digits = MarkerDigits(log.HostWrites());
  ASSERT_EQ(digits.size(), 251u);
  for (int n = 0; n < 251; ++n) {
    EXPECT_EQ(digits[static_cast<std::size_t>(n)], TwoDigits(n)) << "marker " << n;
  }
  EXPECT_EQ(log.writes.size() + log.immediate.size(),
            session_->counts().bytes_sent + kOpenBytes.size());
}

// A stop in the middle of a long text: the markers the card had passed are reported, the rest
// never are, and numbering goes on after the last one reported.
TEST_F(EndToEnd, StopDropsTheMarkersNotSpoken) {
  struct Row {
    int sentences;       // markers in the long text
    unsigned polls;      // polls before the stop
    int least_reported;  // the row is about a stop after at least this many reports
  };
  // Before any report; after a few; after the hundreds have been carried once.
  const Row rows[] = {{10, 0, 0}, {20, 30, 1}, {150, 600, 101}};
  for (std::size_t r = 0; r < std::size(rows); ++r) {
    SCOPED_TRACE("row " + std::to_string(r));
    const Row& row = rows[r];
    ASSERT_TRUE(session_->Open());
    ASSERT_TRUE(session_->SpeakSentences(Sentences(0, row.sentences)));
    ASSERT_TRUE(session_->Poll(row.polls));
    ASSERT_TRUE(session_->Stop());
    const std::vector<std::int32_t> before = session_->reported();
    const auto spoken = static_cast<std::int32_t>(before.size());
    ASSERT_GE(spoken, row.least_reported);
    ASSERT_LT(spoken, row.sentences) << "the stop came after the end";
    EXPECT_EQ(before, Numbers(0, spoken));
    std::vector<std::uint32_t> dropped;
    for (int n = spoken; n < row.sentences; ++n) {
      dropped.push_back(static_cast<std::uint32_t>(n));
    }
    EXPECT_EQ(session_->dropped(), dropped);
    EXPECT_TRUE(session_->outstanding().empty());

    // Nothing more comes of the dropped text.
    ASSERT_TRUE(session_->Poll(200));
    EXPECT_EQ(session_->reported().size(), before.size());

    // The next text's markers follow the last one reported.
    ASSERT_TRUE(session_->SpeakSentences("After the stop. Again. Done."));
    ASSERT_TRUE(session_->Wait());
    std::vector<std::int32_t> expected = before;
    for (std::int32_t n : Numbers(spoken, 3)) {
      expected.push_back(n);
    }
    EXPECT_EQ(session_->reported(), expected);
    EXPECT_EQ(session_->oddities(), 0u);

    const CardLog log = Finish();
    EXPECT_EQ(log.immediate, std::vector<std::int32_t>{kStopByte});
    // The stop went after the whole long text had been handed over, before the next.
    const std::size_t stop = log.First(EventKind::kWriteByteImmediate, kStopByte);
    ASSERT_LT(stop, log.events.size());
    std::size_t closing_zeros = 0;
    for (std::size_t i = 0; i < stop; ++i) {
      closing_zeros += log.events[i].kind == EventKind::kWriteByte && log.events[i].value == 0;
    }
    EXPECT_EQ(closing_zeros, 2u) << "Open's bytes and the long text";

    // A fresh session for the next row: reopen clears the driver's numbering.
    session_.reset();
    SessionOptions options;
    options.callback_value = kCallbackValue;
    session_ = std::make_unique<Session>(*driver_, *output_, options);
    std::remove(record_path_.c_str());
  }
}

// Pause holds speech: no report while paused, all of them after resume.
TEST_F(EndToEnd, PauseHoldsReportsUntilResume) {
  ASSERT_TRUE(session_->Open());
  ASSERT_TRUE(session_->SpeakSentences(Sentences(0, 6)));
  PollUntilReports(1, 100);
  ASSERT_EQ(session_->reported().size(), 1u);
  ASSERT_TRUE(session_->Pause());
  ASSERT_TRUE(session_->Poll(300));
  EXPECT_EQ(session_->reported().size(), 1u) << "a report came while paused";
  ASSERT_TRUE(session_->Resume());
  ASSERT_TRUE(session_->Wait());
  EXPECT_EQ(session_->reported(), Numbers(0, 6));

  const CardLog log = Finish();
  EXPECT_EQ(log.pauses, 1u);
  EXPECT_EQ(log.resumes, 1u);
  EXPECT_LT(log.First(EventKind::kPauseSpeech, 0), log.First(EventKind::kResumeSpeech, 0));
  EXPECT_TRUE(log.immediate.empty());
}

// What each builder returns, decoded, names its command and the clamped value. Every call goes
// through the builder's slot.
TEST_F(EndToEnd, BuildersNameTheirCommands) {
  enum class Builder { kSpeed, kPitch, kVolume, kIndex };
  struct Row {
    Builder builder;
    std::uint32_t value;
    const char* decoded;
  };
  const Row rows[] = {
      {Builder::kSpeed, 0, "[speed 0]"},
      {Builder::kSpeed, 7, "[speed 7]"},
      {Builder::kSpeed, 9, "[speed 9]"},
      {Builder::kSpeed, 10, "[speed 9]"},
      {Builder::kSpeed, 0xFFFFFFFF, "[speed 9]"},
      {Builder::kPitch, 0, "[pitch 00]"},
      {Builder::kPitch, 5, "[pitch 05]"},
      {Builder::kPitch, 50, "[pitch 50]"},
      {Builder::kPitch, 99, "[pitch 99]"},
      {Builder::kPitch, 100, "[pitch 99]"},
      {Builder::kPitch, 0xFFFF, "[pitch 99]"},
      {Builder::kVolume, 0, "[volume 0]"},
      {Builder::kVolume, 6, "[volume 6]"},
      {Builder::kVolume, 10, "[volume 9]"},
      {Builder::kVolume, 0x80000000, "[volume 9]"},
      {Builder::kIndex, 0, "[index 00]"},
      {Builder::kIndex, 7, "[index 07]"},
      {Builder::kIndex, 12, "[index 12]"},
      {Builder::kIndex, 99, "[index 99]"},
      {Builder::kIndex, 100, "[index 00]"},
      {Builder::kIndex, 123, "[index 23]"},
      {Builder::kIndex, 0xFFFF, "[index 35]"},
  };
  ASSERT_TRUE(session_->Open());
  for (std::size_t i = 0; i < std::size(rows); ++i) {
    const Row& row = rows[i];
    std::string command;
    switch (row.builder) {
      case Builder::kSpeed:
        command = driver_->SpeedCommand(row.value);
        break;
      case Builder::kPitch:
        command = driver_->PitchCommand(static_cast<std::uint16_t>(row.value));
        break;
      case Builder::kVolume:
        command = driver_->VolumeCommand(row.value);
        break;
      case Builder::kIndex:
        command = driver_->IndexCommand(static_cast<std::uint16_t>(row.value));
        break;
    }
    EXPECT_EQ(trace::DecodeCommand(command), row.decoded) << "row " << i;
    EXPECT_EQ(trace::Tokenize(command).size(), 1u) << "row " << i << ": one command, no more";
  }

  struct VoiceRow {
    const char* name;
    const char* decoded;  // "" when no voice matches
  };
  const VoiceRow voices[] = {
      {"Paul", "[voice 0]"}, {"pa", "[voice 0]"},   {"VADER", "[voice 1]"}, {"jimmy", "[voice 2]"},
      {"Mike", "[voice 3]"}, {"dave", "[voice 4]"}, {"KIT", "[voice 5]"},   {"r", "[voice 6]"},
      {"ro", "[voice 7]"},   {"", "[voice 0]"},     {"Paula", ""},          {"nobody", ""},
  };
  for (std::size_t i = 0; i < std::size(voices); ++i) {
    EXPECT_EQ(trace::DecodeCommand(driver_->VoiceCommand(voices[i].name)), voices[i].decoded)
        << "voice row " << i;
  }
}

// Before the first Open every bound is 0, so each builder gives 0, and there are no voices.
TEST_F(EndToEnd, BuildersBeforeOpenGiveZero) {
  EXPECT_EQ(trace::DecodeCommand(driver_->SpeedCommand(5)), "[speed 0]");
  EXPECT_EQ(trace::DecodeCommand(driver_->PitchCommand(50)), "[pitch 00]");
  EXPECT_EQ(trace::DecodeCommand(driver_->VolumeCommand(6)), "[volume 0]");
  EXPECT_EQ(driver_->VoiceCommand("Paul"), "");
  EXPECT_TRUE(driver_->ListVoices().empty());
}

// Texts reach the card byte by byte: a line feed as 0, a byte above 0x7F as a negative number,
// a Ctrl-X after the first byte as itself, and one closing 0.
TEST_F(EndToEnd, TextBytesReachTheCardAsSent) {
  struct Row {
    const char* text;
    std::vector<std::int32_t> writes;
  };
  const Row rows[] = {
      {"abc", {'a', 'b', 'c', 0}},          {"", {0}},
      {"a\nb", {'a', 0, 'b', 0}},           {"\r\n", {'\r', 0, 0}},
      {"caf\xE9", {'c', 'a', 'f', -23, 0}}, {"a\x18", {'a', kStopByte, 0}},
  };
  ASSERT_TRUE(session_->Open());
  std::vector<std::int32_t> expected;
  for (const Row& row : rows) {
    session_->AddWords(row.text);
    ASSERT_TRUE(session_->SpeakPending());
    expected.insert(expected.end(), row.writes.begin(), row.writes.end());
  }
  const CardLog log = Finish();
  EXPECT_EQ(log.HostWrites(), expected);
  EXPECT_TRUE(log.immediate.empty());
  EXPECT_EQ(session_->counts().bytes_sent, expected.size());
}

// A text that begins with Ctrl-X is a stop: only the stop byte goes, through the immediate entry.
TEST_F(EndToEnd, TextBeginningWithStopByteOnlyStops) {
  ASSERT_TRUE(session_->Open());
  ASSERT_TRUE(session_->SpeakSentences(Sentences(0, 5)));
  session_->AddWords(
      "\x18"
      "abc");
  session_->AddMarker(std::nullopt);
  ASSERT_TRUE(session_->SpeakPending());
  EXPECT_EQ(session_->dropped().size(), 5u);
  EXPECT_EQ(session_->counts().markers_placed, 5u) << "the stop text's marker was never sent";

  const CardLog log = Finish();
  EXPECT_EQ(log.immediate, std::vector<std::int32_t>{kStopByte});
  EXPECT_EQ(MarkerDigits(log.HostWrites()).size(), 5u);
}

// Close and a second Open: the driver starts numbering again from 0, and the callback stays
// registered with its value.
TEST_F(EndToEnd, ReopenStartsTheNumbersAgain) {
  ASSERT_TRUE(session_->Open());
  ASSERT_TRUE(session_->SpeakSentences(Sentences(0, 3)));
  ASSERT_TRUE(session_->Wait());
  session_->Close();
  ASSERT_TRUE(session_->Open());
  ASSERT_TRUE(session_->SpeakSentences(Sentences(0, 2)));
  ASSERT_TRUE(session_->Wait());
  EXPECT_EQ(session_->reported(), (std::vector<std::int32_t>{0, 1, 2, 0, 1}));
  EXPECT_EQ(session_->oddities(), 0u);
  EXPECT_EQ(session_->counts().opens, 2u);
  const CardLog log = Finish();
  std::size_t loads = 0;
  for (const Event& event : log.events) {
    loads += event.kind == EventKind::kLoad;
  }
  EXPECT_EQ(loads, 2u);
}

// The driver adds a hundred only when a report of 0 follows one of 99; any other fall clears the
// hundreds. So markers that skip numbers across a hundred lose it, which is why the host numbers
// on from the last report after a stop instead of from the next unused number. The host expects
// each marker back as the driver rebuilds it.
TEST_F(EndToEnd, MarkersSkippingAcrossAHundredLoseIt) {
  ASSERT_TRUE(session_->Open());
  session_->AddWords("Before.");
  session_->AddMarker(95);
  session_->AddWords("After.");
  session_->AddMarker(131);
  ASSERT_TRUE(session_->SpeakPending());
  ASSERT_TRUE(session_->Poll(50));
  EXPECT_EQ(session_->reported(), (std::vector<std::int32_t>{95, 31}));
  EXPECT_EQ(session_->oddities(), 0u) << "the host expects marker 131 back as 31, as the driver "
                                         "rebuilds it";
  EXPECT_TRUE(session_->outstanding().empty());
}

// RaiseIndex goes to the same callback with the registered value and returns its result.
TEST_F(EndToEnd, RaiseIndexCallsBackWithTheRegisteredValue) {
  ASSERT_TRUE(session_->Open());
  ASSERT_TRUE(session_->SpeakSentences(Sentences(0, 2)));
  ASSERT_TRUE(session_->Wait());
  // The session's callback returns the number of callbacks so far: two reports, then this.
  EXPECT_EQ(session_->Raise(-5), 3);
  ASSERT_EQ(session_->callbacks().size(), 3u);
  EXPECT_EQ(session_->callbacks()[2], (Callback{kCallbackValue, -5, true}));
  EXPECT_EQ(session_->reported(), (std::vector<std::int32_t>{0, 1})) << "a raise is no report";
}

// The voice list through ListVoices' slot, and each voice's own values.
TEST_F(EndToEnd, VoicesAfterOpen) {
  struct Row {
    const char* name;
    std::int32_t speed;
    std::int32_t volume;
    std::int16_t pitch;
  };
  const Row rows[] = {{"Paul", 5, 6, 50},  {"VADER", 5, 6, 48}, {"JIMMY", 6, 6, 50},
                      {"MIKE", 5, 6, 50},  {"DAVE", 5, 6, 50},  {"Kit", 5, 6, 60},
                      {"RANDY", 5, 6, 50}, {"ROBERT", 5, 6, 50}};
  ASSERT_TRUE(session_->Open());
  const std::vector<std::string> names = driver_->ListVoices();
  ASSERT_EQ(names.size(), std::size(rows));
  for (std::size_t i = 0; i < std::size(rows); ++i) {
    EXPECT_EQ(names[i], rows[i].name) << "row " << i;
    EXPECT_EQ(driver_->VoiceSpeed(names[i]), rows[i].speed) << "row " << i;
    EXPECT_EQ(driver_->VoiceVolume(names[i]), rows[i].volume) << "row " << i;
    EXPECT_EQ(driver_->VoicePitch(names[i]), rows[i].pitch) << "row " << i;
  }
  EXPECT_EQ(driver_->VoicePitch("nobody"), -1);
}

}  // namespace
}  // namespace korvu::host

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  if (argc != 3) {
    std::fprintf(stderr, "usage: e2e_tests DRIVER WORK_DIR [gtest options]\n");
    return 2;
  }
  korvu::host::g_driver_path = argv[1];
  korvu::host::g_work_dir = argv[2];
  return RUN_ALL_TESTS();
}
