#include "winkit/checks.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace winkit {

bool CheckLog::Count(bool ok, const char* scope, const char* format, va_list args) {
  if (ok) {
    ++passed_;
    return true;
  }
  ++failed_;
  if (quiet_ || (reportLimit_ >= 0 && failed_ > reportLimit_))
    return false;
  char message[1024];
  std::vsnprintf(message, sizeof message, format, args);
  if (::testing::UnitTest::GetInstance()->current_test_info() != nullptr) {
    ADD_FAILURE() << "FAIL " << scope << ": " << message;
  } else {
    std::printf("FAIL %s: %s\n", scope, message);
    std::fflush(stdout);
  }
  return false;
}

void CheckLog::CountForSlot(int slot, bool ok, const char* format, va_list args) {
  char scope[96];
  std::snprintf(scope, sizeof scope, "slot %d %s", slot, hostview::SlotName(slot));
  Count(ok, scope, format, args);
}

bool CheckLog::CheckV(bool ok, const char* scope, const char* format, va_list args) {
  return Count(ok, scope, format, args);
}

bool CheckLog::Check(bool ok, const char* scope, const char* format, ...) {
  va_list args;
  va_start(args, format);
  Count(ok, scope, format, args);
  va_end(args);
  return ok;
}

bool CheckLog::Slot(int slot, bool ok, const char* format, ...) {
  ++behaviour_[Index(slot)];
  va_list args;
  va_start(args, format);
  CountForSlot(slot, ok, format, args);
  va_end(args);
  return ok;
}

bool CheckLog::Stack(int slot, bool ok, const char* format, ...) {
  if (!ok)
    ++stackFailed_;
  va_list args;
  va_start(args, format);
  CountForSlot(slot, ok, format, args);
  va_end(args);
  return ok;
}

bool CheckLog::Result(int slot, bool ok, const char* format, ...) {
  va_list args;
  va_start(args, format);
  CountForSlot(slot, ok, format, args);
  va_end(args);
  return ok;
}

bool CheckLog::Module(bool ok, const char* format, ...) {
  va_list args;
  va_start(args, format);
  Count(ok, "module", format, args);
  va_end(args);
  return ok;
}

bool CheckLog::Pair(int first, int second, bool ok, const char* format, ...) {
  char scope[160];
  std::snprintf(scope, sizeof scope, "slots %d %s and %d %s", first, hostview::SlotName(first),
                second, hostview::SlotName(second));
  va_list args;
  va_start(args, format);
  Count(ok, scope, format, args);
  va_end(args);
  return ok;
}

void CheckLog::PrintTally(const char* what) const {
  std::printf("%s: %d passed, %d failed\n", what, passed_, failed_);
  std::fflush(stdout);
}

}  // namespace winkit
