// The driver as a module: loading it, its two exports, and what its file holds (export table,
// imports, sections, version resource).
#pragma once

#include <windows.h>

#include <string>

#include "hostview/host_slots.h"
#include "winkit/checks.h"

namespace slottest {

struct LoadedDriver {
  HMODULE module = nullptr;
  hostview::Object* object = nullptr;
  const void* versionExport = nullptr;  // GetTTSInterfaceVersion
};

// The full Windows path of `path` (which may be a Unix path under Wine), or the empty text.
std::string FullPath(const std::string& path);

// Loads the driver from the full path `path` with LoadLibraryA as the host does, finds both exports
// by name and obtains the object through GetTTSInterface. The module must not be loaded already, so
// the object starts fresh; the loaded module must be the file at `path`.
bool LoadDriver(const std::string& path, winkit::CheckLog& log, LoadedDriver* driver);

// Unloads the driver and checks that the module is gone.
bool UnloadDriver(LoadedDriver* driver, winkit::CheckLog& log);

// Calls GetTTSInterfaceVersion as the host does (a __cdecl function of no arguments), checks the
// stack around it and returns its result.
uint32_t CallVersionExport(const LoadedDriver& driver, winkit::CheckLog& log);

// The module from its file: a 32-bit i386 DLL exporting exactly GetTTSInterface (ordinal 1) and
// GetTTSInterfaceVersion (ordinal 2) undecorated, its export table naming it "vazaver.jls",
// importing from KERNEL32.dll and msvcrt.dll only, holding in memory only the sections it uses (no
// unwind tables), file version 3.0.0.6. Then loaded: the exports
// by name and by ordinal are the file's, both behave, and every table entry is code of the module.
// Loads and unloads the driver itself.
void CheckModule(const std::string& path, winkit::CheckLog& log);

}  // namespace slottest
