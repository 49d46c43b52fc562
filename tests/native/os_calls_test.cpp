// The driver's calls into the system, through the fake's table: a load that fails, an entry point
// missing, a card that reports itself unusable, and every release, in the order the driver makes
// them among its calls into the card.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "fake_card.h"
#include "fresh_driver.h"

namespace vz {
namespace {

using testing::FakeCard;
using testing::kEntryNames;
using Log = std::vector<testing::CardCall>;
namespace fake = testing::fake;

// What one load bound in full shows: the load, the seven lookups in order, the status check.
Log Bound(int32_t load, int32_t status = 1) {
  Log log = {fake::LoadCardLibrary(load)};
  for (const char* name : kEntryNames)
    log.push_back(fake::FindEntry(load, name));
  log.push_back(fake::CheckVxdStatus(status));
  return log;
}

// The six initialisation bytes a successful Open writes.
Log Initialisation() {
  Log log;
  for (int32_t value : {0x01, 0x40, 0x01, 0x36, 0x42, 0x00})
    log.push_back(fake::WriteByte(value));
  return log;
}

Log Join(std::initializer_list<Log> parts) {
  Log all;
  for (const Log& part : parts)
    all.insert(all.end(), part.begin(), part.end());
  return all;
}

class OsCallsTest : public ::testing::Test {
 protected:
  // The object's bytes with the index counters (which every Open clears) left out.
  std::vector<unsigned char> BytesButCounters() {
    std::vector<unsigned char> bytes(driver.bytes(), driver.bytes() + driver.size());
    const size_t at = static_cast<size_t>(
        reinterpret_cast<const unsigned char*>(&driver->Counters) - driver.bytes());
    std::memset(bytes.data() + at, 0, sizeof driver->Counters);
    return bytes;
  }

