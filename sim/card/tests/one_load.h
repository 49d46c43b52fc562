// One load of the simulated card library under Windows, with all seven entry points called, for the
// tests that load it many times in one process (thread-local slots, memory and handles).
#pragma once

#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstring>

namespace one_load {

// The marker that every load's text carries, and the reads allowed for it to come back.
constexpr std::int32_t kMarker = 42;
constexpr int kReadsForMarker = 64;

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

// Loads the card at path, asks whether it can be used, speaks text (which must carry marker 42)
// and reads until the marker comes back, pauses, resumes, leaves a piece open and stops, then
// unloads it. False, after saying why, when any of that fails or the library stays loaded.
inline bool OneLoad(const char* path, int load, const char* text) {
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
    const std::size_t length = std::strlen(text);
    for (std::size_t i = 0; i <= length; ++i) {
      write(static_cast<unsigned char>(text[i]));  // the last one is the closing 0
    }
    bool reported = false;
    for (int i = 0; i < kReadsForMarker && !reported; ++i) {
      reported = read() == kMarker;
    }
    pause();
    resume();
    write('x');  // left open: the stop drops it
    immediate(0x18);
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

}  // namespace one_load
