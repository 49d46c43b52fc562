// Calls that do not depend on the callee's calling convention: into the card library, and to the
// host's index callback.
//
// Neither convention is known: the callee may pop its arguments itself (stdcall) or leave that to
// the caller (cdecl). On 32-bit x86 the stack pointer is kept in a callee-saved register across the
// call and put back afterwards, which is right for both; both leave EBX, ESI, EDI and EBP as they
// found them and may change EAX, ECX and EDX. Elsewhere there is one C convention.
#pragma once

#include <cstdint>

#include "platform/os_calls.h"

namespace vz::device {

using EntryPoint = platform::EntryAddress;

// Calls an entry point with no argument, one or two 32-bit arguments (the first at the lowest
// address) and returns its 32-bit result.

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

inline int32_t Call(EntryPoint entry, int32_t first, int32_t second) {
  int32_t result = 0;
  __asm__ __volatile__(
      "movl %%esp, %%esi\n\t"
      "pushl %3\n\t"
      "pushl %2\n\t"
      "call *%1\n\t"
      "movl %%esi, %%esp"
      : "=a"(result)
      : "r"(entry), "r"(first), "r"(second)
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

inline int32_t Call(EntryPoint entry, int32_t first, int32_t second) {
  return reinterpret_cast<int32_t (*)(int32_t, int32_t)>(entry)(first, second);
}

#endif

}  // namespace vz::device
