// The driver's calls into the system, through a table of the test's own: a load that fails, an
// entry point missing, a card that reports itself unusable, and every release counted, in the
// order the driver makes them.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "fresh_driver.h"

namespace vz {
namespace {

using Log = std::vector<std::string>;

// A system whose card library loads (or not), lacks the entry points it is told to, and writes
// down every call: "load 1", "find 1 KORVU_ReadByte", "release 1", and the card's own calls.
struct FakeSystem {
  bool loadFails = false;
  std::string missingEntry;  // FindEntry gives null for this name
  int32_t status = 1;        // what KORVU_CheckVxdStatus answers
  int loads = 0;
  Log log;

  static FakeSystem* current;
};
FakeSystem* FakeSystem::current = nullptr;

char gHandles[8];  // the loads' handles: load n is &gHandles[n]

std::string HandleName(platform::LibraryHandle library) {
  return std::to_string(reinterpret_cast<char*>(library) - gHandles);
}

int32_t WriteByte(int32_t value) {
  FakeSystem::current->log.push_back("WriteByte " + std::to_string(value));
  return 0;
}
int32_t CheckVxdStatus() {
  FakeSystem::current->log.push_back("CheckVxdStatus");
  return FakeSystem::current->status;
}
int32_t Other() {
  FakeSystem::current->log.push_back("another entry point");
  return 0;
}

platform::LibraryHandle Load() {
  FakeSystem& system = *FakeSystem::current;
  if (system.loadFails) {
    system.log.push_back("load failed");
    return nullptr;
  }
  ++system.loads;
  system.log.push_back("load " + std::to_string(system.loads));
  return reinterpret_cast<platform::LibraryHandle>(&gHandles[system.loads]);
}

platform::EntryAddress Find(platform::LibraryHandle library, const char* name) {
  FakeSystem& system = *FakeSystem::current;
  system.log.push_back("find " + HandleName(library) + " " + name);
  if (system.missingEntry == name)
    return nullptr;
  if (std::strcmp(name, "KORVU_WriteByte") == 0)
    return reinterpret_cast<platform::EntryAddress>(&WriteByte);
  if (std::strcmp(name, "KORVU_CheckVxdStatus") == 0)
    return reinterpret_cast<platform::EntryAddress>(&CheckVxdStatus);
  return reinterpret_cast<platform::EntryAddress>(&Other);
}

void Release(platform::LibraryHandle library) {
  FakeSystem::current->log.push_back("release " + HandleName(library));
}

void ModuleFileName(void*, char* buffer, uint32_t capacity) {
  FakeSystem::current->log.push_back("module file name");
  if (capacity > 0)
    buffer[0] = '\0';
}
void ReadProfile(const char*, platform::ProfileRead*, uint32_t) {
  FakeSystem::current->log.push_back("profile read");
}

const platform::OsCalls kFakeCalls = {&Load, &Find, &Release, &ModuleFileName, &ReadProfile};

const char* const kEntryNames[] = {
    "KORVU_WriteByte",      "KORVU_ReadByte",    "KORVU_WriteByteImmediate", "KORVU_ReadyCheck",
    "KORVU_CheckVxdStatus", "KORVU_PauseSpeech", "KORVU_ResumeSpeech"};

// What one load bound in full shows: the load, the seven lookups in order, the status check.
Log Bound(int load) {
  const std::string n = std::to_string(load);
  Log log = {"load " + n};
  for (const char* name : kEntryNames)
    log.push_back("find " + n + " " + name);
  log.push_back("CheckVxdStatus");
  return log;
}

// The six initialisation bytes a successful Open writes.
Log Initialisation() {
  Log log;
  for (int32_t value : {0x01, 0x40, 0x01, 0x36, 0x42, 0x00})
    log.push_back("WriteByte " + std::to_string(value));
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
  void SetUp() override {
    FakeSystem::current = &system;
    driver->Os = &kFakeCalls;
  }
  void TearDown() override {
    driver->Os = &platform::kSystemCalls;  // the destructor then has nothing left to release
    driver->Connection = {};
    FakeSystem::current = nullptr;
  }

  // The object's bytes with the index counters (which every Open clears) left out.
  std::vector<unsigned char> BytesButCounters() {
    std::vector<unsigned char> bytes(driver.bytes(), driver.bytes() + driver.size());
    const size_t at = static_cast<size_t>(
        reinterpret_cast<const unsigned char*>(&driver->Counters) - driver.bytes());
    std::memset(bytes.data() + at, 0, sizeof driver->Counters);
    return bytes;
  }

  FakeSystem system;
  testing::FreshDriver driver;
};

TEST_F(OsCallsTest, AFailingLoadFailsOpenAndChangesNothingButTheCounters) {
  system.loadFails = true;
  driver->Counters = {42, 3};
  const std::vector<unsigned char> before = BytesButCounters();
  EXPECT_EQ(driver->Open(0, 0, 0, 0), 122);
  EXPECT_EQ(system.log, Log{"load failed"}) << "nothing looked up, nothing released";
  EXPECT_EQ(driver->Counters.LastIndex, 0);
  EXPECT_EQ(driver->Counters.IndexHundreds, 0);
  EXPECT_TRUE(BytesButCounters() == before) << "a failing Open changed the object";
  EXPECT_EQ(driver->Speak("a"), 122);
}

// Every entry point is looked up before any is tested; the library is then released, unasked.
TEST_F(OsCallsTest, AMissingEntryPointReleasesTheLoadWithoutAskingTheCard) {
  for (size_t i = 0; i < std::size(kEntryNames); ++i) {
    SCOPED_TRACE(std::string("row ") + std::to_string(i) + ": " + kEntryNames[i]);
    system = FakeSystem{};
    system.missingEntry = kEntryNames[i];
    const std::vector<unsigned char> before = BytesButCounters();
    EXPECT_EQ(driver->Open(0, 0, 0, 0), 122);
    Log expected = Bound(1);
    expected.back() = "release 1";  // no status check
    EXPECT_EQ(system.log, expected);
    EXPECT_TRUE(BytesButCounters() == before) << "a failing Open changed the object";
    EXPECT_EQ(driver->Connection.library, nullptr);
  }
}

TEST_F(OsCallsTest, AnUnusableCardIsReleasedOnce) {
  system.status = 0;
  EXPECT_EQ(driver->Open(0, 0, 0, 0), 122);
  EXPECT_EQ(system.log, Join({Bound(1), {"release 1"}}));
  EXPECT_EQ(driver->Connection.library, nullptr);
}

// A re-Open binds the new load before it lets the old one go, so the library never leaves; one
// Close releases the one load left, a second Close nothing.
TEST_F(OsCallsTest, ReOpenSwapsTheLoadsAndCloseReleasesTheLastOnce) {
  ASSERT_EQ(driver->Open(0, 0, 0, 0), 0);
  EXPECT_EQ(system.log, Join({Bound(1), Initialisation()}));
  system.log.clear();
  ASSERT_EQ(driver->Open(0, 0, 0, 0), 0);
  EXPECT_EQ(system.log, Join({Bound(2), {"release 1"}, Initialisation()}));
  system.log.clear();
  EXPECT_EQ(driver->Close(), 0);
  EXPECT_EQ(driver->Close(), 0);
  EXPECT_EQ(system.log, Log{"release 2"});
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
  unbound.back() = "release 2";
  const FailingReOpen rows[] = {
      {"no library", true, "", 1, {"load failed", "release 1"}},
      {"an entry point missing", false, "KORVU_PauseSpeech", 1, Join({unbound, {"release 1"}})},
      {"the card unusable", false, "", 0, Join({Bound(2), {"release 2", "release 1"}})},
  };
  for (size_t i = 0; i < std::size(rows); ++i) {
    SCOPED_TRACE(std::string("row ") + std::to_string(i) + ": " + rows[i].what);
    system = FakeSystem{};
    ASSERT_EQ(driver->Open(0, 0, 0, 0), 0);
    system.log.clear();
    system.loadFails = rows[i].loadFails;
    system.missingEntry = rows[i].missingEntry;
    system.status = rows[i].status;
    EXPECT_EQ(driver->Open(0, 0, 0, 0), 122);
    EXPECT_EQ(system.log, rows[i].log);
    EXPECT_EQ(driver->Connection.library, nullptr);
    system.log.clear();
    EXPECT_EQ(driver->Close(), 0);
    EXPECT_EQ(system.log, Log{}) << "nothing left to release";
  }
}

TEST_F(OsCallsTest, TheHostsDestructorSlotReleasesTheConnection) {
  ASSERT_EQ(driver->Open(0, 0, 0, 0), 0);
  system.log.clear();
  EXPECT_EQ(driver->DestroyForHost(1), &*driver);
  EXPECT_EQ(system.log, Log{"release 1"});
}

// The object's destruction at unload releases a connection still open, unless the process is
// ending: then the library is only forgotten.
TEST(OsCallsAtUnload, ReleaseTheConnectionUnlessTheProcessEnds) {
  struct Row {
    bool terminating;
    Log log;
  };
  const Row rows[] = {{false, {"release 1"}}, {true, {}}};
  for (size_t i = 0; i < std::size(rows); ++i) {
    SCOPED_TRACE("row " + std::to_string(i));
    FakeSystem system;
    FakeSystem::current = &system;
    {
      testing::FreshDriver driver;
      driver->Os = &kFakeCalls;
      ASSERT_EQ(driver->Open(0, 0, 0, 0), 0);
      system.log.clear();
      driver->ProcessTerminating = rows[i].terminating;
    }
    EXPECT_EQ(system.log, rows[i].log);
    FakeSystem::current = nullptr;
  }
}

TEST(OsCallsTable, AFreshObjectUsesTheSystemsOwnCalls) {
  testing::FreshDriver driver;
  EXPECT_EQ(driver->Os, &platform::kSystemCalls);
}

}  // namespace
}  // namespace vz
