// The driver object after load, its getters, the name getters' shared buffer, constants, options
// and the callback operations.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "fresh_driver.h"

namespace vz {
namespace {

TEST(FreshLoad, EveryGetterReportsZeroOrEmpty) {
  testing::FreshDriver driver;
  TTSDriver& d = *driver;
  // Constructing the driver has to publish it in TheDriver; the comparison goes through the
  // TTSDriver base, so it also holds for the base address.
  EXPECT_EQ(TheDriver, &d);
  const uint32_t wide[] = {d.GetSpeed(),
                           d.GetVolume(),
                           d.GetMaxSpeed(),
                           d.GetMinSpeed(),
                           d.GetMaxVolume(),
                           d.GetMinVolume(),
                           d.GetSpeedIncrease(),
                           d.GetVolumeIncrease(),
                           d.GetMinWordsInClause(),
                           d.GetMaxWordsInClause(),
                           d.GetMaxIndexDiff()};
  for (size_t i = 0; i < std::size(wide); ++i)
    EXPECT_EQ(wide[i], 0u) << "32-bit getter " << i;
  // List initialisation forbids narrowing, so these getters must return a 16-bit type as well as
  // zero; a getter widened to 32 bits would not fit this array.
  const uint16_t narrow[] = {
      d.GetPitch(),           d.GetPunctuation(),        d.GetUpperCasePitchIncrement(),
      d.GetMaxPitch(),        d.GetMinPitch(),           d.GetPitchIncrease(),
      d.GetWordsForceSpeak(), d.GetWordsAverageLength(), d.GetWordsCapacity(),
      d.GetZeroWord()};
  for (size_t i = 0; i < std::size(narrow); ++i)
    EXPECT_EQ(narrow[i], 0u) << "16-bit getter " << i;
  // EXPECT_EQ on character pointers compares addresses, EXPECT_STREQ the text. This line therefore
  // checks where the name is placed, the next ones what it says.
  EXPECT_EQ(d.GetVoiceName(), SharedText);
  EXPECT_STREQ(d.GetVoiceName(), "");
  EXPECT_STREQ(d.GetLanguage(), "");
  EXPECT_STREQ(d.GetSynthName(), "");
  EXPECT_EQ(d.IndexCallback, nullptr);
  EXPECT_EQ(d.IndexCallbackData, 0);
  // The storage was zeroed beforehand, so these two ones can only come from the driver's
  // construction.
  EXPECT_EQ(d.OptionA, 1);
  EXPECT_EQ(d.OptionB, 1);
  EXPECT_EQ(d.LanguageCount, 0);
}

TEST(Getters, ReportTheirFieldInTheirWidth) {
  testing::FreshDriver driver;
  TTSDriver& d = *driver;
  d.Pitch = 0x12345u;  // reported without its high bits
  d.SpeedIncrease = 0xFFFF;
  // The top bit is set on purpose: widened as a signed value, 0x8001 would come back as
  // 0xFFFF8001.
  d.VolumeIncrease = 0x8001;
  d.PitchIncrease = 0xFFFE;
  d.WordsCapacity = 0xABCD;
  EXPECT_EQ(d.GetPitch(), 0x2345u);
  EXPECT_EQ(d.GetSpeedIncrease(), 0xFFFFu);  // widened without sign
  EXPECT_EQ(d.GetVolumeIncrease(), 0x8001u);
  EXPECT_EQ(d.GetPitchIncrease(), 0xFFFEu);
  EXPECT_EQ(d.GetWordsCapacity(), 0xABCDu);
}

TEST(NameGetters, ShareOneBuffer) {
  testing::FreshDriver driver;
  std::strcpy(driver->VoiceName, "Paul");
  std::strcpy(driver->Language, "English");
  std::strcpy(driver->SynthName, "Korvu");
  // The returned pointer is good only until the next name getter runs, whichever name that asks
  // for. Here voice first reads "Paul", then "English" after GetLanguage and "Korvu" after
  // GetSynthName, though the pointer never changes. A caller that needs two names has to copy the
  // first.
  const char* voice = driver->GetVoiceName();
  EXPECT_STREQ(voice, "Paul");
  const char* language = driver->GetLanguage();
  EXPECT_EQ(voice, language);
  EXPECT_STREQ(voice, "English");
  EXPECT_EQ(driver->GetSynthName(), SharedText);
  EXPECT_STREQ(voice, "Korvu");
}

TEST(Constants, AnswerTheSameWhateverTheArgument) {
  testing::FreshDriver driver;
  // Zero, the answer 119 itself, the sign bit alone and all bits set. A FixedCode that merely
  // echoed its argument would pass the 119 row and fail the others.
  const uint32_t arguments[] = {0, 1, 119, 0x80000000u, 0xFFFFFFFFu};
  for (size_t i = 0; i < std::size(arguments); ++i) {
    EXPECT_EQ(driver->FixedCode(arguments[i]), 119) << "row " << i;
    EXPECT_EQ(driver->IgnoreOne(arguments[i]), 0) << "row " << i;
    const char* blank = driver->BlankCommand(arguments[i]);
    ASSERT_NE(blank, nullptr) << "row " << i;
    EXPECT_STREQ(blank, "") << "row " << i;
    EXPECT_EQ(blank, EmptyText) << "row " << i;
  }
  EXPECT_EQ(driver->AlwaysOne(), 1);
  EXPECT_EQ(driver->GetZeroWord(), 0u);
  EXPECT_EQ(driver->GetInterfaceVersion(), 0x03000000u);
  ASSERT_NE(driver->BlankText(), nullptr);
  EXPECT_STREQ(driver->BlankText(), "");
  // Two calls must give the same address, not just equal text.
  EXPECT_EQ(driver->BlankText(), driver->BlankText());
}

TEST(Constants, BaseBlankCommandIsNullOnlyInTheBase) {
  testing::FreshDriver driver;
  // The qualified name bypasses virtual dispatch and runs the base's own body on a KorvuDriver;
  // the unqualified call below reaches the derived one.
  EXPECT_EQ(driver->TTSDriver::BlankCommand(7), nullptr);
  EXPECT_EQ(driver->BlankCommand(7), EmptyText);
}

TEST(Options, AreStoredButNeverAnswered) {
  testing::FreshDriver driver;
  // Both fields start at 1, which is also what the queries answer. Only values other than 1 can
  // show that the queries do not read the fields back.
  driver->SetOptionA(0);
  driver->SetOptionB(-5);
  EXPECT_EQ(driver->OptionA, 0);
  EXPECT_EQ(driver->OptionB, -5);
  EXPECT_EQ(driver->QueryOptionA(), 1);
  EXPECT_EQ(driver->QueryOptionB(), 1);
}

struct CallbackLog {
  int calls = 0;
  int32_t data = 0;
  int32_t index = 0;
};
// Global because the callback is a plain function that receives two integers and no pointer to a
// log. It outlives each test, so a test that reads it resets it first.
CallbackLog gLog;

int32_t VZ_CDECL RecordingCallback(int32_t data, int32_t index) {
  ++gLog.calls;
  gLog.data = data;
  gLog.index = index;
  // Differs from the 0 that RaiseIndex gives when no callback is set, so a passed-on result can be
  // told from a default one.
  return 7;
}

TEST(Callback, RaiseIndexHandsTheValueThroughAndReturnsTheResult) {
  testing::FreshDriver driver;
  gLog = {};
  EXPECT_EQ(driver->RaiseIndex(5), 0);  // no callback yet
  EXPECT_EQ(gLog.calls, 0);
  EXPECT_EQ(driver->SetIndexCallback(&RecordingCallback, 1234), 0);
  // The set sign bit makes this a negative int32_t; cut to 16 bits it would arrive as 5.
  EXPECT_EQ(driver->RaiseIndex(static_cast<int32_t>(0x80000005u)), 7);
  EXPECT_EQ(gLog.calls, 1);
  EXPECT_EQ(gLog.data, 1234);
  EXPECT_EQ(gLog.index, static_cast<int32_t>(0x80000005u));  // all 32 bits, unchanged
}

TEST(Callback, ANullCallbackSwitchesReportsOffButKeepsTheValue) {
  testing::FreshDriver driver;
  gLog = {};
  // A working callback is installed first, so the null below has something to replace and a stale
  // pointer would show up as a logged call.
  driver->SetIndexCallback(&RecordingCallback, 1);
  EXPECT_EQ(driver->SetIndexCallback(nullptr, 42), 0);
  EXPECT_EQ(driver->IndexCallbackData, 42);
  EXPECT_EQ(driver->RaiseIndex(9), 0);
  EXPECT_EQ(gLog.calls, 0);
}

TEST(Close, ReleasesHeapBlocksOnlyWhereTheyAre) {
  testing::FreshDriver driver;
  // Close takes over this block, and it must be one that malloc returned. Close also has to null
  // the pointer, or the second Close below would release the same block twice.
  driver->Voices[3].HeapBlock = std::malloc(16);  // a leak sanitizer would see it kept
  driver->Voices[3].InUse = 1;
  EXPECT_EQ(driver->Close(), 0);
  EXPECT_EQ(driver->Voices[3].HeapBlock, nullptr);
  EXPECT_EQ(driver->Voices[3].InUse, 1);  // nothing else changes
  EXPECT_EQ(driver->Close(), 0);
}

TEST(DestroyForHost, ClosesAndHandsBackTheObject) {
  testing::FreshDriver driver;
  driver->Voices[0].HeapBlock = std::malloc(8);
  // The storage belongs to FreshDriver, whose destructor still runs the driver's destructor at the
  // end of the test. This call may therefore release what the driver holds, but must neither free
  // the object nor end its lifetime.
  EXPECT_EQ(driver->DestroyForHost(1), &*driver);
  EXPECT_EQ(driver->Voices[0].HeapBlock, nullptr);
  EXPECT_EQ(driver->GetInterfaceVersion(), 0x03000000u);  // still usable
}

}  // namespace
}  // namespace vz
