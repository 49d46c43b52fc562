// Calls into the card library that do not depend on its calling convention.
//
// The library's convention is not known: it may pop its argument itself (stdcall) or leave that to
// the caller (cdecl). On 32-bit x86 the stack pointer is kept in a callee-saved register across the
// call and put back afterwards, which is right for both. Elsewhere there is one C convention.
#pragma once

#include <cstdint>

#include "platform/os_calls.h"

namespace vz::device {

using EntryPoint = platform::EntryAddress;

// Calls an entry point with no argument or with one 32-bit argument and returns its 32-bit result.

#if defined(__i386__)

inline int32_t Call(EntryPoint entry) {
  int32_t result = 0;
  __asm__ __volatile__(
      "movl %%esp, %%esi\n\t"
      "call *%1\n\t"
      "movl %%esi, %%esp"
      : "=a"(result)
      : "r"(entry)
      : "ecx", "edx", "esi", "memory", "cc");
  return result;
}

inline int32_t Call(EntryPoint entry, int32_t argument) {
  int32_t result = 0;
  __asm__ __volatile__(
      "movl %%esp, %%esi\n\t"
      "pushl %2\n\t"
      "call *%1\n\t"
      "movl %%esi, %%esp"
      : "=a"(result)
      : "r"(entry), "r"(argument)
      : "ecx", "edx", "esi", "memory", "cc");
  return result;
}

#else

inline int32_t Call(EntryPoint entry) {
  return reinterpret_cast<int32_t (*)()>(entry)();
}

inline int32_t Call(EntryPoint entry, int32_t argument) {
  return reinterpret_cast<int32_t (*)(int32_t)>(entry)(argument);
}

#endif

}  // namespace vz::device
