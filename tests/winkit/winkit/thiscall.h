// A call into a function address with the stack and every register the callee must keep watched
// from outside, for Windows test programs (i686).
//
// CallRaw pushes the given 32-bit words as the arguments (the first word ends up at the lowest
// address, as the first argument of a __thiscall or __cdecl function), loads ECX, loads sentinels
// into EAX and EDX (so that a result the callee never writes shows) and into the four callee-saved
// registers EBX, ESI, EDI and EBP, calls, and reports EAX, EDX, the four registers as the callee
// left them and how far ESP moved across the call, measured from the moment before the first push.
// A __thiscall callee pops its own arguments, so a call with the right number of words leaves ESP
// where it was (difference 0); a __cdecl callee leaves them to the caller (difference -4 per word).
// The thunk finds its own frame again through a variable, not a register, so a callee that keeps
// no register and moves ESP anywhere does no harm. Above the argument words lies a guard area of
// 1 KiB, which belongs to the caller: each of its words holds the address the call returns to. A
// callee that moves ESP up before it returns (it pops more than it was given, or lets its stack
// drift up call by call) takes its return address from the guard area and so comes back into the
// thunk, which reports how far ESP moved, instead of jumping to whatever an earlier call left
// there. A callee that writes above its own arguments changes guard words; the thunk counts them.
// Calls may nest (a callee that calls CallRaw again).
#pragma once

#include <cstdint>

namespace winkit {

// Loaded before the call.
constexpr uint32_t kSentinelEax = 0xA5A5A5A5u;
constexpr uint32_t kSentinelEdx = 0xD5D5D5D5u;
constexpr uint32_t kSentinelEbx = 0x5EB05EB0u;
constexpr uint32_t kSentinelEsi = 0x5E515E51u;
constexpr uint32_t kSentinelEdi = 0x5ED15ED1u;
constexpr uint32_t kSentinelEbp = 0x5EB95EB9u;

struct RawCall {
  uint32_t eax;
  uint32_t edx;
  int32_t espDelta;  // ESP after the call minus ESP before the first argument word was pushed
  uint32_t ebx;      // the four callee-saved registers after the call
  uint32_t esi;
  uint32_t edi;
  uint32_t ebp;
  uint32_t guardWritten;  // words of the guard area above the arguments the callee changed
};

// Up to kMaxWords words; more is a mistake of the caller and is cut.
constexpr uint32_t kMaxWords = 16;

RawCall CallRaw(const void* function, const void* ecx, const uint32_t* words, uint32_t count);

// EBX, ESI, EDI and EBP came back as they were loaded.
bool CalleeSavedKept(const RawCall& raw);

// The callee wrote nothing into the caller's stack above its arguments.
bool CallerStackKept(const RawCall& raw);

// The stack moved as `expectedEspDelta` says, the callee-saved registers are kept and the caller's
// stack above the arguments is untouched.
inline bool KeptAcross(const RawCall& raw, int32_t expectedEspDelta) {
  return raw.espDelta == expectedEspDelta && CalleeSavedKept(raw) && CallerStackKept(raw);
}

}  // namespace winkit