  testing::FreshDriver driver;
  FakeCard card{*driver};
};

TEST_F(OsCallsTest, AFailingLoadFailsOpenAndChangesNothingButTheCounters) {
  card.loadFails = true;
  driver->Counters = {42, 3};
  const std::vector<unsigned char> before = BytesButCounters();
  EXPECT_EQ(driver->Open(0, 0, 0, 0), 122);
  EXPECT_EQ(card.calls, Log{fake::LoadFailed()}) << "nothing looked up, nothing released";
  EXPECT_EQ(driver->Counters.LastIndex, 0);
  EXPECT_EQ(driver->Counters.IndexHundreds, 0);
  EXPECT_TRUE(BytesButCounters() == before) << "a failing Open changed the object";
  EXPECT_EQ(driver->Speak("a"), 122);
}

// Every entry point is looked up before any is tested; the library is then released, unasked.
TEST_F(OsCallsTest, AMissingEntryPointReleasesTheLoadWithoutAskingTheCard) {
  for (size_t i = 0; i < std::size(kEntryNames); ++i) {
    SCOPED_TRACE(std::string("row ") + std::to_string(i) + ": " + kEntryNames[i]);
    card.Reset();
    card.missingEntry = kEntryNames[i];
    const std::vector<unsigned char> before = BytesButCounters();
    EXPECT_EQ(driver->Open(0, 0, 0, 0), 122);
    Log expected = Bound(1);
    expected.back() = fake::ReleaseLibrary(1);  // no status check
    EXPECT_EQ(card.calls, expected);
    EXPECT_TRUE(BytesButCounters() == before) << "a failing Open changed the object";
    EXPECT_EQ(driver->Connection.library, nullptr);
  }
}

TEST_F(OsCallsTest, AnUnusableCardIsReleasedOnce) {
  card.status = 0;
  EXPECT_EQ(driver->Open(0, 0, 0, 0), 122);
  EXPECT_EQ(card.calls, Join({Bound(1, 0), {fake::ReleaseLibrary(1)}}));
  EXPECT_EQ(driver->Connection.library, nullptr);
}

// A re-Open binds the new load before it lets the old one go, so the library never leaves; one
// Close releases the one load left, a second Close nothing.
TEST_F(OsCallsTest, ReOpenSwapsTheLoadsAndCloseReleasesTheLastOnce) {
  ASSERT_EQ(driver->Open(0, 0, 0, 0), 0);
  EXPECT_EQ(card.calls, Join({Bound(1), Initialisation()}));
  card.calls.clear();
  ASSERT_EQ(driver->Open(0, 0, 0, 0), 0);
  EXPECT_EQ(card.calls, Join({Bound(2), {fake::ReleaseLibrary(1)}, Initialisation()}));
  card.calls.clear();
  EXPECT_EQ(driver->Close(), 0);
  EXPECT_EQ(driver->Close(), 0);
  EXPECT_EQ(card.calls, Log{fake::ReleaseLibrary(2)});
  EXPECT_EQ(driver->Speak("a"), 122);
}

struct FailingReOpen {
  const char* what;
  bool loadFails;
  const char* missingEntry;
  int32_t status;
  Log log;  // after the first Open's
};

TEST_F(OsCallsTest, AFailingReOpenReleasesBothLoads) {
  Log unbound = Bound(2);
  unbound.back() = fake::ReleaseLibrary(2);
  const FailingReOpen rows[] = {
      {"no library", true, "", 1, {fake::LoadFailed(), fake::ReleaseLibrary(1)}},
      {"an entry point missing", false, "KORVU_PauseSpeech", 1,
       Join({unbound, {fake::ReleaseLibrary(1)}})},
      {"the card unusable", false, "", 0,
       Join({Bound(2, 0), {fake::ReleaseLibrary(2), fake::ReleaseLibrary(1)}})},
  };
  for (size_t i = 0; i < std::size(rows); ++i) {
    SCOPED_TRACE(std::string("row ") + std::to_string(i) + ": " + rows[i].what);
    card.Reset();
    ASSERT_EQ(driver->Open(0, 0, 0, 0), 0);
    card.calls.clear();
    card.loadFails = rows[i].loadFails;
    card.missingEntry = rows[i].missingEntry;
    card.status = rows[i].status;
    EXPECT_EQ(driver->Open(0, 0, 0, 0), 122);
    EXPECT_EQ(card.calls, rows[i].log);
    EXPECT_EQ(driver->Connection.library, nullptr);
    card.calls.clear();
    EXPECT_EQ(driver->Close(), 0);
    EXPECT_EQ(card.calls, Log{}) << "nothing left to release";
  }
}

TEST_F(OsCallsTest, TheHostsDestructorSlotReleasesTheConnection) {
  ASSERT_EQ(card.Open(), 0);
  EXPECT_EQ(driver->DestroyForHost(1), &*driver);
  EXPECT_EQ(card.calls, Log{fake::ReleaseLibrary(1)});
}

// The object's destruction at unload releases a connection still open, unless the process is
// ending: then the library is only forgotten.
TEST(OsCallsAtUnload, ReleaseTheConnectionUnlessTheProcessEnds) {
  struct Row {
    bool terminating;
    Log log;
  };
  const Row rows[] = {{false, {fake::ReleaseLibrary(1)}}, {true, {}}};
  for (size_t i = 0; i < std::size(rows); ++i) {
    SCOPED_TRACE("row " + std::to_string(i));
    FakeCard card;  // outlives the driver, whose destruction it watches
    {
      testing::FreshDriver driver;
      driver->Os = &FakeCard::kCalls;
      ASSERT_EQ(driver->Open(0, 0, 0, 0), 0);
      card.calls.clear();
      driver->ProcessTerminating = rows[i].terminating;
    }
    EXPECT_EQ(card.calls, rows[i].log);
  }
}

TEST(OsCallsTable, AFreshObjectUsesTheSystemsOwnCalls) {
  testing::FreshDriver driver;
  EXPECT_EQ(driver->Os, &platform::kSystemCalls);
}

}  // namespace
}  // namespace vz
