// The platform layer: the only calls the driver makes into the operating system.
//
// One implementation per platform (win32/, posix/); the build picks exactly one. Everything else in
// the driver is portable C++ and reaches the system only through these functions.
#pragma once

#include <cstdint>

namespace vz::platform {

struct Library;  // opaque: a loaded library
using LibraryHandle = Library*;
using EntryAddress = void (*)();

// Loads the card maker's library from the folders the driver trusts and no others (never the
// current folder or the program search path). Windows: "korvudll.dll" from the driver module's own
// folder, then the host program's folder, then the system folder; the first that loads is used.
// POSIX: "korvudll.so" from the driver module's own folder. Null when none loads.
LibraryHandle LoadCardLibrary();

// Address of an exported function, or null.
EntryAddress FindEntry(LibraryHandle library, const char* name);

// Drops one load of the library.
void ReleaseLibrary(LibraryHandle library);

// The driver module's full file name, written into buffer (capacity bytes, NUL included) and cut to
// fit. moduleHandle is what the loader handed the module at attach (ignored on POSIX). The empty
// text when it cannot be had.
void ModuleFileName(void* moduleHandle, char* buffer, uint32_t capacity);

// Private-profile (INI) reading. The integer read gives the key's value as an unsigned 32-bit
// number, or fallback when the file, section or key is absent. The text read writes the key's text
// into out, cut to capacity - 1 characters and NUL-terminated, or fallback when absent (fallback
// must not overlap out).
uint32_t ReadProfileInt(const char* section, const char* key, uint32_t fallback, const char* path);
void ReadProfileString(const char* section, const char* key, const char* fallback, char* out,
                       uint32_t capacity, const char* path);

}  // namespace vz::platform
