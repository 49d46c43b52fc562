// The driver as the host meets it, under Wine and without a card.
//
//   slot_test.exe <path of a staged vazaver.jls>
//
// Checks the module from its file and loaded, then loads it afresh and calls every one of the 58
// slots of its operation table by position, through function types of the host's own, with the
// stack pointer and the callee-saved registers checked around each call. Two GoogleTest tests, each
// reporting its failed checks and printing its tally; exits 0 only when nothing failed, 2 when the
// run cannot be set up. GoogleTest's own options may follow the path.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdio>
#include <string>

#include "hostview/host_slots.h"
#include "module_checks.h"
#include "slot_suite.h"
#include "winkit/checks.h"

namespace {

namespace hv = hostview;

constexpr char kCardLibrary[] = "korvudll.dll";

std::string g_path;  // the full path of the staged driver

// The folder part of a full file name, its final backslash included.
std::string FolderOf(const std::string& file) {
  const size_t end = file.find_last_of("\\/");
  return end == std::string::npos ? std::string() : file.substr(0, end + 1);
}

// The places the driver loads the card library from: beside itself, beside the program, the system
// folder. A card library in any of them would make this a different run. Returns the one found,
// or the empty text.
std::string FindCardLibrary(const std::string& driverPath) {
  char program[MAX_PATH] = "";
  char system[MAX_PATH] = "";
  GetModuleFileNameA(nullptr, program, sizeof program);
  GetSystemDirectoryA(system, sizeof system);
  const std::string folders[] = {FolderOf(driverPath), FolderOf(program),
                                 std::string(system) + "\\"};
  for (const std::string& folder : folders) {
    const std::string candidate = folder + kCardLibrary;
    if (GetFileAttributesA(candidate.c_str()) != INVALID_FILE_ATTRIBUTES)
      return candidate;
  }
  return std::string();
}

// The module from its file and loaded: exports, export table, imports, version resource.
TEST(Module, FileAndLoadedImage) {
  winkit::CheckLog log;
  slottest::CheckModule(g_path, log);
  log.PrintTally("module");
}

// Every slot by position through a sequence of states; every one called and its behaviour checked.
TEST(Slots, EverySlotByPosition) {
  winkit::CheckLog log;
  slottest::SettingsFiles files;
  ASSERT_TRUE(slottest::WriteSettingsFiles(&files));
  slottest::LoadedDriver driver;
  if (slottest::LoadDriver(g_path, log, &driver)) {
    slottest::RunSlotSuite(driver, files, log);
    slottest::UnloadDriver(&driver, log);
    for (int slot = 0; slot < hv::kSlotCount; ++slot) {
      log.Module(log.Calls(slot) > 0 && log.BehaviourChecks(slot) > 0,
                 "slot %d %s: %d calls and %d behaviour checks, expected some of each", slot,
                 hv::SlotName(slot), log.Calls(slot), log.BehaviourChecks(slot));
    }
  }
  slottest::RemoveSettingsFiles(files);
  log.PrintTally("slots");
}

}  // namespace

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  if (argc != 2) {
    std::printf("usage: slot_test <path of vazaver.jls> [GoogleTest options]\n");
    return 2;
  }
  g_path = slottest::FullPath(argv[1]);
  if (g_path.empty() || GetFileAttributesA(g_path.c_str()) == INVALID_FILE_ATTRIBUTES) {
    std::printf("test error: no driver at %s\n", argv[1]);
    return 2;
  }
  const std::string card = FindCardLibrary(g_path);
  if (!card.empty()) {
    std::printf("test error: a card library lies at %s; this run needs none\n", card.c_str());
    return 2;
  }
  return RUN_ALL_TESTS();
}
