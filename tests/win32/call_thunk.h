// A call into a function address with the stack and registers watched from outside.
//
// CallRaw pushes the given 32-bit words as the arguments (the first word ends up at the lowest
// address, as the first argument of a __thiscall or __cdecl function), loads ECX, calls, and
// reports EAX, EDX and how far ESP moved across the call, measured from the moment before the first
// push. A __thiscall callee pops its own arguments, so a call with the right number of words leaves
// ESP where it was (difference 0); a __cdecl callee leaves them to the caller (difference -4 per
// word). ESP is restored from the frame afterwards, so a callee that pops too much or too little
// does no harm: below the measuring point lies a scratch area that such a callee may read or
// overwrite.
#pragma once

#include <cstdint>

namespace slottest {

// Loaded into EBX and EDI before the call; a callee must hand them back unchanged.
constexpr uint32_t kSentinelEbx = 0x5EB05EB0u;
constexpr uint32_t kSentinelEdi = 0x5ED15ED1u;
// Loaded into EAX and EDX before the call, so that a result the callee never writes shows.
constexpr uint32_t kSentinelEax = 0xA5A5A5A5u;

struct RawCall {
  uint32_t eax;
  uint32_t edx;
  int32_t espDelta;  // ESP after the call minus ESP before the first argument word was pushed
  uint32_t ebx;      // after the call
  uint32_t edi;      // after the call
};

// Up to kMaxWords words; more is a mistake of the caller and is cut.
constexpr uint32_t kMaxWords = 16;

RawCall CallRaw(const void* function, const void* ecx, const uint32_t* words, uint32_t count);

}  // namespace slottest
