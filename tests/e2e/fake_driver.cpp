// A library that looks like a speech driver from outside but is wrong in one way, for the host
// simulator's error exits. The build makes one library per fault:
//   FAKE_DRIVER_NO_INTERFACE   exports GetTTSInterfaceVersion only
//   FAKE_DRIVER_NO_VERSION     exports GetTTSInterface only
//   FAKE_DRIVER_VERSION=N      GetTTSInterfaceVersion answers N instead of 0x03000000
//   FAKE_DRIVER_NO_OBJECT      GetTTSInterface fails and hands out no object
// The exports have the driver's shapes: cdecl, undecorated, 32-bit results.
#include <cstdint>

#if defined(_WIN32)
#define FAKE_EXPORT extern "C" __declspec(dllexport)
#else
#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))
#endif

#if defined(__i386__)
#define FAKE_CDECL __attribute__((cdecl))
#else
#define FAKE_CDECL
#endif

#ifndef FAKE_DRIVER_VERSION
#define FAKE_DRIVER_VERSION 0x03000000u
#endif

namespace {

// Stands in for a driver object: a table of no operations. The host must never get this far with
// any of the fakes, so nothing can be called through it.
void* const kNoOperations[1] = {nullptr};
struct FakeObject {
  void* const* table = kNoOperations;
};
FakeObject g_object;

}  // namespace

#ifndef FAKE_DRIVER_NO_INTERFACE
FAKE_EXPORT std::int32_t FAKE_CDECL GetTTSInterface(void** driver) {
#ifdef FAKE_DRIVER_NO_OBJECT
  *driver = nullptr;
  return 1;
#else
  *driver = &g_object;
  return 0;
#endif
}
#endif

#ifndef FAKE_DRIVER_NO_VERSION
FAKE_EXPORT std::uint32_t FAKE_CDECL GetTTSInterfaceVersion() {
  return FAKE_DRIVER_VERSION;
}
#endif
