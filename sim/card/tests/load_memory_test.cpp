// The simulated card library, loaded and unloaded many times in one process under Windows, must
// leave the process's memory and handles as they were: a card that keeps a block of the process's
// heap or a handle at each load makes a host that reloads it (a screen reader's Open and Close)
// grow without end.
//
//   korvu_sim_load_memory_test <folder>/korvudll.dll <work folder> [LOADS]
//
// LOADS (default kLoads) is for longer measurements (`make card-cycles`); the bounds stay those of
// kLoads loads.
// Each load writes a record and a trace (KORVU_SIM_RECORD, KORVU_SIM_TRACE in the work folder),
// reads a control file and calls all seven entry points, so that whatever the card sets up on use
// is set up too. The measures are the process's committed private memory, summed over its address
// space with VirtualQuery (the heap's blocks live there, whether or not their pages were touched),
// and its open handles, counted by asking after every handle value below kHandleValues.
#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "one_load.h"

namespace {

// Each load's text, with the marker the load reads back.
constexpr const char* kText =
    "hello world \x01"
    "42I and on";

// Loads before the measure starts: the first ones may set up what the process keeps for good
// (the C runtime's table of open files grows in blocks, a heap its first segments).
constexpr int kWarmUpLoads = 100;
// Loads measured. Each takes about 3 ms under Wine.
constexpr int kLoads = 1000;
// Growth allowed over kLoads loads: a few pages of heap that a fragmenting allocator may take,
// and far below one kilobyte a load.
constexpr std::size_t kAllowedGrowth = 256 * 1024;
// Handles opened and left open over kLoads loads that are allowed: none.
constexpr long kAllowedHandles = 0;
// Handle values asked after: multiples of 4 below this, far more than the process holds.
constexpr UINT_PTR kHandleValues = 0x10000;

// The process's committed private memory in bytes.
std::size_t CommittedPrivate() {
  std::size_t total = 0;
  MEMORY_BASIC_INFORMATION region;
  const char* at = nullptr;
  while (VirtualQuery(at, &region, sizeof region) == sizeof region) {
    if (region.State == MEM_COMMIT && region.Type == MEM_PRIVATE) {
      total += region.RegionSize;
    }
    const char* next = static_cast<const char*>(region.BaseAddress) + region.RegionSize;
    if (next <= at) {
      break;  // the top of the address space
    }
    at = next;
  }
  return total;
}

// The process's open handles.
long OpenHandles() {
  long count = 0;
  for (UINT_PTR value = 4; value < kHandleValues; value += 4) {
    DWORD flags = 0;
    if (GetHandleInformation(reinterpret_cast<HANDLE>(value), &flags)) {
      ++count;
    }
  }
  return count;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 && argc != 4) {
    std::fprintf(stderr,
                 "usage: korvu_sim_load_memory_test <folder>/korvudll.dll <work folder> [LOADS]\n");
    return 2;
  }
  const int loads = argc == 4 ? std::atoi(argv[3]) : kLoads;
  if (loads <= 0) {
    std::fprintf(stderr, "LOADS must be a positive number\n");
    return 2;
  }
  const std::string work = argv[2];
  CreateDirectoryA(work.c_str(), nullptr);
  const std::string record = work + "\\record.txt";
  const std::string trace = work + "\\trace.txt";
  const std::string control = work + "\\control.txt";
  DeleteFileA(record.c_str());
  DeleteFileA(trace.c_str());
  std::FILE* file = std::fopen(control.c_str(), "wb");
  if (file == nullptr) {
    std::fprintf(stderr, "FAIL: cannot write %s\n", control.c_str());
    return 1;
  }
  std::fputs("pace=4\n", file);
  std::fclose(file);
  SetEnvironmentVariableA("KORVU_SIM_RECORD", record.c_str());
  SetEnvironmentVariableA("KORVU_SIM_TRACE", trace.c_str());
  SetEnvironmentVariableA("KORVU_SIM_CONTROL", control.c_str());

  for (int load = 0; load < kWarmUpLoads; ++load) {
    if (!one_load::OneLoad(argv[1], load, kText)) {
      return 1;
    }
  }
  const std::size_t before = CommittedPrivate();
  const long handles_before = OpenHandles();
  for (int load = 0; load < loads; ++load) {
    if (!one_load::OneLoad(argv[1], kWarmUpLoads + load, kText)) {
      return 1;
    }
  }
  const std::size_t after = CommittedPrivate();
  const long handles_after = OpenHandles();
  const long long growth = static_cast<long long>(after) - static_cast<long long>(before);
  std::printf(
      "%d loads and unloads of %s after %d more: committed private memory %zu kB before, "
      "%zu kB after (%+lld bytes, %+lld a load)\n",
      loads, argv[1], kWarmUpLoads, before / 1024, after / 1024, growth, growth / loads);
  std::printf("open handles: %ld before, %ld after\n", handles_before, handles_after);
  bool ok = true;
  if (growth > static_cast<long long>(kAllowedGrowth)) {
    std::fprintf(stderr, "FAIL: the process grew by more than %zu kB over the loads\n",
                 kAllowedGrowth / 1024);
    ok = false;
  }
  if (handles_after - handles_before > kAllowedHandles) {
    std::fprintf(stderr, "FAIL: the loads left %ld handles open\n", handles_after - handles_before);
    ok = false;
  }
  return ok ? 0 : 1;
}
