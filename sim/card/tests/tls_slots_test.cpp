// The simulated card library, loaded and unloaded many times in one process under Windows: every
// load must succeed, and the process's thread-local slots must be left as they were. A card that
// carries a static thread library takes a slot at each load and never gives it back; after about
// a thousand loads the next one fails.
//
//   korvu_sim_tls_slots_test <folder>/korvudll.dll
//
// Each load calls all seven entry points (a piece of text with a marker, reads until the report,
// a stop, a pause and a resume), so that whatever the card sets up on first use is set up too.
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstring>

namespace {

// Several times the slots a process has, so that a card taking one per load must fail.
constexpr int kLoads = 2500;
// Reads allowed for the marker to come back.
constexpr int kReadsForMarker = 64;
constexpr std::int32_t kMarker = 42;

using ByteFn = std::int32_t(__cdecl*)(std::int32_t);
using NoArgFn = std::int32_t(__cdecl*)();

template <typename Fn>
Fn Entry(HMODULE module, const char* name) {
  const FARPROC address = GetProcAddress(module, name);
  Fn fn = nullptr;
  static_assert(sizeof fn == sizeof address);
  std::memcpy(&fn, &address, sizeof fn);
  return fn;
}

// The lowest free thread-local slot: TlsAlloc hands out the lowest free index.
DWORD LowestFreeSlot() {
  const DWORD slot = TlsAlloc();
  if (slot != TLS_OUT_OF_INDEXES) {
    TlsFree(slot);
  }
  return slot;
}

// One load: every entry point called, the marker read back. False, after saying why, on failure.
bool OneLoad(const char* path, int load) {
  HMODULE card = LoadLibraryA(path);
  if (card == nullptr) {
    std::fprintf(stderr, "FAIL: load %d of %s failed (error %lu)\n", load, path, GetLastError());
    return false;
  }
  const auto write = Entry<ByteFn>(card, "KORVU_WriteByte");
  const auto immediate = Entry<ByteFn>(card, "KORVU_WriteByteImmediate");
  const auto read = Entry<NoArgFn>(card, "KORVU_ReadByte");
  const auto ready = Entry<NoArgFn>(card, "KORVU_ReadyCheck");
  const auto status = Entry<NoArgFn>(card, "KORVU_CheckVxdStatus");
  const auto pause = Entry<NoArgFn>(card, "KORVU_PauseSpeech");
  const auto resume = Entry<NoArgFn>(card, "KORVU_ResumeSpeech");
  bool ok = write && immediate && read && ready && status && pause && resume;
  if (!ok) {
    std::fprintf(stderr, "FAIL: load %d: an entry point is missing\n", load);
  } else {
    ok = status() != 0 && ready() != 0;
    for (const char c :
         "hi \x01"
         "42I") {
      write(c);  // the last one is the closing 0
    }
    bool reported = false;
    for (int i = 0; i < kReadsForMarker && !reported; ++i) {
      reported = read() == kMarker;
    }
    immediate(0x18);
    pause();
    resume();
    if (!ok || !reported) {
      std::fprintf(stderr, "FAIL: load %d: the card did not answer as a card does\n", load);
      ok = false;
    }
  }
  FreeLibrary(card);
  if (GetModuleHandleA("korvudll.dll") != nullptr) {
    std::fprintf(stderr, "FAIL: load %d: the card library is still loaded after FreeLibrary\n",
                 load);
    ok = false;
  }
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: korvu_sim_tls_slots_test <folder>/korvudll.dll\n");
    return 2;
  }
  // The record, trace and control file stay off: only the library's own needs count.
  SetEnvironmentVariableA("KORVU_SIM_RECORD", nullptr);
  SetEnvironmentVariableA("KORVU_SIM_TRACE", nullptr);
  SetEnvironmentVariableA("KORVU_SIM_CONTROL", nullptr);

  // The first load may set up what the process keeps for good; count from after it.
  if (!OneLoad(argv[1], 0)) {
    return 1;
  }
  const DWORD before = LowestFreeSlot();
  for (int load = 1; load <= kLoads; ++load) {
    if (!OneLoad(argv[1], load)) {
      return 1;
    }
  }
  const DWORD after = LowestFreeSlot();
  std::printf("%d loads and unloads of %s: lowest free thread-local slot %lu before, %lu after\n",
              kLoads + 1, argv[1], before, after);
  if (before == TLS_OUT_OF_INDEXES || after != before) {
    std::fprintf(stderr, "FAIL: the loads used up thread-local slots\n");
    return 1;
  }
  return 0;
}
