// Counting and reporting of checks: one line per failure, naming the slot, and a final tally.
#pragma once

#include <array>
#include <cstdint>

#include "hostview/host_slots.h"

namespace slottest {

// The operation names by slot number, for failure lines.
const char* SlotName(int slot);

class CheckLog {
 public:
  // A quiet log counts without printing (used for the table-swap runs).
  explicit CheckLog(bool quiet) : quiet_(quiet) {}

  // One behaviour check of a slot. Prints "FAIL slot N Name: message" when it fails.
  bool Slot(int slot, bool ok, const char* format, ...) __attribute__((format(gnu_printf, 4, 5)));
  // The stack and register check made around every call; counted apart from behaviour checks.
  bool Stack(int slot, bool ok, const char* format, ...) __attribute__((format(gnu_printf, 4, 5)));
  // A check about the module rather than one slot. Prints "FAIL module: message".
  bool Module(bool ok, const char* format, ...) __attribute__((format(gnu_printf, 3, 4)));
  // A check about two slots at once. Prints "FAIL slots A NameA and B NameB: message".
  bool Pair(int first, int second, bool ok, const char* format, ...)
      __attribute__((format(gnu_printf, 5, 6)));

  void CountCall(int slot) { ++calls_[static_cast<size_t>(slot)]; }
  int Calls(int slot) const { return calls_[static_cast<size_t>(slot)]; }
  int BehaviourChecks(int slot) const { return behaviour_[static_cast<size_t>(slot)]; }

  int passed() const { return passed_; }
  int failed() const { return failed_; }
  int stackFailed() const { return stackFailed_; }  // failures of Stack among failed()

 private:
  bool Count(bool ok);

  bool quiet_;
  int passed_ = 0;
  int failed_ = 0;
  int stackFailed_ = 0;
  std::array<int, hostview::kSlotCount> calls_{};
  std::array<int, hostview::kSlotCount> behaviour_{};
};

}  // namespace slottest
