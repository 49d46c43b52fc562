// Placeholder until the reader lands: every key absent.
#include "platform/posix/profile_reader.h"

namespace vz::posix {
uint32_t ReadProfileInt(const char*, const char*, uint32_t fallback, const char*) {
  return fallback;
}
void ReadProfileString(const char*, const char*, const char* fallback, char* out, uint32_t capacity,
                       const char*) {
  if (capacity == 0)
    return;
  uint32_t n = 0;
  while (n + 1 < capacity && fallback[n] != '\0') {
    out[n] = fallback[n];
    ++n;
  }
  out[n] = '\0';
}
}  // namespace vz::posix
