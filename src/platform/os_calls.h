// The operating system's calls the driver makes, as one table of function pointers.
//
// The driver object holds a pointer to such a table and reaches the system only through it, so a
// test can hand the object a table of its own: fail a load, drop an entry point, count releases,
// give a module name or a settings file of its choosing. kSystemCalls, the only table the module
// itself uses, holds the platform's real calls (platform.h, one implementation per platform). A
// test that changes one call copies it and replaces that entry by name:
//
//   OsCalls calls = kSystemCalls;
//   calls.ReadProfile = &ReadFromMemory;
#pragma once

#include <cstdint>

#include "platform/platform.h"

namespace vz::platform {

struct OsCalls {
  // Loads the card maker's library from the folders the driver trusts; null when none loads.
  LibraryHandle (*LoadCardLibrary)();
  // Address of an exported function of a loaded library, or null.
  EntryAddress (*FindEntry)(LibraryHandle library, const char* name);
  // Drops one load of a library.
  void (*ReleaseLibrary)(LibraryHandle library);
  // The driver module's full file name, cut to capacity - 1 characters and terminated.
  void (*ModuleFileName)(void* moduleHandle, char* buffer, uint32_t capacity);
  // Profile (INI) reads: every read of the list answered from the settings file at path, as
  // platform.h's ReadProfile does.
  ProfileReader ReadProfile;
};

// The platform's real calls.
extern const OsCalls kSystemCalls;

}  // namespace vz::platform
