// The driver as the host meets it, under Wine and without a card.
//
//   slot_test.exe <path of a staged vazaver.jls>
//
// Checks the module from its file and loaded, then loads it afresh and calls every one of the 58
// slots of its operation table by position, through function types of the host's own, with the
// stack pointer and the callee-saved registers checked around each call. Prints one line per failed
// check and a final tally; exits 0 only when nothing failed, 2 when the run cannot be set up.
#include <windows.h>

#include <cstdio>
#include <string>

#include "check_log.h"
#include "module_checks.h"
#include "slot_suite.h"

namespace {

constexpr char kCardLibrary[] = "korvudll.dll";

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

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::printf("usage: slot_test <path of vazaver.jls>\n");
    return 2;
  }
  const std::string path = slottest::FullPath(argv[1]);
  if (path.empty() || GetFileAttributesA(path.c_str()) == INVALID_FILE_ATTRIBUTES) {
    std::printf("test error: no driver at %s\n", argv[1]);
    return 2;
  }
  const std::string card = FindCardLibrary(path);
  if (!card.empty()) {
    std::printf("test error: a card library lies at %s; this run needs none\n", card.c_str());
    return 2;
  }

  slottest::CheckLog log(false);
  slottest::CheckModule(path, log);

  slottest::SettingsFiles files;
  if (!slottest::WriteSettingsFiles(&files))
    return 2;
  slottest::LoadedDriver driver;
  if (slottest::LoadDriver(path, log, &driver)) {
    slottest::RunSlotSuite(driver, files, log);
    slottest::UnloadDriver(&driver, log);
    // Every slot was called by position and its behaviour checked.
    for (int slot = 0; slot < hostview::kSlotCount; ++slot) {
      log.Module(log.Calls(slot) > 0 && log.BehaviourChecks(slot) > 0,
                 "slot %d %s: %d calls and %d behaviour checks, expected some of each", slot,
                 slottest::SlotName(slot), log.Calls(slot), log.BehaviourChecks(slot));
    }
  }
  slottest::RemoveSettingsFiles(files);

  std::printf("%d passed, %d failed\n", log.passed(), log.failed());
  return log.failed() == 0 ? 0 : 1;
}
