// The platform layer on POSIX systems: the native port, which only the native tests, fuzzers and
// benchmarks build in (the DLL has src/platform/win32/).
//
// The card library is looked for only in the folder of the module that holds the driver. That
// folder comes from the module's absolute file name, made once when the module is loaded: the
// loader's own name for it when that is absolute, else that name completed with the current folder
// of that moment, which is the folder the loader resolved it against. (The kernel's list of
// mappings is no source for it: it writes a line feed in a name as the four characters "\012", so
// a folder so named reads the same as one named with those characters.)
#include <dlfcn.h>
#include <link.h>
#include <unistd.h>

#include <climits>
#include <cstdint>
#include <cstring>

#include "platform/platform.h"
#include "posix/profile_reader.h"

namespace vz::platform {

namespace {

constexpr char kCardLibraryName[] = "korvudll.so";

// The module's absolute file name, written once while the module loads and read-only afterwards:
// the empty text when it could not be had whole.
char gModuleName[PATH_MAX];

// Appends text to the name being built; false when it does not fit.
bool Append(char* name, size_t& length, const char* text) {
  const size_t more = std::strlen(text);
  if (length + more >= PATH_MAX)
    return false;
  std::memcpy(name + length, text, more + 1);
  length += more;
  return true;
}

// The absolute file name of the module that holds this code, into name (PATH_MAX bytes); false
// when it cannot be had whole.
bool MakeModuleName(char* name) {
  Dl_info info = {};
  link_map* module = nullptr;
  if (dladdr1(reinterpret_cast<void*>(&MakeModuleName), &info, reinterpret_cast<void**>(&module),
              RTLD_DL_LINKMAP) == 0 ||
      module == nullptr || module->l_name == nullptr) {
    return false;
  }
  size_t length = 0;
  name[0] = '\0';
  if (module->l_name[0] == '\0') {
    // The driver is linked into the program itself, which the loader names by nothing better than
    // the name it was started with; the kernel gives the program's file name as it stands.
    const ssize_t got = readlink("/proc/self/exe", name, PATH_MAX);
    if (got <= 0 || got >= PATH_MAX)
      return false;
    name[got] = '\0';
    constexpr char kDeleted[] = " (deleted)";
    constexpr size_t kDeletedLength = sizeof kDeleted - 1;
    const size_t size = static_cast<size_t>(got);
    return name[0] == '/' &&
           !(size >= kDeletedLength && std::strcmp(name + size - kDeletedLength, kDeleted) == 0);
  }
  if (module->l_name[0] != '/') {
    if (getcwd(name, PATH_MAX) == nullptr || name[0] != '/')
      return false;
    length = std::strlen(name);
    if (!Append(name, length, "/"))
      return false;
  }
  return Append(name, length, module->l_name);
}

// Runs while the module loads, before the driver's own attach, so that the name is made against the
// current folder the loader used.
__attribute__((constructor(101))) void RecordModuleName() {
  if (!MakeModuleName(gModuleName))
    gModuleName[0] = '\0';
}

}  // namespace

LibraryHandle LoadCardLibrary() {
  size_t length = std::strlen(gModuleName);
  while (length > 0 && gModuleName[length - 1] != '/')
    --length;
  char path[PATH_MAX];
  if (length == 0 || length + sizeof kCardLibraryName > sizeof path)
    return nullptr;
  std::memcpy(path, gModuleName, sizeof path);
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
  if (capacity == 0)
    return;
  const size_t length = std::strlen(gModuleName);
  const size_t kept = length < capacity - 1 ? length : capacity - 1;
  std::memcpy(buffer, gModuleName, kept);
  buffer[kept] = '\0';
}

void ReadProfile(const char* path, ProfileRead* reads, uint32_t count) {
  posix::ReadProfileFile(path, reads, count, &::read);
}

}  // namespace vz::platform
