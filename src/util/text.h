// Bounded copies of NUL-terminated text into fixed buffers.
#pragma once

#include <cstddef>

namespace vz {

// Copies source into destination, cutting it to capacity - 1 characters; always NUL-terminates
// (capacity > 0). Returns the number of characters copied.
inline size_t CopyText(char* destination, size_t capacity, const char* source) {
  size_t n = 0;
  if (capacity == 0)
    return 0;
  while (n + 1 < capacity && source[n] != '\0') {
    destination[n] = source[n];
    ++n;
  }
  destination[n] = '\0';
  return n;
}

template <size_t N>
inline size_t CopyText(char (&destination)[N], const char* source) {
  return CopyText(destination, N, source);
}

}  // namespace vz
