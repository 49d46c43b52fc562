// How well the slot checks tell the slots apart, measured on the driver itself.
//
//   slot_swaps.exe <path of a staged vazaver.jls>
//
// For every two slots that take the same argument words, the program loads the driver afresh,
// points the object at a copy of its table with the two entries exchanged (as a driver with the
// two declarations in the wrong order would be), and runs the whole slot suite quietly. Each
// exchange must make some check fail, except within the groups below: slots that take the same
// arguments and give the same observable result in every state a run without a card reaches. An
// exchange inside a group must pass, so the list stays exact as the driver and the checks change.
//
// A few exchanges of slots with different argument counts, all of whose functions ignore their
// arguments, must be caught by the stack check itself.
//
// Two GoogleTest tests report one failure per unexpected outcome; the program prints one line per
// exchange inside a group and the tallies. It exits 0 only when every outcome is as stated, 2 when
// the run cannot be set up (the unexchanged table must pass the suite first). GoogleTest's own
// options may follow the path.
#include <gtest/gtest.h>
#include <windows.h>

#include <array>
#include <cstdio>
#include <string>

#include "hostview/host_slots.h"
#include "module_checks.h"
#include "slot_suite.h"
#include "winkit/checks.h"
#include "winkit/slot_call.h"

namespace {

namespace hv = hostview;
using hv::SlotName;

std::string g_path;  // the full path of the staged driver
slottest::SettingsFiles g_files;

// Slots that nothing a card-less run can do tells apart, with the reason.
struct AlikeGroup {
  const char* reason;
  std::array<int, 5> slots;  // -1 past the last
};
constexpr AlikeGroup kAlikeGroups[] = {
    {"no arguments and 0 in every reachable state: the lower bounds are 0 from load on and "
     "SetRanges sets 0 again, the zero word is constant, and Close without a connection or heap "
     "block does nothing and returns 0 (a 16-bit 0 in AX, a 32-bit one in EAX)",
     {hv::kGetMinSpeed, hv::kGetMinPitch, hv::kGetMinVolume, hv::kGetZeroWord, hv::kClose}},
    {"no arguments, 32-bit, and the same bound: 0 from load, 9 after every SetRanges, written by "
     "nothing else",
     {hv::kGetMaxSpeed, hv::kGetMaxVolume, -1, -1, -1}},
    {"no arguments and the constant 1, reading nothing",
     {hv::kAlwaysOne, hv::kQueryOptionA, hv::kQueryOptionB, -1, -1}},
    {"one 32-bit argument stored in a field that nothing reads, no result",
     {hv::kSetOptionA, hv::kSetOptionB, -1, -1, -1}},
    {"no arguments; without a device connection each calls nothing, changes nothing and returns "
     "122",
     {hv::kStop, hv::kPause, hv::kResume, hv::kPollIndex, -1}},
};

int GroupOf(int slot) {
  for (size_t g = 0; g < std::size(kAlikeGroups); ++g) {
    for (const int member : kAlikeGroups[g].slots) {
      if (member == slot)
        return static_cast<int>(g);
    }
  }
  return -1;
}

// Exchanges of different argument counts whose functions ignore every argument, so that the calls
// are harmless and only the stack shows the difference.
struct ShapeSwap {
  hv::Slot first;
  hv::Slot second;
};
constexpr ShapeSwap kShapeSwaps[] = {
    {hv::kIgnoreThree, hv::kAlwaysOne},          // three words against none
    {hv::kFixedCode, hv::kGetInterfaceVersion},  // one word against none
    {hv::kBlankCommand, hv::kBlankText},         // one word against none, both empty texts
    {hv::kIgnoreOne, hv::kIgnoreThree},          // one word against three
};

struct Outcome {
  bool loaded = false;
  int failed = 0;
  int stackFailed = 0;
};

// Runs the suite on a fresh driver whose table has entries a and b exchanged.
Outcome RunExchanged(const std::string& path, const slottest::SettingsFiles& files, int a, int b,
                     winkit::CheckLog& setupLog) {
  Outcome outcome;
  slottest::LoadedDriver driver;
  if (!slottest::LoadDriver(path, setupLog, &driver))
    return outcome;
  outcome.loaded = true;
  void** const vptr = reinterpret_cast<void**>(driver.object);
  void* const original = *vptr;
  std::array<void*, hv::kSlotCount> table;
  const auto* entries = static_cast<void* const*>(original);
  for (size_t i = 0; i < table.size(); ++i)
    table[i] = entries[i];
  std::swap(table[static_cast<size_t>(a)], table[static_cast<size_t>(b)]);
  *vptr = table.data();

  winkit::CheckLog quiet(winkit::CheckLog::Mode::kQuiet);
  slottest::RunSlotSuite(driver, files, quiet);
  outcome.failed = quiet.failed();
  outcome.stackFailed = quiet.stackFailed();

  *vptr = original;
  slottest::UnloadDriver(&driver, setupLog);
  return outcome;
}

// Every exchange of two same-argument entries is caught, unless both are in one alike group, where
// it must pass; none of them trips the stack check.
TEST(SlotSwaps, EveryExchangeOfSameArgumentSlotsIsCaughtOutsideTheAlikeGroups) {
  winkit::CheckLog log;
  int exchanges = 0;
  int alike = 0;
  for (int a = 0; a < hv::kSlotCount; ++a) {
    for (int b = a + 1; b < hv::kSlotCount; ++b) {
      if (!winkit::SameArguments(a, b))
        continue;
      ++exchanges;
      const Outcome outcome = RunExchanged(g_path, g_files, a, b, log);
      if (!outcome.loaded)
        continue;
      const int group = GroupOf(a);
      const bool listed = group >= 0 && group == GroupOf(b);
      if (listed) {
        ++alike;
        log.Pair(a, b, outcome.failed == 0,
                 "listed as alike, yet the exchange fails %d checks: the list is out of date",
                 outcome.failed);
        std::printf("alike: slots %d %s and %d %s\n", a, SlotName(a), b, SlotName(b));
      } else {
        log.Pair(a, b, outcome.failed > 0, "exchanged, and no check noticed");
      }
      log.Pair(a, b, outcome.stackFailed == 0, "same argument words, yet %d stack checks failed",
               outcome.stackFailed);
    }
  }
  std::printf("%d exchanges of same-argument slots, %d of them inside the alike groups\n",
              exchanges, alike);
  log.PrintTally("exchanges");
}

// Exchanges of slots with different argument counts, all of whose functions ignore their
// arguments, are caught by the stack check itself.
TEST(SlotSwaps, ExchangesOfOtherArgumentCountsFailTheStackCheck) {
  winkit::CheckLog log;
  for (size_t row = 0; row < std::size(kShapeSwaps); ++row) {
    const ShapeSwap& swap = kShapeSwaps[row];
    if (!log.Module(!winkit::SameArguments(swap.first, swap.second),
                    "row %zu: the two slots take the same arguments", row))
      continue;
    const Outcome outcome = RunExchanged(g_path, g_files, swap.first, swap.second, log);
    if (outcome.loaded) {
      log.Pair(swap.first, swap.second, outcome.stackFailed > 0,
               "row %zu: argument counts differ, yet no stack check failed", row);
    }
  }
  log.PrintTally("argument counts");
}

}  // namespace

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  if (argc != 2) {
    std::printf("usage: slot_swaps <path of vazaver.jls> [GoogleTest options]\n");
    return 2;
  }
  g_path = slottest::FullPath(argv[1]);
  if (g_path.empty() || !slottest::WriteSettingsFiles(&g_files))
    return 2;

  // The unexchanged table passes, or nothing the tests find means anything.
  {
    winkit::CheckLog log;
    slottest::LoadedDriver driver;
    if (!slottest::LoadDriver(g_path, log, &driver)) {
      slottest::RemoveSettingsFiles(g_files);
      return 2;
    }
    winkit::CheckLog quiet(winkit::CheckLog::Mode::kQuiet);
    slottest::RunSlotSuite(driver, g_files, quiet);
    slottest::UnloadDriver(&driver, log);
    log.PrintTally("the table as it is, loading");
    if (quiet.failed() != 0 || log.failed() != 0) {
      std::printf(
          "test error: the slot suite fails %d checks on the driver as it is; run "
          "slot_test\n",
          quiet.failed() + log.failed());
      slottest::RemoveSettingsFiles(g_files);
      return 2;
    }
  }

  const int status = RUN_ALL_TESTS();
  slottest::RemoveSettingsFiles(g_files);
  return status;
}
