// The device link of the staged driver against the simulated card, written once for both sides
// (link_host.h): a working Open and its defaults, every way Open fails, re-Open, Close and unload
// with the card's loads counted, speech, stop, pause and resume, the index read-back, and the
// device operations without a connection; each seen in the card's own record.
//
// Tests over a connection run once per card convention (cdecl, and stdcall under Wine); a card
// called in the wrong convention upsets the stack, which the Windows side checks at every call.
#include <gtest/gtest.h>

#include "common/link_host.h"

namespace devicelink {
namespace {

using devicecases::FirstOpenCalls;
using devicecases::OpenCalls;

// Rows count from 0, as in "row 0: plain text", so the number is the index into the table.
std::string RowName(size_t i, const std::string& what) {
  return "row " + std::to_string(i) + ": " + what;
}

// The loader calls since the mark, when this side can watch them: exactly one load, of the
// stage's card, by full path.
void ExpectOneSafeLoadOfTheCard(const Driver& driver, size_t mark, const std::string& variant) {
  // Where the loader cannot be watched this is nullopt and the helper returns with nothing
  // checked, which is no failure.
  const auto calls = driver.LoaderCallsSince(mark);
  if (!calls)
    return;
  // A fatal assertion needs a void function and returns from this helper alone: it guards the [0]
  // below, while the calling test goes on.
  ASSERT_EQ(calls->size(), 1u) << Show(*calls);
  EXPECT_EQ((*calls)[0].kind, LoaderCall::kLoad) << Show(*calls);
  EXPECT_TRUE((*calls)[0].card && (*calls)[0].safeLoad) << Show(*calls);
  EXPECT_EQ((*calls)[0].name, CardPath(variant)) << Show(*calls);
}

// The parameter is a calling convention's name, which is also the variant name of the stage, so
// the tests pass it straight to Driver, CardProbe and IsCardLoaded.
class Link : public ::testing::TestWithParam<std::string> {
 protected:
  const std::string& convention() const { return GetParam(); }
};

// The convention becomes the last part of the test's name, as in
// Cards/Link.SpeakHandsOverEveryByte/cdecl. GoogleTest accepts letters, digits and underscores
// there and wants each name unique, so a new convention name has to keep to that.
INSTANTIATE_TEST_SUITE_P(Cards, Link, ::testing::ValuesIn(Conventions()),
                         [](const ::testing::TestParamInfo<std::string>& card) {
                           return card.param;
                         });

// Settings read before Open are replaced by the defaults.
TEST_P(Link, OpenWithAWorkingCardSendsTheInitialisationAndSetsTheDefaults) {
  // Built before the driver because it names the record and control files to the card, which has
  // to know them by the time it loads. Being destroyed in reverse order, the driver also goes
  // before the files do.
  CardFiles card;
  Driver driver(convention());
  ASSERT_TRUE(driver.loaded());
  EXPECT_EQ(driver.LoadSettings(card.Write("odd.ini", devicecases::kOddSettings)), 0);
  // Fatal, because the checks of the defaults further down prove a reset only if the odd values
  // were really in place before Open.
  ASSERT_EQ(driver.Text(hv::kGetVoiceName), "Odd") << "the settings file was not read";
  EXPECT_EQ(card.Take(), Lines{}) << "nothing before Open";
  const size_t mark = driver.LoaderMark();

  EXPECT_EQ(driver.Open(), 0);
  EXPECT_EQ(card.Take(), FirstOpenCalls());
  EXPECT_TRUE(IsCardLoaded(convention())) << "the card beside the driver is the one loaded";
  // Written as "not known to be false": where the object is hidden the result is nullopt, which
  // differs from false and passes. A visible false is what fails. The checks against true after a
  // failing Open or a Close work the same way round.
  EXPECT_NE(driver.HoldsConnection(), std::optional<bool>(false));
  ExpectOneSafeLoadOfTheCard(driver, mark, convention());

  // The settings file had put other values in many of these fields, so a field Open forgot would
  // show: speed must go from 7 back to 5 and pitch from 77 to 50.
  const auto numbers = devicecases::NumberDefaults();
  for (size_t i = 0; i < numbers.size(); ++i)
    EXPECT_EQ(driver.Number(numbers[i]), numbers[i].value)
        << "row " << i << ", slot " << numbers[i].slot;
  const auto texts = devicecases::TextDefaults();
  for (size_t i = 0; i < texts.size(); ++i)
    EXPECT_EQ(driver.Text(texts[i].slot), texts[i].value) << "row " << i;
  EXPECT_EQ(driver.Voices(), devicecases::BuiltInVoiceNames());
  EXPECT_EQ(card.Take(), Lines{}) << "the getters call no entry point";
}

// One way for Open to fail: the stage to load, the control text for its card and what must be seen
// of it. The record is compared on both sides, the load count only where the loader can be
// watched.
struct FailingOpen {
  std::string variant;
  std::string control;
  Lines record;  // what the card sees of the failing Open
  int loads;     // the driver's load attempts
};

std::vector<FailingOpen> FailingOpens() {
  // The card is loaded, answers 0 to the status check and is let go. No WriteByte line appears,
  // since the initialisation bytes must not reach a card that reported itself unusable.
  const Lines unusable = {"load", "CheckVxdStatus 0", "unload"};
  // With no card to run, the record is empty, yet the driver still tries each folder: one attempt
  // natively, three under Windows.
  std::vector<FailingOpen> rows = {{"nocard", "", {}, SearchFolders()}};
  for (const std::string& convention : Conventions())
    rows.push_back({convention, devicecases::kUnusableCardControl, unusable, 1});
  // A library lacking any one entry point is released unasked: KORVU_CheckVxdStatus not called.
  for (const std::string& entry : devicecases::EntryPointNames())
    rows.push_back({"no-" + entry, "", {"load", "unload"}, 1});
  return rows;
}

// A failing Open leaves every byte of the driver's state as it was (settings read before it
// included), releases what it loaded and leaves no connection: the device operations then call
// nothing.
TEST(Open, FailsWith122AndChangesNothingButTheCounters) {
  // Natively this makes nine rows: one without a card, one for the single convention and seven for
  // the entry points. A second convention adds a tenth.
  const std::vector<FailingOpen> rows = FailingOpens();
  for (size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(RowName(i, rows[i].variant));
    // Files and driver are made anew for each row, so nothing carries over, and the previous
    // module is gone before the next one is loaded, as Driver requires.
    CardFiles card;
    card.Control(rows[i].control);
    Driver driver(rows[i].variant);
    ASSERT_TRUE(driver.loaded());
    EXPECT_EQ(driver.LoadSettings(card.Write("odd.ini", devicecases::kOddSettings)), 0);
    EXPECT_EQ(driver.SetCallback(&RecordCallback, 5), 0);
    // Values other than 0, so that the clearing by Open can be seen. The result says whether this
    // side can set counters at all; if not, the counter checks below are skipped.
    const bool counted = driver.WriteCounters({42, 3});
    // Drops what was recorded during the preparation, so the next Take holds the lines of Open
    // alone.
    card.Take();
    // Taken after the settings, callback and counters are set, so those preparations do not count
    // as changes. The native snapshot leaves the counters out, which is why clearing them does not
    // show up as a difference.
    const std::vector<unsigned char> before = driver.Snapshot();
    const size_t mark = driver.LoaderMark();

    EXPECT_EQ(driver.Open(), 122);
    EXPECT_EQ(card.Take(), rows[i].record);
    if (counted) {
      const std::optional<Counters> counters = driver.ReadCounters();
      ASSERT_TRUE(counters);
      EXPECT_EQ(counters->last, 0) << "Open clears the counters first";
      EXPECT_EQ(counters->hundreds, 0);
    }
    EXPECT_EQ(driver.Difference(before, driver.Snapshot()), "") << "a failing Open changed it";
    EXPECT_EQ(driver.Text(hv::kGetVoiceName), "Odd") << "the settings stay";
    // 7 is the speed from the settings file; a successful Open would have left 5. The 0 in the row
    // is not compared with anything here.
    EXPECT_EQ(driver.Number({hv::kGetSpeed, devicecases::Width::k32, 0}), 7u);
    EXPECT_NE(driver.HoldsConnection(), std::optional<bool>(true));
    EXPECT_FALSE(AnyCardLoaded()) << "the library was not released";
    if (const auto calls = driver.LoaderCallsSince(mark)) {
      int loads = 0;
      bool safe = true;
      for (const LoaderCall& call : *calls) {
        loads += call.kind == LoaderCall::kLoad;
        // A release has no path to judge, so it passes; each load, whether it found the card or
        // not, must have asked by full path.
        safe = safe && (call.kind == LoaderCall::kRelease || call.safeLoad);
      }
      EXPECT_EQ(loads, rows[i].loads) << "load attempts: " << Show(*calls);
      EXPECT_TRUE(safe) << "every load by full path: " << Show(*calls);
      // Without a card the attempts find nothing, so no card load or release is expected although
      // attempts were made. In the other rows the one load found must be matched by one release.
      const int found = rows[i].variant == "nocard" ? 0 : 1;
      EXPECT_EQ(CardLoads(*calls), found) << Show(*calls);
      EXPECT_EQ(CardReleases(*calls), found) << "the load released once: " << Show(*calls);
    }

    // No connection: the device operations call nothing and change nothing.
    Callbacks().clear();
    // A second snapshot and mark separate the effects of the operations below from those of the
    // failing Open.
    const std::vector<unsigned char> afterOpen = driver.Snapshot();
    const size_t afterMark = driver.LoaderMark();
    EXPECT_EQ(driver.Speak("abc"), 122);
    EXPECT_EQ(driver.Status(hv::kStop), 122);
    EXPECT_EQ(driver.Status(hv::kPause), 122);
    EXPECT_EQ(driver.Status(hv::kResume), 122);
    EXPECT_EQ(driver.Status(hv::kPollIndex), 122);
    // Unlike the device operations, which answer 122, Close without a connection succeeds.
    EXPECT_EQ(driver.Close(), 0);
    EXPECT_EQ(card.Take(), Lines{});
    EXPECT_TRUE(Callbacks().empty());
    EXPECT_EQ(driver.Difference(afterOpen, driver.Snapshot()), "");
    if (const auto calls = driver.LoaderCallsSince(afterMark)) {
      EXPECT_TRUE(calls->empty()) << "Close releases nothing: " << Show(*calls);
    }
    // The mark is still the one set before the operations, so the calls read next cover Close and
    // the unloading together.
    driver.Unload();
    if (const auto calls = driver.LoaderCallsSince(afterMark)) {
      EXPECT_TRUE(calls->empty()) << "unloading releases nothing: " << Show(*calls);
    }
  }
}

// The new load is bound before the old one is dropped: the library never goes away, so the card
// sees no unload and no second load, only the checks and the initialisation again.
TEST_P(Link, ReOpenKeepsTheLibraryLoadedAndHoldsItOnce) {
  CardFiles card;
  Driver driver(convention());
  ASSERT_TRUE(driver.loaded());
  ASSERT_EQ(driver.Open(), 0);
  EXPECT_EQ(card.Take(), FirstOpenCalls());
  const size_t mark = driver.LoaderMark();

  EXPECT_EQ(driver.Open(), 0);
  // Seven lines, the status check and six bytes, without the leading "load" of a first Open.
  EXPECT_EQ(card.Take(), OpenCalls());
  if (const auto calls = driver.LoaderCallsSince(mark)) {
    // The order matters because the system counts the loads of a library: loading first takes the
    // count from 1 to 2 and the release back to 1. Released first, it would reach 0, and the
    // record would show an unload and a new load.
    ASSERT_EQ(calls->size(), 2u) << Show(*calls);
    EXPECT_TRUE((*calls)[0].kind == LoaderCall::kLoad && (*calls)[0].card)
        << "the new load first: " << Show(*calls);
    EXPECT_TRUE((*calls)[1].kind == LoaderCall::kRelease && (*calls)[1].card)
        << "then the old one released: " << Show(*calls);
  }
  // Speaking after the old load was released shows that the entry points bound by the new one
  // still work.
  EXPECT_EQ(driver.Speak("a"), 0);
  EXPECT_EQ(card.Take(), devicecases::Writes({0x61, 0}));

  // Held exactly once: one Close lets it go.
  EXPECT_EQ(driver.Close(), 0);
  EXPECT_EQ(card.Take(), Lines{"unload"});
  EXPECT_FALSE(AnyCardLoaded());
}

TEST_P(Link, ReOpenThatFailsReleasesBothLoadsAndLeavesNoConnection) {
  CardFiles card;
  Driver driver(convention());
  ASSERT_TRUE(driver.loaded());
  ASSERT_EQ(driver.Open(), 0);
  card.Take();
  card.Control(devicecases::kUnusableCardControl);  // read again at the next status check

  EXPECT_EQ(driver.Open(), 122);
  // No "load" line, because the library is still in the process from the first Open. The single
  // "unload" comes once both loads, the old and the new, have been given back.
  EXPECT_EQ(card.Take(), (Lines{"CheckVxdStatus 0", "unload"}));
  EXPECT_NE(driver.HoldsConnection(), std::optional<bool>(true));
  EXPECT_FALSE(AnyCardLoaded());
  EXPECT_EQ(driver.Speak("abc"), 122);
  EXPECT_EQ(driver.Status(hv::kStop), 122);
  EXPECT_EQ(card.Take(), Lines{});

  // An empty control file takes the unusable status away. The library has left the process by now,
  // so the next Open must show a "load" line again.
  card.Control("");
  EXPECT_EQ(driver.Open(), 0) << "a later Open works again";
  EXPECT_EQ(card.Take(), FirstOpenCalls());
  driver.Unload();
  EXPECT_EQ(card.Take(), Lines{"unload"}) << "unloading the driver releases the open connection's";
}

// The test's own load of the card counts how many loads the driver gives back: if the driver
// released one too many, the card would go away before the test lets go of its own; if too few,
// it would stay after that.
TEST_P(Link, CloseAndUnloadReleaseTheLibraryOnce) {
  struct Row {
    const char* what;
    int closes;  // Close calls before the driver is unloaded
  };
  // In the first row the second Close and the unloading must find nothing left to release. In the
  // second row no Close is called, so the unloading has to do the release itself.
  const Row rows[] = {{"Close, Close again, unload", 2}, {"unload with the connection open", 0}};
  for (size_t i = 0; i < std::size(rows); ++i) {
    SCOPED_TRACE(RowName(i, rows[i].what));
    CardFiles card;
    // Loaded ahead of the driver, so the card's "load" line belongs to the test and Open below
    // adds none. The loads held go from 1 to 2 at Open, back to 1 when the driver is done and to 0
    // at Release.
    CardProbe probe(convention());
    ASSERT_TRUE(probe.held());
    EXPECT_EQ(card.Take(), Lines{"load"});
    // Declared outside the block because the driver is destroyed at its end, while the calls are
    // examined after it.
    std::optional<std::vector<LoaderCall>> calls;
    {
      Driver driver(convention());
      ASSERT_TRUE(driver.loaded());
      const size_t mark = driver.LoaderMark();
      ASSERT_EQ(driver.Open(), 0);
      EXPECT_EQ(card.Take(), OpenCalls());
      for (int n = 0; n < rows[i].closes; ++n)
        EXPECT_EQ(driver.Close(), 0);
      driver.Unload();
      // Read after Unload, so that a release made during the unloading is counted, but while the
      // driver object still exists.
      calls = driver.LoaderCallsSince(mark);
    }
    if (calls) {
      EXPECT_EQ(CardLoads(*calls), 1) << Show(*calls);
      EXPECT_EQ(CardReleases(*calls), 1) << Show(*calls);
    }
    EXPECT_EQ(card.Take(), Lines{}) << "the test's own load must be the one left";
    EXPECT_TRUE(IsCardLoaded(convention())) << "the driver released more than its load";
    probe.Release();
    EXPECT_EQ(card.Take(), Lines{"unload"});
    EXPECT_FALSE(AnyCardLoaded()) << "the driver kept a load";
  }
}

TEST(Close, WithoutAConnectionReleasesNothing) {
  CardFiles card;
  Driver driver("cdecl");
  ASSERT_TRUE(driver.loaded());
  const size_t mark = driver.LoaderMark();
  // No Open has run on this driver, yet Close answers 0, as it does with a connection.
  EXPECT_EQ(driver.Close(), 0);
  EXPECT_EQ(card.Take(), Lines{});
  if (const auto calls = driver.LoaderCallsSince(mark)) {
    EXPECT_TRUE(calls->empty()) << Show(*calls);
  }
}

TEST(Close, KeepsTheSettingsAndTheVoices) {
  CardFiles card;
  Driver driver("cdecl");
  ASSERT_TRUE(driver.loaded());
  ASSERT_EQ(driver.Open(), 0);
  card.Take();
  // Loaded after Open, because Open would overwrite these values with the defaults. A Close that
  // reset the settings would bring back speed 5 and "Paul".
  EXPECT_EQ(driver.LoadSettings(card.Write("odd.ini", devicecases::kOddSettings)), 0);
  const bool counted = driver.WriteCounters({50, 1});
  const auto before = driver.ObjectButConnection();
  EXPECT_EQ(driver.Close(), 0);
  EXPECT_EQ(card.Take(), Lines{"unload"});
  // Where the object is hidden both sides are nullopt and compare equal, so this passes there; the
  // getters below then do the checking.
  EXPECT_TRUE(driver.ObjectButConnection() == before) << "Close changed a field";
  EXPECT_NE(driver.HoldsConnection(), std::optional<bool>(true)) << "Close left a connection";
  if (counted) {
    const std::optional<Counters> counters = driver.ReadCounters();
    ASSERT_TRUE(counters);
    EXPECT_EQ(counters->last, 50);
    EXPECT_EQ(counters->hundreds, 1);
  }
  EXPECT_EQ(driver.Voices(), devicecases::BuiltInVoiceNames());
  EXPECT_EQ(driver.Text(hv::kGetVoiceName), "Odd");
  EXPECT_EQ(driver.Number({hv::kGetSpeed, devicecases::Width::k32, 0}), 7u);
  EXPECT_EQ(driver.Open(), 0) << "a following Open opens anew";
  EXPECT_EQ(card.Take(), FirstOpenCalls());
}

TEST(Unload, WithAnOpenConnectionAndNoOtherLoadUnloadsTheCard) {
  CardFiles card;
  {
    Driver driver("cdecl");
    ASSERT_TRUE(driver.loaded());
    ASSERT_EQ(driver.Open(), 0);
    card.Take();
    driver.Unload();
  }
  // The record is a file, so the line the card wrote while unloading can still be read when both
  // modules are gone.
  EXPECT_EQ(card.Take(), Lines{"unload"});
  EXPECT_FALSE(AnyCardLoaded());
}

// --- Speech -------------------------------------------------------------------------------------

TEST_P(Link, SpeakHandsOverEveryByte) {
  CardFiles card;
  Driver driver(convention());
  ASSERT_TRUE(driver.loaded());
  ASSERT_EQ(driver.Open(), 0);
  card.Take();
  // The rows share one connection, so a row must also work after the one before it, for example
  // speech after the Ctrl-X rows. Taking the record at each row keeps their lines apart.
  const auto rows = devicecases::SpeakCases();
  for (size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(driver.Speak(rows[i].text.c_str()), 0) << RowName(i, rows[i].what);
    EXPECT_EQ(card.Take(), rows[i].record) << RowName(i, rows[i].what);
  }
  const std::string text = devicecases::LongText();
  // The text must exceed what a 16-bit length can hold: of its 70,000 bytes such a length would
  // keep 4,464. The whole text gives 70,001 lines, with the closing 0.
  ASSERT_GT(text.size(), 65535u);
  EXPECT_EQ(driver.Speak(text.c_str()), 0);
  EXPECT_EQ(card.Take(), devicecases::ExpectedWrites(text)) << "a long text, whole";
}

TEST_P(Link, StopPauseAndResumeEachCallTheirEntryOnce) {
  CardFiles card;
  Driver driver(convention());
  ASSERT_TRUE(driver.loaded());
  ASSERT_EQ(driver.Open(), 0);
  card.Take();
  struct Row {
    hv::Slot slot;
    const char* line;
  };
  // The order is deliberately uneven: a resume with no pause before it, then two pauses in a row.
  // Each must reach the card, so a driver that remembered its state and dropped the repeats would
  // fail here.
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

TEST(Speech, LeavesTheCountersAlone) {
  CardFiles card;
  Driver driver("cdecl");
  ASSERT_TRUE(driver.loaded());
  ASSERT_EQ(driver.Open(), 0);
  // With nothing to compare, the test ends here as skipped instead of passing unchecked.
  if (!driver.WriteCounters({7, 2}))
    GTEST_SKIP() << "the counters are not visible from this side";
  // The literal is split because a hex escape takes in the hex digits that follow: unsplit,
  // "\x0112" would be read as one character, not as Ctrl-A and "12".
  EXPECT_EQ(driver.Speak("a\x01"
                         "12Ib"),
            0);
  EXPECT_EQ(driver.Status(hv::kStop), 0);
  EXPECT_EQ(driver.Status(hv::kPause), 0);
  EXPECT_EQ(driver.Status(hv::kResume), 0);
  const std::optional<Counters> counters = driver.ReadCounters();
  ASSERT_TRUE(counters);
  EXPECT_EQ(counters->last, 7);
  EXPECT_EQ(counters->hundreds, 2);
}

// --- Index read-back ----------------------------------------------------------------------------

// Once per convention the host's callback may have.
TEST_P(Link, PollIndexRebuildsTheIndexNumberForTheCallback) {
  const auto rows = devicecases::IndexCases();
  for (const HostCallback& callback : HostCallbacks()) {
    for (size_t i = 0; i < rows.size(); ++i) {
      SCOPED_TRACE(RowName(i, rows[i].what) + ", " + callback.convention + " callback");
      // A new driver and Open for each row start the counters at 0, so the expected numbers do not
      // depend on the rows before.
      CardFiles card;
      card.Control(devicecases::ScriptControl(rows[i].script));
      Driver driver(convention());
      ASSERT_TRUE(driver.loaded());
      ASSERT_EQ(driver.Open(), 0);
      card.Take();
      Callbacks().clear();
      // A data value wider than 16 bits, which must come back whole; cut short it would arrive as
      // 0x1234.
      EXPECT_EQ(driver.SetCallback(callback.function, static_cast<int32_t>(0x5A5A1234)), 0);
      // One poll per scripted value, including those that report nothing: {99, 200, 0} takes three
      // polls, each answering 0, but gives two callbacks, 99 and 100, as 200 is dropped without
      // disturbing the count.
      for (size_t n = 0; n < rows[i].script.size(); ++n)
        ASSERT_EQ(driver.Status(hv::kPollIndex), 0) << "poll " << n;
      EXPECT_EQ(card.Take(), devicecases::ReadLines(rows[i].script)) << "one read per poll";
      EXPECT_EQ(Callbacks(), CallbacksOf(0x5A5A1234, rows[i].indexes));
    }
  }
}

TEST(PollIndex, CountsWithoutACallbackAndReplaysNothing) {
  CardFiles card;
  card.Control(devicecases::ScriptControl({99, 0, 1}));
  Driver driver("cdecl");
  ASSERT_TRUE(driver.loaded());
  ASSERT_EQ(driver.Open(), 0);
  Callbacks().clear();
  // These two polls read 99 and 0 with no callback registered, which must still leave last at 0
  // and hundreds at 1.
  EXPECT_EQ(driver.Status(hv::kPollIndex), 0);
  EXPECT_EQ(driver.Status(hv::kPollIndex), 0);
  if (const std::optional<Counters> counters = driver.ReadCounters()) {
    EXPECT_EQ(counters->last, 0);
    EXPECT_EQ(counters->hundreds, 1);
  }
  EXPECT_EQ(driver.SetCallback(&RecordCallback, 9), 0);
  EXPECT_TRUE(Callbacks().empty()) << "registering replays nothing";
  EXPECT_EQ(driver.Status(hv::kPollIndex), 0);
  // The third read is 1, reported as 100 * 1 + 1. Had the earlier reads not counted it would
  // arrive as 1, and a replay would have put 99 and 100 before it.
  EXPECT_EQ(Callbacks(), CallbacksOf(9, {101})) << "the reads without a callback still counted";
}

TEST(PollIndex, ANullCallbackSwitchesReportsOff) {
  CardFiles card;
  card.Control(devicecases::ScriptControl({4, 99, 0}));
  Driver driver("cdecl");
  ASSERT_TRUE(driver.loaded());
  ASSERT_EQ(driver.Open(), 0);
  Callbacks().clear();
  EXPECT_EQ(driver.SetCallback(&RecordCallback, 1), 0);
  // Replaces the callback registered just above, so a call to that one would show up in the list
  // with data 1.
  EXPECT_EQ(driver.SetCallback(nullptr, 42), 0);
  EXPECT_EQ(driver.Status(hv::kPollIndex), 0);
  EXPECT_EQ(driver.Status(hv::kPollIndex), 0);
  EXPECT_TRUE(Callbacks().empty()) << "a null callback is never called";
  if (const std::optional<Counters> counters = driver.ReadCounters()) {
    EXPECT_EQ(counters->last, 99);
  }
  EXPECT_EQ(driver.SetCallback(&RecordCallback, 2), 0);
  EXPECT_EQ(driver.Status(hv::kPollIndex), 0);
  // The read of 99 happened while reports were off, yet the 0 after it still counts as a step to
  // the next hundred. Had that read been lost, the number would be 0.
  EXPECT_EQ(Callbacks(), CallbacksOf(2, {100}));
}

// Every Open counts afresh, a failing one too; the callback stays registered across Open and
// Close.
TEST(PollIndex, EveryOpenCountsAfreshAndTheCallbackStays) {
  CardFiles card;
  Driver driver("cdecl");
  ASSERT_TRUE(driver.loaded());
  Callbacks().clear();
  EXPECT_EQ(driver.SetCallback(&RecordCallback, 77), 0);

  // Each step from 99 to 0 adds a hundred: three of them bring the number to 300, and the last
  // value makes it 305.
  card.Control(devicecases::ScriptControl({99, 0, 99, 0, 99, 0, 5}));
  ASSERT_EQ(driver.Open(), 0);
  for (int n = 0; n < 7; ++n)
    EXPECT_EQ(driver.Status(hv::kPollIndex), 0);
  EXPECT_EQ(Callbacks(), CallbacksOf(77, {99, 100, 199, 200, 299, 300, 305}));

  card.Control(devicecases::ScriptControl({10}));  // the script starts again at the next Open
  // The last poll left last at 5 and hundreds at 3. If Open kept them, the 10 read next would be
  // no decrease and would be reported as 310.
  ASSERT_EQ(driver.Open(), 0);
  if (const std::optional<Counters> counters = driver.ReadCounters()) {
    EXPECT_EQ(counters->last, 0);
    EXPECT_EQ(counters->hundreds, 0);
  }
  Callbacks().clear();
  EXPECT_EQ(driver.Status(hv::kPollIndex), 0);
  EXPECT_EQ(Callbacks(), CallbacksOf(77, {10})) << "not 310";

  EXPECT_EQ(driver.Close(), 0);
  card.Control(devicecases::ScriptControl({99, 0, 7}));
  ASSERT_EQ(driver.Open(), 0);
  Callbacks().clear();
  // Two of the three scripted values are read, which leaves hundreds at 1, so the failing Open
  // below has something to clear.
  for (int n = 0; n < 2; ++n)
    EXPECT_EQ(driver.Status(hv::kPollIndex), 0);
  EXPECT_EQ(Callbacks(), CallbacksOf(77, {99, 100})) << "callback kept across Close and Open";

  card.Control(devicecases::kUnusableCardControl);
  EXPECT_EQ(driver.Open(), 122);
  if (const std::optional<Counters> counters = driver.ReadCounters()) {
    EXPECT_EQ(counters->last, 0) << "a failing Open clears the counters too";
    EXPECT_EQ(counters->hundreds, 0);
  }
}

TEST(RaiseIndex, UsesTheRegisteredCallbackWithoutAConnection) {
  CardFiles card;
  Driver driver("cdecl");
  ASSERT_TRUE(driver.loaded());
  Callbacks().clear();
  // With no callback registered this still answers 0. The value is not kept for later either: the
  // list checked below holds nothing but the 70000.
  EXPECT_EQ(driver.RaiseIndex(5), 0);
  EXPECT_EQ(driver.SetCallback(&RecordCallback, 3), 0);
  // Above 65,535 on purpose: a number raised this way arrives whole, whereas one rebuilt from
  // polls wraps at 16 bits.
  EXPECT_EQ(driver.RaiseIndex(70000), 0);
  EXPECT_EQ(Callbacks(), CallbacksOf(3, {70000}));
  EXPECT_EQ(card.Take(), Lines{});
}

// Without a connection (before any Open, after a failing Open, after Close, after a failing
// re-Open) each device operation returns 122, calls no entry point, loads and releases nothing,
// and changes nothing.
TEST(DeviceOperations, WithoutAConnectionFailAndCallNothing) {
  struct Row {
    const char* when;
    std::string control;
    int opens;   // Opens before the operations; the last with this control file
    bool close;  // Close after them
  };
  const Row rows[] = {
      {"before any Open", "", 0, false},
      {"after a failing Open", devicecases::kUnusableCardControl, 1, false},
      {"after Close", "", 1, true},
      {"after a re-Open that failed", devicecases::kUnusableCardControl, 2, false},
  };
  for (size_t i = 0; i < std::size(rows); ++i) {
    SCOPED_TRACE(RowName(i, rows[i].when));
    CardFiles card;
    Driver driver("cdecl");
    ASSERT_TRUE(driver.loaded());
    // With two Opens the first runs on the emptied control file and connects; the unusable status
    // is set just before the second, which then has a connection to lose.
    for (int n = 0; n < rows[i].opens; ++n) {
      if (n == rows[i].opens - 1)
        card.Control(rows[i].control);
      driver.Open();
    }
    if (rows[i].close)
      driver.Close();
    Callbacks().clear();
    EXPECT_EQ(driver.SetCallback(&RecordCallback, 1), 0);
    // Set after the Opens, because each Open clears the counters, and before the snapshot.
    const bool counted = driver.WriteCounters({12, 4});
    card.Take();
    const std::vector<unsigned char> before = driver.Snapshot();
    const size_t mark = driver.LoaderMark();

    EXPECT_EQ(driver.Speak("abc"), 122);
    // The empty text and a leading Ctrl-X are tried as well, since with a connection they take
    // different ways to the card: a lone closing 0 and an immediate 24. Neither may get past the
    // missing connection.
    EXPECT_EQ(driver.Speak(""), 122);
    EXPECT_EQ(driver.Speak("\x18"), 122);
    EXPECT_EQ(driver.Status(hv::kStop), 122);
    EXPECT_EQ(driver.Status(hv::kPause), 122);
    EXPECT_EQ(driver.Status(hv::kResume), 122);
    EXPECT_EQ(driver.Status(hv::kPollIndex), 122);

    EXPECT_EQ(card.Take(), Lines{});
    EXPECT_TRUE(Callbacks().empty());
    EXPECT_EQ(driver.Difference(before, driver.Snapshot()), "");
    if (counted) {
      const std::optional<Counters> counters = driver.ReadCounters();
      ASSERT_TRUE(counters);
      EXPECT_EQ(counters->last, 12);
      EXPECT_EQ(counters->hundreds, 4);
    }
    if (const auto calls = driver.LoaderCallsSince(mark)) {
      EXPECT_TRUE(calls->empty()) << "no library loaded or released: " << Show(*calls);
    }
  }
}

}  // namespace
}  // namespace devicelink
