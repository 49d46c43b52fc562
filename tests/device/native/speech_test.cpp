// Speech, stop, pause and resume of the staged driver, and the index read-back, as the simulated
// card records them; and the device operations without a connection.
#include <gtest/gtest.h>

#include "staged_driver.h"

namespace devicetest {
namespace {

using devicecases::Lines;

// A staged driver with an open connection to the cdecl card, the record taken up to here.
class Connected : public ::testing::Test {
 protected:
  // A failed ASSERT here makes googletest skip the test body, so the cases below can rely on an
  // open connection.
  void SetUp() override {
    ASSERT_TRUE(driver.loaded());
    ASSERT_EQ(driver.Open(), 0);
    // Drops the lines of the load and the initialisation, so each case compares only what its own
    // calls add.
    card.Take();
  }

  // The order matters: the card's files and environment are set up before the driver exists and
  // outlive it, so the unload at the end still has its record folder.
  CardFiles card;
  StagedDriver driver{StagedDriverPath("cdecl")};
};

TEST_F(Connected, SpeakHandsOverEveryByte) {
  const auto rows = devicecases::SpeakCases();
  for (size_t i = 0; i < rows.size(); ++i) {
    // The text is passed as a C string, so it ends at its first zero byte. Taking the record after
    // each row keeps one row's bytes out of the next comparison.
    EXPECT_EQ(driver.Speak(rows[i].text.c_str()), 0) << "row " << i << ": " << rows[i].what;
    EXPECT_EQ(card.Take(), rows[i].record) << "row " << i << ": " << rows[i].what;
  }
}

TEST_F(Connected, SpeakSendsALongTextWhole) {
  const std::string text = devicecases::LongText();
  // Guards the test itself: only a text beyond 65535 bytes would show a length or position kept in
  // 16 bits wrapping round.
  ASSERT_GT(text.size(), 65535u);
  EXPECT_EQ(driver.Speak(text.c_str()), 0);
  EXPECT_EQ(card.Take(), devicecases::ExpectedWrites(text));
}

TEST_F(Connected, StopPauseAndResumeEachCallTheirEntryOnce) {
  struct Row {
    hv::Slot slot;
    const char* line;
  };
  // The order has a Resume with no Pause before it and two Pauses in a row. Each must still reach
  // the card, so a driver that remembered the paused state and skipped the repeat would fail.
  const Row rows[] = {
      {hv::kStop, "WriteByteImmediate 24"}, {hv::kResume, "ResumeSpeech"},
      {hv::kPause, "PauseSpeech"},          {hv::kPause, "PauseSpeech"},
      {hv::kResume, "ResumeSpeech"},        {hv::kStop, "WriteByteImmediate 24"},
  };
  for (size_t i = 0; i < std::size(rows); ++i) {
    EXPECT_EQ(driver.Status(rows[i].slot), 0) << "row " << i;
    EXPECT_EQ(card.Take(), Lines{rows[i].line}) << "row " << i;
  }
}

TEST_F(Connected, SpeechLeavesTheCountersAlone) {
  // Both values are nonzero, so clearing either of them would show.
  driver.Counters() = {7, 2};
  // The literal is split because a hex escape takes in every hex digit that follows: unsplit, \x01
  // would swallow the "12" as well.
  EXPECT_EQ(driver.Speak("a\x01"
                         "12Ib"),
            0);
  EXPECT_EQ(driver.Status(hv::kStop), 0);
  EXPECT_EQ(driver.Status(hv::kPause), 0);
  EXPECT_EQ(driver.Status(hv::kResume), 0);
  EXPECT_EQ(driver.Counters().LastIndex, 7);
  EXPECT_EQ(driver.Counters().IndexHundreds, 2);
}

TEST(PollIndex, RebuildsTheIndexNumberForTheCallback) {
  const auto rows = devicecases::IndexCases();
  for (size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE("row " + std::to_string(i) + ": " + rows[i].what);
    CardFiles card;
    // The script has to be in place before Open, which is why this test does not use the Connected
    // fixture, whose SetUp has already opened.
    card.Control(devicecases::ScriptControl(rows[i].script));
    StagedDriver driver(StagedDriverPath("cdecl"));
    ASSERT_TRUE(driver.loaded());
    ASSERT_EQ(driver.Open(), 0);
    card.Take();
    gCallbacks.clear();
    // The data value fills all 32 bits, so a driver that kept only the lower 16 would hand back
    // 0x1234 and fail the comparison.
    EXPECT_EQ(driver.Call<hv::SetIndexCallbackFn>(hv::kSetIndexCallback, &RecordCallback,
                                                  static_cast<int32_t>(0x5A5A1234)),
              0);
    // One poll for each script entry; the loop stops at the first failure, since every later index
    // would depend on the one missed.
    for (size_t n = 0; n < rows[i].script.size(); ++n)
      ASSERT_EQ(driver.Status(hv::kPollIndex), 0) << "poll " << n;
    EXPECT_EQ(card.Take(), devicecases::ReadLines(rows[i].script)) << "one read per poll";
    EXPECT_EQ(gCallbacks, CallbacksOf(0x5A5A1234, rows[i].indexes));
  }
}

// The reading falls from 99 to 0, which counts one hundred even though nobody is listening. The
// callback registered afterwards gets only the next reading, as 1 * 100 + 1 = 101.
TEST(PollIndex, CountsWithoutACallbackAndReplaysNothing) {
  CardFiles card;
  card.Control(devicecases::ScriptControl({99, 0, 1}));
  StagedDriver driver(StagedDriverPath("cdecl"));
  ASSERT_TRUE(driver.loaded());
  ASSERT_EQ(driver.Open(), 0);
  gCallbacks.clear();
  EXPECT_EQ(driver.Status(hv::kPollIndex), 0);
  EXPECT_EQ(driver.Status(hv::kPollIndex), 0);
  EXPECT_EQ(driver.Counters().LastIndex, 0);
  EXPECT_EQ(driver.Counters().IndexHundreds, 1);
  EXPECT_EQ(driver.Call<hv::SetIndexCallbackFn>(hv::kSetIndexCallback, &RecordCallback, 9), 0);
  EXPECT_TRUE(gCallbacks.empty()) << "registering replays nothing";
  EXPECT_EQ(driver.Status(hv::kPollIndex), 0);
  EXPECT_EQ(gCallbacks, CallbacksOf(9, {101}));
}

TEST(PollIndex, ANullCallbackSwitchesReportsOff) {
  CardFiles card;
  card.Control(devicecases::ScriptControl({4}));
  StagedDriver driver(StagedDriverPath("cdecl"));
  ASSERT_TRUE(driver.loaded());
  ASSERT_EQ(driver.Open(), 0);
  gCallbacks.clear();
  EXPECT_EQ(driver.Call<hv::SetIndexCallbackFn>(hv::kSetIndexCallback, &RecordCallback, 1), 0);
  // The data given along with the null callback is of no account. Counting goes on regardless,
  // which the LastIndex of 4 shows at the end.
  EXPECT_EQ(driver.Call<hv::SetIndexCallbackFn>(hv::kSetIndexCallback, nullptr, 42), 0);
  EXPECT_EQ(driver.Status(hv::kPollIndex), 0);
  EXPECT_TRUE(gCallbacks.empty());
  EXPECT_EQ(driver.Counters().LastIndex, 4);
}

// Every Open counts afresh, a failing one too (seen only from inside); the callback stays
// registered across Open and Close.
TEST(PollIndex, EveryOpenCountsAfreshAndTheCallbackStays) {
  CardFiles card;
  StagedDriver driver(StagedDriverPath("cdecl"));
  ASSERT_TRUE(driver.loaded());
  gCallbacks.clear();
  // Registered once, before the first Open, and never again, so each report below also proves that
  // the callback outlived the Opens and the Close in between.
  EXPECT_EQ(driver.Call<hv::SetIndexCallbackFn>(hv::kSetIndexCallback, &RecordCallback, 77), 0);

  // Each fall from 99 to 0 adds a hundred: 99, then 100, 199, 200, 299, 300, and finally 3 * 100 +
  // 5 = 305.
  card.Control(devicecases::ScriptControl({99, 0, 99, 0, 99, 0, 5}));
  ASSERT_EQ(driver.Open(), 0);
  for (int n = 0; n < 7; ++n)
    EXPECT_EQ(driver.Status(hv::kPollIndex), 0);
  EXPECT_EQ(gCallbacks, CallbacksOf(77, {99, 100, 199, 200, 299, 300, 305}));

  card.Control(devicecases::ScriptControl({10}));  // the script starts again at the next Open
  // Opened again without a Close. Three hundreds are on the counter at this point, and if they
  // survived, the reading of 10 would be reported as 310.
  ASSERT_EQ(driver.Open(), 0);
  EXPECT_EQ(driver.Counters().LastIndex, 0);
  EXPECT_EQ(driver.Counters().IndexHundreds, 0);
  gCallbacks.clear();
  EXPECT_EQ(driver.Status(hv::kPollIndex), 0);
  EXPECT_EQ(gCallbacks, CallbacksOf(77, {10})) << "not 310";

  EXPECT_EQ(driver.Close(), 0);
  card.Control(devicecases::ScriptControl({99, 0, 7}));
  ASSERT_EQ(driver.Open(), 0);
  gCallbacks.clear();
  // Two polls leave the 7 unread and the counters at last 0 and hundreds 1, so the zero hundreds
  // after the failing Open below can only come from clearing.
  for (int n = 0; n < 2; ++n)
    EXPECT_EQ(driver.Status(hv::kPollIndex), 0);
  EXPECT_EQ(gCallbacks, CallbacksOf(77, {99, 100})) << "callback kept across Close and Open";

  card.Control(devicecases::kUnusableCardControl);
  EXPECT_EQ(driver.Open(), 122);
  EXPECT_EQ(driver.Counters().LastIndex, 0) << "a failing Open clears the counters too";
  EXPECT_EQ(driver.Counters().IndexHundreds, 0);
}

TEST(RaiseIndex, UsesTheRegisteredCallbackWithoutAConnection) {
  CardFiles card;
  StagedDriver driver(StagedDriverPath("cdecl"));
  ASSERT_TRUE(driver.loaded());
  gCallbacks.clear();
  // With no callback registered this still returns 0, and the 5 is not kept for later: the list at
  // the end holds only the second value.
  EXPECT_EQ(driver.Call<hv::I32OfI32Fn>(hv::kRaiseIndex, 5), 0);
  EXPECT_EQ(driver.Call<hv::SetIndexCallbackFn>(hv::kSetIndexCallback, &RecordCallback, 3), 0);
  // 70000 does not fit in 16 bits, where it would come out as 4464, so the full width must reach
  // the callback. It also goes through whole, not split into hundreds and a remainder.
  EXPECT_EQ(driver.Call<hv::I32OfI32Fn>(hv::kRaiseIndex, 70000), 0);
  EXPECT_EQ(gCallbacks, CallbacksOf(3, {70000}));
  EXPECT_EQ(card.Take(), Lines{});
}

// Without a connection (before any Open, after a failing Open, after Close) each device
// operation returns 122, calls no entry point, and changes nothing.
TEST(DeviceOperations, WithoutAConnectionFailAndCallNothing) {
  // The control text takes effect just before the last Open of a row. With two Opens the first
  // therefore meets a working card and only the second fails; with none the text is not used at
  // all.
  struct Row {
    const char* when;
    std::string control;
    int opens;   // Opens before the operations
    bool close;  // Close after them
  };
  const Row rows[] = {
      {"before any Open", "", 0, false},
      {"after a failing Open", devicecases::kUnusableCardControl, 1, false},
      {"after Close", "", 1, true},
      {"after a re-Open that failed", devicecases::kUnusableCardControl, 2, false},
  };
  for (size_t i = 0; i < std::size(rows); ++i) {
    SCOPED_TRACE("row " + std::to_string(i) + ": " + rows[i].when);
    CardFiles card;
    StagedDriver driver(StagedDriverPath("cdecl"));
    ASSERT_TRUE(driver.loaded());
    for (int n = 0; n < rows[i].opens; ++n) {
      if (n == rows[i].opens - 1)
        card.Control(rows[i].control);
      // The result goes unchecked because it differs by row; what matters here is only that no
      // connection is left when the operations start.
      driver.Open();
    }
    if (rows[i].close)
      driver.Close();
    gCallbacks.clear();
    EXPECT_EQ(driver.Call<hv::SetIndexCallbackFn>(hv::kSetIndexCallback, &RecordCallback, 1), 0);
    // Set after the Opens, which would clear them. The snapshot blanks the counters, so they get
    // their own checks at the end.
    driver.Counters() = {12, 4};
    card.Take();
    // Taken after the callback and the counters are set, since registering changes the object and
    // would otherwise be reported as a change made by the operations.
    const std::vector<unsigned char> before = driver.Snapshot();

    EXPECT_EQ(driver.Speak("abc"), 122);
    // An empty text and a single control byte are refused just like ordinary text: the missing
    // connection decides, whatever there is to send.
    EXPECT_EQ(driver.Speak(""), 122);
    EXPECT_EQ(driver.Speak("\x18"), 122);
    EXPECT_EQ(driver.Status(hv::kStop), 122);
    EXPECT_EQ(driver.Status(hv::kPause), 122);
    EXPECT_EQ(driver.Status(hv::kResume), 122);
    EXPECT_EQ(driver.Status(hv::kPollIndex), 122);

    EXPECT_EQ(card.Take(), Lines{});
    EXPECT_TRUE(gCallbacks.empty());
    EXPECT_TRUE(driver.Snapshot() == before);
    EXPECT_EQ(driver.Counters().LastIndex, 12);
    EXPECT_EQ(driver.Counters().IndexHundreds, 4);
  }
}

}  // namespace
}  // namespace devicetest
