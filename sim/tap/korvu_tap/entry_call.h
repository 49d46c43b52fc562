// Calls into the real card library, whose calling convention is not known: it may pop its
// arguments itself (stdcall) or leave that to the caller (cdecl). The stack pointer is kept in a
// callee-saved register across the call and put back afterwards, which is right for both; both
// leave EBX, ESI, EDI and EBP as they found them and may change EAX, ECX and EDX.
//
// The driver has the same two calls in its device layer. The simulators never include the
// driver's tree (each side builds and is checked on its own), so the tap keeps this small copy;
// the assembly is the same line for line.
#pragma once

#include <cstdint>

#if !defined(__i386__)
#error "the pass-through card library is built for 32-bit x86 Windows only"
#endif

namespace korvu::tap {

using EntryAddress = void*;

inline std::int32_t Call(EntryAddress entry) {
  std::int32_t result = 0;
  __asm__ __volatile__(
      "movl %%esp, %%esi\n\t"
      "call *%1\n\t"
      "movl %%esi, %%esp"
      : "=a"(result)
      : "r"(entry)
      : "ecx", "edx", "esi", "memory", "cc");
  return result;
}

inline std::int32_t Call(EntryAddress entry, std::int32_t argument) {
  std::int32_t result = 0;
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

}  // namespace korvu::tap
