// The few system calls the host simulator makes, one file per platform behind this interface:
// platform_win32.cpp (LoadLibraryA and friends) and platform_posix.cpp (dlopen and friends). The
// rest of the host is platform-free and calls only these.
#pragma once

#include <string>

namespace korvu::host::platform {

// An opaque handle of a loaded library; null means none.
using LibraryHandle = void*;

// The absolute form of a file name, as the system resolves it against the current folder. When it
// cannot be resolved the name is returned unchanged, and loading it will say why.
std::string FullPath(const std::string& path);

// Loads the library at exactly this file name (callers pass a full path, so the system's library
// search plays no part). Returns null and sets *error to the system's reason when it fails.
LibraryHandle LoadLibraryAt(const std::string& path, std::string* error);

// The address of the export with this name, or null when the library has none by that name.
void* FindExport(LibraryHandle library, const char* name);

// The address of the export with this name of the card library loaded in this process under the
// card's own name (korvudll.dll, korvudll.so), wherever it was loaded from; null when none is
// loaded or it has no export by that name. The library stays loaded only as long as whoever
// loaded it wants.
void* FindCardExport(const char* name);

// Releases a library that LoadLibraryAt returned.
void UnloadLibrary(LibraryHandle library);

// Waits about this long; 0 returns at once.
void SleepMilliseconds(unsigned milliseconds);

// Sets an environment variable of this process, where libraries loaded later (the simulated card
// reads its record and trace files from the environment when it is loaded) will see it. An empty
// value removes the variable. False when the system refuses.
bool SetEnvironment(const std::string& name, const std::string& value);

}  // namespace korvu::host::platform
