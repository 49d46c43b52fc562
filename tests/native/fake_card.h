// A fake card bound in place of the library: its entry points record every call, and ReadByte plays
// a script. Constructing one binds it as the driver's open connection, and hands the driver an
// OS-calls table whose release of the fake counts and releases nothing. Reset by each test through
// its constructor.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "driver/korvu_driver.h"

namespace vz::testing {

struct CardCall {
  std::string entry;
  int32_t value;  // argument, or result for ReadByte; 0 for calls without either
  bool operator==(const CardCall&) const = default;
};

class FakeCard {
 public:
  // Binds the fake as the driver's open connection.
  explicit FakeCard(KorvuDriver& driver);
  ~FakeCard();
  FakeCard(const FakeCard&) = delete;
  FakeCard& operator=(const FakeCard&) = delete;

  std::vector<CardCall> calls;
  std::vector<int32_t> script;  // what ReadByte returns, in order; 255 when used up
  size_t scriptPosition = 0;
  int releases = 0;  // releases of the fake's load through the OS-calls table

  static FakeCard* current;

 private:
  KorvuDriver& driver_;
};

}  // namespace vz::testing
