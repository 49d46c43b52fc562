// The device connection of the staged driver against the simulated card: a working Open, every
// way Open fails, re-Open, Close and unload, each seen in the card's own record.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include "staged_driver.h"

namespace devicetest {
namespace {

using devicecases::FirstOpenCalls;
using devicecases::OpenCalls;

// Settings read before Open are replaced by the defaults.
TEST(Open, WithAWorkingCardSendsTheInitialisationAndSetsTheDefaults) {
  CardFiles card;
  StagedDriver driver(StagedDriverPath("cdecl"));
  ASSERT_TRUE(driver.loaded());
  EXPECT_EQ(driver.LoadSettings(card.Write("odd.ini", devicecases::kOddSettings)), 0);
  ASSERT_EQ(driver.Text(hv::kGetVoiceName), "Odd") << "the settings file was not read";
  EXPECT_EQ(card.Take(), Lines{}) << "nothing before Open";

  EXPECT_EQ(driver.Open(), 0);
  EXPECT_EQ(card.Take(), FirstOpenCalls());
  EXPECT_NE(driver.DeviceLibrary(), nullptr);
  EXPECT_TRUE(IsLoaded(StagedCardPath("cdecl")));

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

struct FailingOpen {
  std::string variant;
  std::string control;
  Lines record;  // what the card sees of the failing Open
};

std::vector<FailingOpen> FailingOpens() {
  std::vector<FailingOpen> rows = {
      {"nocard", "", {}},
      {"cdecl", devicecases::kUnusableCardControl, {"load", "CheckVxdStatus 0", "unload"}},
  };
  // A library lacking any one entry point is released unasked: KORVU_CheckVxdStatus not called.
  for (const std::string& entry : devicecases::EntryPointNames())
    rows.push_back({"no-" + entry, "", {"load", "unload"}});
  return rows;
}

TEST(Open, FailsWith122AndChangesNothingButTheCounters) {
  const std::vector<FailingOpen> rows = FailingOpens();
  for (size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE("row " + std::to_string(i) + ": " + rows[i].variant);
    CardFiles card;
    card.Control(rows[i].control);
    StagedDriver driver(StagedDriverPath(rows[i].variant));
    ASSERT_TRUE(driver.loaded());
    EXPECT_EQ(driver.LoadSettings(card.Write("odd.ini", devicecases::kOddSettings)), 0);
    EXPECT_EQ(driver.Call<hv::SetIndexCallbackFn>(hv::kSetIndexCallback, &RecordCallback, 5), 0);
    driver.Counters() = {42, 3};
    const std::vector<unsigned char> before = driver.Snapshot();

    EXPECT_EQ(driver.Open(), 122);
    EXPECT_EQ(card.Take(), rows[i].record);
    EXPECT_EQ(driver.Counters().LastIndex, 0) << "Open clears the counters first";
    EXPECT_EQ(driver.Counters().IndexHundreds, 0);
    EXPECT_TRUE(driver.Snapshot() == before) << "a failing Open changed the driver";
    EXPECT_EQ(driver.DeviceLibrary(), nullptr);
    EXPECT_FALSE(IsLoaded(StagedCardPath(rows[i].variant))) << "the library was not released";

    // No connection: the device operations call nothing and change nothing.
    gCallbacks.clear();
    EXPECT_EQ(driver.Speak("abc"), 122);
    EXPECT_EQ(driver.Status(hv::kStop), 122);
    EXPECT_EQ(driver.Status(hv::kPause), 122);
    EXPECT_EQ(driver.Status(hv::kResume), 122);
    EXPECT_EQ(driver.Status(hv::kPollIndex), 122);
    EXPECT_EQ(driver.Close(), 0);
    EXPECT_EQ(card.Take(), Lines{});
    EXPECT_TRUE(gCallbacks.empty());
    EXPECT_TRUE(driver.Snapshot() == before);
  }
}

TEST(ReOpen, KeepsTheLibraryLoadedAndHoldsItOnce) {
  CardFiles card;
  StagedDriver driver(StagedDriverPath("cdecl"));
  ASSERT_TRUE(driver.loaded());
  ASSERT_EQ(driver.Open(), 0);
  EXPECT_EQ(card.Take(), FirstOpenCalls());

  // The new load is bound before the old one is dropped: the library never goes away, so the
  // card sees no unload and no second load, only the checks and the initialisation again.
  EXPECT_EQ(driver.Open(), 0);
  EXPECT_EQ(card.Take(), OpenCalls());
  EXPECT_EQ(driver.Speak("a"), 0);
  EXPECT_EQ(card.Take(), devicecases::Writes({0x61, 0}));

  // Held exactly once: one Close lets it go.
  EXPECT_EQ(driver.Close(), 0);
  EXPECT_EQ(card.Take(), Lines{"unload"});
  EXPECT_FALSE(IsLoaded(StagedCardPath("cdecl")));
}

TEST(ReOpen, ThatFailsReleasesBothLoadsAndLeavesNoConnection) {
  CardFiles card;
  StagedDriver driver(StagedDriverPath("cdecl"));
  ASSERT_TRUE(driver.loaded());
  ASSERT_EQ(driver.Open(), 0);
  card.Take();
  card.Control(devicecases::kUnusableCardControl);  // read again at the next status check

  EXPECT_EQ(driver.Open(), 122);
  EXPECT_EQ(card.Take(), (Lines{"CheckVxdStatus 0", "unload"}));
  EXPECT_EQ(driver.DeviceLibrary(), nullptr);
  EXPECT_FALSE(IsLoaded(StagedCardPath("cdecl")));
  EXPECT_EQ(driver.Speak("abc"), 122);
  EXPECT_EQ(driver.Status(hv::kStop), 122);
  EXPECT_EQ(card.Take(), Lines{});

  card.Control("");
  EXPECT_EQ(driver.Open(), 0) << "a later Open works again";
  EXPECT_EQ(card.Take(), FirstOpenCalls());
}

// The test's own load of the card counts how many loads the driver gives back: if the driver
// released one too many, the card would go away before the test lets go of its own; if too few,
// it would stay after that.
TEST(Close, AndUnloadReleaseTheLibraryOnce) {
  struct Row {
    const char* what;
    int closes;  // Close calls before the driver is unloaded
  };
  const Row rows[] = {{"Close, Close again, unload", 2}, {"unload with the connection open", 0}};
  for (size_t i = 0; i < std::size(rows); ++i) {
    SCOPED_TRACE("row " + std::to_string(i) + ": " + rows[i].what);
    CardFiles card;
    void* probe = dlopen(StagedCardPath("cdecl").c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(probe, nullptr) << dlerror();
    EXPECT_EQ(card.Take(), Lines{"load"});
    {
      StagedDriver driver(StagedDriverPath("cdecl"));
      ASSERT_TRUE(driver.loaded());
      ASSERT_EQ(driver.Open(), 0);
      EXPECT_EQ(card.Take(), OpenCalls());
      for (int n = 0; n < rows[i].closes; ++n)
        EXPECT_EQ(driver.Close(), 0);
      driver.Unload();
    }
    EXPECT_EQ(card.Take(), Lines{}) << "the test's own load must be the one left";
    EXPECT_TRUE(IsLoaded(StagedCardPath("cdecl"))) << "the driver released more than its load";
    EXPECT_EQ(dlclose(probe), 0);
    EXPECT_EQ(card.Take(), Lines{"unload"});
    EXPECT_FALSE(IsLoaded(StagedCardPath("cdecl"))) << "the driver kept a load";
  }
}

TEST(Close, WithoutAConnectionReleasesNothing) {
  CardFiles card;
  StagedDriver driver(StagedDriverPath("cdecl"));
  ASSERT_TRUE(driver.loaded());
  EXPECT_EQ(driver.Close(), 0);
  EXPECT_EQ(card.Take(), Lines{});
}

TEST(Close, KeepsTheSettingsAndTheVoices) {
  CardFiles card;
  StagedDriver driver(StagedDriverPath("cdecl"));
  ASSERT_TRUE(driver.loaded());
  ASSERT_EQ(driver.Open(), 0);
  card.Take();
  EXPECT_EQ(driver.LoadSettings(card.Write("odd.ini", devicecases::kOddSettings)), 0);
  driver.Counters() = {50, 1};
  const std::vector<unsigned char> before = driver.ObjectBytes();
  EXPECT_EQ(driver.Close(), 0);
  EXPECT_EQ(card.Take(), Lines{"unload"});
  EXPECT_TRUE(driver.ObjectBytes() == before) << "Close changed a field";
  EXPECT_EQ(driver.DeviceLibrary(), nullptr) << "Close left a connection";
  EXPECT_EQ(driver.Counters().LastIndex, 50);
  EXPECT_EQ(driver.Counters().IndexHundreds, 1);
  EXPECT_EQ(driver.Voices(), devicecases::BuiltInVoiceNames());
  EXPECT_EQ(driver.Text(hv::kGetVoiceName), "Odd");
  EXPECT_EQ(driver.Call<hv::U32Fn>(hv::kGetSpeed), 7u);
  EXPECT_EQ(driver.Open(), 0) << "a following Open opens anew";
  EXPECT_EQ(card.Take(), FirstOpenCalls());
}

TEST(Unload, WithAnOpenConnectionAndNoOtherLoadUnloadsTheCard) {
  CardFiles card;
  {
    StagedDriver driver(StagedDriverPath("cdecl"));
    ASSERT_TRUE(driver.loaded());
    ASSERT_EQ(driver.Open(), 0);
    card.Take();
    driver.Unload();
  }
  EXPECT_EQ(card.Take(), Lines{"unload"});
  EXPECT_FALSE(IsLoaded(StagedCardPath("cdecl")));
}

}  // namespace
}  // namespace devicetest
