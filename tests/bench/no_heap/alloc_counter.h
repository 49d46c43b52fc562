// Counting the heap calls made by the driver's own code.
//
// The counted driver module (see CMakeLists.txt) is linked from the driver's objects with every
// allocator of the C library and of C++ wrapped: each reference that the driver's own code makes to
// malloc, operator new and the rest is redirected to __wrap_<name>, defined here, which counts the
// call while counting is on and then does the allocator's work. Calls that the C library makes for
// itself (dlopen, file reading) are not redirected and do not count: they never pass through the
// driver's references.
//
// The program also replaces the global operator new and delete. While counting is on, such a call
// from anywhere but the wrapped references counts as the runtime's: memory that the C++ runtime
// takes on the driver's behalf (a standard container's code inside libstdc++, for instance). Only
// driver code runs while counting is on, so the program's own code must not allocate then.
#pragma once

#include <cstdint>
#include <string>

namespace vz::bench {

struct HeapCounts {
  uint64_t driverAllocations = 0;   // through the driver's own references: new, malloc, strdup, ...
  uint64_t driverReleases = 0;      // through the driver's own references: delete, free
  uint64_t runtimeAllocations = 0;  // global operator new from elsewhere, while counting
  uint64_t runtimeReleases = 0;     // global operator delete from elsewhere, while counting

  std::string detail;  // every function counted, with its count; "none" if none

  uint64_t Total() const {
    return driverAllocations + driverReleases + runtimeAllocations + runtimeReleases;
  }
};

// Zeroes every count and starts counting.
void StartCounting();
// Stops counting and returns what was counted since StartCounting.
HeapCounts StopCounting();

}  // namespace vz::bench
