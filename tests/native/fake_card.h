// A fake card bound in place of the library: its entry points record every call, and ReadByte plays
// a script. Reset by each test through its constructor.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "device/device_library.h"

namespace vz::testing {

struct CardCall {
  std::string entry;
  int32_t value;  // argument, or result for ReadByte; 0 for calls without either
  bool operator==(const CardCall&) const = default;
};

class FakeCard {
 public:
  // Binds the fake as the open connection.
  FakeCard();
  ~FakeCard();

  std::vector<CardCall> calls;
  std::vector<int32_t> script;  // what ReadByte returns, in order; 255 when used up
  size_t scriptPosition = 0;

  static FakeCard* current;
};

}  // namespace vz::testing
