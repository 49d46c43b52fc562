// The platform layer: the only calls the driver makes into the operating system.
//
// One implementation per platform: win32/ for the DLL, and for the native builds the POSIX port
// that the tests keep (tests/posix/); the build picks exactly one. Everything else in the driver is
// portable C++ and reaches the system only through these functions. Each is a plain function that
// keeps nothing between calls beyond what the system itself keeps, so that each can stand as one
// entry of a table of system calls.
#pragma once

#include <climits>
#include <cstdint>

namespace vz::platform {

struct Library;  // opaque: a loaded library
using LibraryHandle = Library*;
using EntryAddress = void (*)();

// The longest path the system's file calls take, in characters, plus one for the closing NUL. A
// path of this length or longer cannot name a file: Windows' MAX_PATH, POSIX's PATH_MAX.
#if defined(_WIN32)
constexpr uint32_t kPathCapacity = 260;
#else
constexpr uint32_t kPathCapacity = PATH_MAX;
#endif

// Loads the card maker's library from the folders the driver trusts and no others (never the
// current folder or the program search path), always by its full path, and lets the library's own
// imports come only from its own folder and the system folder. Windows: "korvudll.dll" from the
// driver module's own folder, then the host program's folder, then the system folder; the first
// that loads is used. POSIX: "korvudll.so" from the driver module's own folder. Null when none
// loads.
LibraryHandle LoadCardLibrary();

// Address of an exported function, or null.
EntryAddress FindEntry(LibraryHandle library, const char* name);

// Drops one load of the library.
void ReleaseLibrary(LibraryHandle library);

// The driver module's full file name, written into buffer (capacity bytes, NUL included) and cut to
// fit. moduleHandle is what the loader handed the module at attach (ignored on POSIX). The empty
// text when it cannot be had. On Windows this is the ANSI form of the name, for the driver object
// to keep; the card search never uses it.
void ModuleFileName(void* moduleHandle, char* buffer, uint32_t capacity);

// --- Private-profile (INI) reading

enum class ProfileValue : uint8_t {
  kInteger,  // the key's value as an unsigned 32-bit number
  kText,     // the key's text
};

// One key to read, and where its answer goes.
struct ProfileRead {
  const char* section;
  const char* key;
  ProfileValue value;
  uint32_t fallback;         // integer: the answer when the file, section or key is absent
  const char* fallbackText;  // text: written into text when absent; must not overlap text
  char* text;                // text: receives the key's text, cut to capacity - 1 and ended by NUL
  uint32_t capacity;         // text: the size of text, NUL included
  uint32_t number;           // integer: the answer
};

// Answers every read of the list from the settings file at path, exactly as the system's own
// profile reading answers each key asked on its own. The caller makes sure the path can name a
// file (not null, not empty, shorter than kPathCapacity).
void ReadProfile(const char* path, ProfileRead* reads, uint32_t count);

// The form of ReadProfile, for code that is handed the reader to use.
using ProfileReader = void (*)(const char* path, ProfileRead* reads, uint32_t count);

}  // namespace vz::platform
