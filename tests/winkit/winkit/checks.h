// Counting and reporting of checks for Windows test programs. A CheckLog counts every check it is
// handed and reports each failure as one line naming what failed: inside a GoogleTest test as a
// failure of that test, elsewhere (a child process, a plain program) as a "FAIL <scope>: <message>"
// line on standard output. A quiet log only counts, so that a suite can be run as a probe (the
// slot-exchange test runs the whole slot suite hundreds of times and asks only whether it failed).
#pragma once

#include <array>
#include <cstdarg>
#include <cstdint>

#include "hostview/host_slots.h"

namespace winkit {

class CheckLog {
 public:
  enum class Mode { kReport, kQuiet };
  explicit CheckLog(Mode mode = Mode::kReport) : quiet_(mode == Mode::kQuiet) {}

  // A check with its own scope ("share 2, round 17"; may be empty).
  bool Check(bool ok, const char* scope, const char* format, ...)
      __attribute__((format(gnu_printf, 4, 5)));
  bool CheckV(bool ok, const char* scope, const char* format, va_list args)
      __attribute__((format(gnu_printf, 4, 0)));
  // One behaviour check of a slot: "slot N Name: message".
  bool Slot(int slot, bool ok, const char* format, ...) __attribute__((format(gnu_printf, 4, 5)));
  // The stack and register check made around every call; counted apart from behaviour checks.
  bool Stack(int slot, bool ok, const char* format, ...) __attribute__((format(gnu_printf, 4, 5)));
  // That a slot with a result wrote it; counted apart from behaviour and stack checks.
  bool Result(int slot, bool ok, const char* format, ...) __attribute__((format(gnu_printf, 4, 5)));
  // A check about the module rather than one slot: "module: message".
  bool Module(bool ok, const char* format, ...) __attribute__((format(gnu_printf, 3, 4)));
  // A check about two slots at once: "slots A NameA and B NameB: message".
  bool Pair(int first, int second, bool ok, const char* format, ...)
      __attribute__((format(gnu_printf, 5, 6)));

  // Failures past this many are counted but not reported (none by default).
  void LimitReports(int reports) { reportLimit_ = reports; }

  void CountCall(int slot) { ++calls_[Index(slot)]; }
  int Calls(int slot) const { return calls_[Index(slot)]; }
  int BehaviourChecks(int slot) const { return behaviour_[Index(slot)]; }

  int passed() const { return passed_; }
  int failed() const { return failed_; }
  int stackFailed() const { return stackFailed_; }  // failures of Stack among failed()

  // "<what>: N passed, M failed" on standard output.
  void PrintTally(const char* what) const;

 private:
  static size_t Index(int slot) {
    return slot >= 0 && slot < hostview::kSlotCount ? static_cast<size_t>(slot) : 0;
  }
  bool Count(bool ok, const char* scope, const char* format, va_list args);
  // Count with the slot's number and name as the scope.
  void CountForSlot(int slot, bool ok, const char* format, va_list args);

  bool quiet_;
  int reportLimit_ = -1;
  int passed_ = 0;
  int failed_ = 0;
  int stackFailed_ = 0;
  std::array<int, hostview::kSlotCount> calls_{};
  std::array<int, hostview::kSlotCount> behaviour_{};
};

}  // namespace winkit
