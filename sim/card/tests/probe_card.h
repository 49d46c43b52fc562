// The simulated card library loaded as the driver loads it, for the native probes that measure
// its memory: the two entry points they drive.
#pragma once

#include <dlfcn.h>

#include <cstdint>
#include <cstdio>

namespace probe {

using ByteFn = std::int32_t (*)(std::int32_t);
using ReadFn = std::int32_t (*)();

struct Card {
  void* library;  // for dlclose
  ByteFn write;   // KORVU_WriteByte
  ReadFn read;    // KORVU_ReadByte
};

// Loads the library at path and finds both entry points. False, after saying why, when either
// cannot be had.
inline bool Load(const char* path, Card* card) {
  void* library = dlopen(path, RTLD_NOW | RTLD_LOCAL);
  card->library = library;
  if (library == nullptr) {
    std::fprintf(stderr, "cannot load %s: %s\n", path, dlerror());
    return false;
  }
  card->write = reinterpret_cast<ByteFn>(dlsym(library, "KORVU_WriteByte"));
  card->read = reinterpret_cast<ReadFn>(dlsym(library, "KORVU_ReadByte"));
  if (card->write == nullptr || card->read == nullptr) {
    std::fprintf(stderr, "the card lacks an entry point\n");
    return false;
  }
  return true;
}

}  // namespace probe
