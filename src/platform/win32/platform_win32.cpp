// The platform layer on Windows.
#include <windows.h>

#include "platform/platform.h"

namespace vz::platform {

namespace {

constexpr char kCardLibraryName[] = "korvudll.dll";

// Room for a full file name. A name cut to fit would name some other folder, so a name that fills
// the buffer is not used.
constexpr DWORD kPathCapacity = MAX_PATH + 1;

// Writes the folder of a full file name (up to and including its last backslash) into out and
// returns its length, or 0 when the name has no folder.
DWORD FolderOf(const char* fileName, DWORD length) {
  while (length > 0 && fileName[length - 1] != '\\' && fileName[length - 1] != '/')
    --length;
  return length;
}

// Loads the card library from one folder (folderLength characters of folder, with or without a
// final separator). Null when the full path would not fit or nothing loads from there.
HMODULE LoadFrom(const char* folder, DWORD folderLength) {
  if (folderLength == 0)
    return nullptr;
  char path[kPathCapacity];
  const bool separated = folder[folderLength - 1] == '\\' || folder[folderLength - 1] == '/';
  const DWORD needed = folderLength + (separated ? 0 : 1) + sizeof kCardLibraryName;
  if (needed > sizeof path)
    return nullptr;
  DWORD n = 0;
  for (; n < folderLength; ++n)
    path[n] = folder[n];
  if (!separated)
    path[n++] = '\\';
  for (const char* c = kCardLibraryName; *c != '\0'; ++c)
    path[n++] = *c;
  path[n] = '\0';
  // With a full path the library's own dependencies resolve beside it.
  return LoadLibraryExA(path, nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
}

// The full file name of a module, or 0 when it cannot be had whole.
DWORD FullModuleName(HMODULE module, char* buffer, DWORD capacity) {
  const DWORD length = GetModuleFileNameA(module, buffer, capacity);
  if (length == 0 || length >= capacity)
    return 0;
  return length;
}

HMODULE ThisModule() {
  HMODULE module = nullptr;
  if (GetModuleHandleExA(
          GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
          reinterpret_cast<LPCSTR>(&ThisModule), &module) == FALSE) {
    return nullptr;
  }
  return module;
}

}  // namespace

LibraryHandle LoadCardLibrary() {
  char name[kPathCapacity];
  HMODULE library = nullptr;

  // Beside the driver itself.
  HMODULE self = ThisModule();
  if (self != nullptr) {
    const DWORD length = FullModuleName(self, name, sizeof name);
    library = LoadFrom(name, FolderOf(name, length));
  }
  // Beside the host program.
  if (library == nullptr) {
    const DWORD length = FullModuleName(nullptr, name, sizeof name);
    library = LoadFrom(name, FolderOf(name, length));
  }
  // In the system folder.
  if (library == nullptr) {
    const UINT length = GetSystemDirectoryA(name, sizeof name);
    if (length < sizeof name)
      library = LoadFrom(name, length);
  }
  return reinterpret_cast<LibraryHandle>(library);
}

EntryAddress FindEntry(LibraryHandle library, const char* name) {
  return reinterpret_cast<EntryAddress>(
      reinterpret_cast<void*>(GetProcAddress(reinterpret_cast<HMODULE>(library), name)));
}

void ReleaseLibrary(LibraryHandle library) {
  FreeLibrary(reinterpret_cast<HMODULE>(library));
}

void ModuleFileName(void* moduleHandle, char* buffer, uint32_t capacity) {
  GetModuleFileNameA(static_cast<HMODULE>(moduleHandle), buffer, capacity);
  // Older systems leave a name that fills the buffer unterminated.
  if (capacity > 0)
    buffer[capacity - 1] = '\0';
}

uint32_t ReadProfileInt(const char* section, const char* key, uint32_t fallback, const char* path) {
  return GetPrivateProfileIntA(section, key, static_cast<INT>(fallback), path);
}

void ReadProfileString(const char* section, const char* key, const char* fallback, char* out,
                       uint32_t capacity, const char* path) {
  GetPrivateProfileStringA(section, key, fallback, out, capacity, path);
}

}  // namespace vz::platform
