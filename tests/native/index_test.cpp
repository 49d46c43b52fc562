// Index markers read back: rebuilding the running number, and PollIndex reporting it.
#include <gtest/gtest.h>

#include <vector>

#include "control/index_rebuild.h"
#include "fake_card.h"
#include "fresh_driver.h"

namespace vz {
namespace {

std::vector<int32_t> gReported;
// Cleared and checked only by RebuildsTheRunningNumber; in the other tests it just grows.
std::vector<int32_t> gData;

int32_t VZ_CDECL Record(int32_t data, int32_t index) {
  gData.push_back(data);
  gReported.push_back(index);
  return 0;
}

// One poll takes one entry of reads, but reported may be shorter, since a byte above 99 produces
// no callback.
struct Sequence {
  std::vector<int32_t> reads;
  std::vector<int32_t> reported;
};

// The card gives back only 0 to 99, and the hundreds are counted here. In the second row 99 is
// reported as it is, the 0 after it adds a hundred and gives 100, the next 99 gives 199 and the
// next 0 gives 200.
TEST(PollIndex, RebuildsTheRunningNumber) {
  const Sequence rows[] = {
      {{5, 99, 0, 1}, {5, 99, 100, 101}},
      {{99, 0, 99, 0}, {99, 100, 199, 200}},
      {{3, 3}, {3, 3}},
      {{99, 0, 50, 30}, {99, 100, 150, 30}},  // a decrease not from 99 to 0 clears the hundreds
      {{99, 5}, {99, 5}},
      {{99, 200, 0}, {99, 100}},  // the byte above 99 changes nothing
      {{0x105}, {5}},             // only the low 8 bits count
      {{0}, {0}},
      {{255, 100, 0x1FF}, {}},
      {{-1, 0x163}, {99}},  // 0xFF is nothing; 0x163 is 99
      // A marker reported again keeps the hundreds, whatever they are.
      {{99, 0, 5, 5}, {99, 100, 105, 105}},
      {{99, 0, 0}, {99, 100, 100}},
      {{99, 0, 99, 99, 0}, {99, 100, 199, 199, 200}},
  };
  for (size_t i = 0; i < std::size(rows); ++i) {
    // A new driver for each row, so no hundreds carry over from the row before.
    testing::FreshDriver driver;
    testing::FakeCard card(*driver);
    ASSERT_EQ(card.Open(), 0);
    // The second Open makes the polls run over a connection that a re-Open has put in place.
    ASSERT_EQ(card.Open(), 0);
    card.script = rows[i].reads;
    gReported.clear();
    gData.clear();
    driver->SetIndexCallback(&Record, 77);
    for (size_t n = 0; n < rows[i].reads.size(); ++n)
      EXPECT_EQ(driver->PollIndex(), 0);
    EXPECT_EQ(gReported, rows[i].reported) << "row " << i;
    // Parentheses matter: they build as many copies of 77 as there are reports, where braces would
    // list two elements.
    EXPECT_EQ(gData, std::vector<int32_t>(rows[i].reported.size(), 77)) << "row " << i;
    EXPECT_EQ(card.calls.size(), rows[i].reads.size()) << "row " << i << ": one read per poll";
  }
}

TEST(PollIndex, WrapsAt16Bits) {
  testing::FreshDriver driver;
  testing::FakeCard card(*driver);
  ASSERT_EQ(card.Open(), 0);
  // Set after Open, which clears the counters. With 655 hundreds, 35 gives 65535, the largest
  // 16-bit value, and 36 gives 65536, which wraps to 0.
  driver->Counters = {0, 655};
  card.script = {35, 36};
  gReported.clear();
  driver->SetIndexCallback(&Record, 0);
  driver->PollIndex();
  driver->PollIndex();
  EXPECT_EQ(gReported, (std::vector<int32_t>{65535, 0}));
}

TEST(PollIndex, HundredsWrapAt16Bits) {
  control::IndexCounters counters{99, 0xFFFF};
  // Starts at 1 so that the expected 0 must have been written by AcceptMarker.
  uint16_t index = 1;
  ASSERT_TRUE(control::AcceptMarker(counters, 0, &index));
  EXPECT_EQ(counters.IndexHundreds, 0u);
  EXPECT_EQ(index, 0u);
}

TEST(PollIndex, CountsWithoutACallbackAndReplaysNothingLater) {
  testing::FreshDriver driver;
  testing::FakeCard card(*driver);
  ASSERT_EQ(card.Open(), 0);
  card.script = {99, 0, 1};
  // These two polls run without a callback yet still count: 99 and then 0 leave one hundred. The
  // later marker 1 is therefore reported as 101, and the missed 99 and 100 never arrive.
  driver->PollIndex();
  driver->PollIndex();
  EXPECT_EQ(driver->Counters.LastIndex, 0u);
  EXPECT_EQ(driver->Counters.IndexHundreds, 1u);
  gReported.clear();
  driver->SetIndexCallback(&Record, 0);
  driver->PollIndex();
  EXPECT_EQ(gReported, (std::vector<int32_t>{101}));
}

TEST(PollIndex, MarkersNumberedFromZeroComeBackAsTheyWereGiven) {
  testing::FreshDriver driver;
  testing::FakeCard card(*driver);
  ASSERT_EQ(card.Open(), 0);
  std::vector<int32_t> expected;
  for (int32_t n = 0; n < 1000; ++n) {
    // Marker 250, for example, is read as 50 and reported as 2 * 100 + 50. This works because no
    // marker is skipped, so each step from 99 to 0 is seen.
    card.script.push_back(n % 100);
    expected.push_back(n);
  }
  gReported.clear();
  driver->SetIndexCallback(&Record, 0);
  for (int32_t n = 0; n < 1000; ++n)
    driver->PollIndex();
  EXPECT_EQ(gReported, expected);
}

TEST(PollIndex, TheBaseReadsNothing) {
  testing::FreshDriver driver;
  testing::FakeCard card(*driver);
  ASSERT_EQ(card.Open(), 0);
  driver->Counters = {12, 3};
  // The qualified call runs the base's body, which must leave both the card and the counters
  // alone.
  EXPECT_EQ(driver->TTSDriver::PollIndex(), 0);
  EXPECT_TRUE(card.calls.empty());
  EXPECT_EQ(driver->Counters.LastIndex, 12u);
  EXPECT_EQ(driver->Counters.IndexHundreds, 3u);
}

TEST(IndexCommand, NeitherReadsNorChangesTheCounters) {
  testing::FreshDriver driver;
  driver->Counters = {12, 3};
  // 99 differs from the stored 12, so an IndexCommand that recorded what it sends would be
  // noticed.
  driver->IndexCommand(99);
  EXPECT_EQ(driver->Counters.LastIndex, 12u);
  EXPECT_EQ(driver->Counters.IndexHundreds, 3u);
}

}  // namespace
}  // namespace vz
