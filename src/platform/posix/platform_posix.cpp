// The platform layer on POSIX systems.
#include <dlfcn.h>
#include <limits.h>
#include <unistd.h>

#include <cstring>

#include "platform/platform.h"
#include "platform/posix/profile_reader.h"

namespace vz::platform {

namespace {

constexpr char kCardLibraryName[] = "korvudll.so";

// The full file name of the module that holds this code: the shared object when the driver is one,
// the program itself when the driver is linked into it. Returns its length, or 0 when it cannot be
// had whole.
size_t ThisModuleName(char* buffer, size_t capacity) {
  Dl_info info = {};
  if (dladdr(reinterpret_cast<void*>(&ThisModuleName), &info) != 0 && info.dli_fname != nullptr &&
      info.dli_fname[0] == '/') {
    const size_t length = std::strlen(info.dli_fname);
    if (length >= capacity)
      return 0;
    std::memcpy(buffer, info.dli_fname, length + 1);
    return length;
  }
  // The main program is reported by the name it was started with; ask the system instead.
  const ssize_t length = readlink("/proc/self/exe", buffer, capacity);
  if (length <= 0 || static_cast<size_t>(length) >= capacity)
    return 0;
  buffer[length] = '\0';
  return static_cast<size_t>(length);
}

}  // namespace

LibraryHandle LoadCardLibrary() {
  char path[PATH_MAX];
  size_t length = ThisModuleName(path, sizeof path);
  while (length > 0 && path[length - 1] != '/')
    --length;
  if (length == 0 || length + sizeof kCardLibraryName > sizeof path)
    return nullptr;
  std::memcpy(path + length, kCardLibraryName, sizeof kCardLibraryName);
  return static_cast<LibraryHandle>(dlopen(path, RTLD_NOW | RTLD_LOCAL));
}

EntryAddress FindEntry(LibraryHandle library, const char* name) {
  return reinterpret_cast<EntryAddress>(dlsym(library, name));
}

void ReleaseLibrary(LibraryHandle library) {
  dlclose(library);
}

void ModuleFileName(void* /*moduleHandle*/, char* buffer, uint32_t capacity) {
  char name[PATH_MAX];
  if (capacity == 0 || ThisModuleName(name, sizeof name) == 0)
    return;
  const size_t length = std::strlen(name);
  const size_t kept = length < capacity - 1 ? length : capacity - 1;
  std::memcpy(buffer, name, kept);
  buffer[kept] = '\0';
}

uint32_t ReadProfileInt(const char* section, const char* key, uint32_t fallback, const char* path) {
  return posix::ReadProfileInt(section, key, fallback, path);
}

void ReadProfileString(const char* section, const char* key, const char* fallback, char* out,
                       uint32_t capacity, const char* path) {
  posix::ReadProfileString(section, key, fallback, out, capacity, path);
}

}  // namespace vz::platform
