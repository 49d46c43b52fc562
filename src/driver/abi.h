// Calling conventions at the driver's binary boundary.
//
// The host calls the operation table with the member convention (__thiscall on 32-bit Windows,
// which GCC gives member functions by default there) and the two exports with __cdecl. The index
// callback it registers is a function of two 32-bit integers whose convention nothing fixes: hosts
// write it __cdecl or __stdcall. On other targets these are the platform's one C convention and the
// attributes vanish.
#pragma once

#include <cstdint>

#if defined(__i386__)
#define VZ_CDECL __attribute__((cdecl))
#else
#define VZ_CDECL
#endif

namespace vz {

// The host's index-marker callback: first the value registered with it, then the index number.
// Its result is handed back by RaiseIndex and ignored by PollIndex. Typed as hosts usually declare
// it, but never called through this type: the driver calls it with device::Call, which is right
// for either convention.
using IndexCallbackFn = int32_t(VZ_CDECL*)(int32_t callbackData, int32_t index);

// Status results of the operations that act.
constexpr int32_t kStatusOk = 0;
// The one failure status: every failed Open, and every device operation without a connection.
constexpr int32_t kStatusFailed = 122;

}  // namespace vz
