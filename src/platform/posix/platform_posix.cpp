// The platform layer on POSIX systems.
#include <dlfcn.h>
#include <fcntl.h>
#include <limits.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>

#include "platform/platform.h"
#include "platform/posix/profile_reader.h"

namespace vz::platform {

namespace {

constexpr char kCardLibraryName[] = "korvudll.so";

// The file mapped at `address`, from the kernel's list of this process's mappings: an absolute
// name, whatever name the module was loaded by and wherever the current folder has moved since.
// Returns its length, or 0 when it cannot be had whole (no such list, no file at that address, a
// name cut to fit, a file deleted since it was mapped).
size_t MappedFileName(uintptr_t address, char* buffer, size_t capacity) {
  const int fd = open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
  if (fd < 0)
    return 0;
  // Each line: "start-end perms offset device inode   name". The range is read as it arrives;
  // the name is kept only on the line whose range holds the address.
  constexpr int kNameField = 6;
  uintptr_t start = 0;
  uintptr_t end = 0;
  int field = 0;
  size_t length = 0;
  bool cut = false;
  bool held = false;  // the line's range holds the address
  char chunk[1024];
  ssize_t got = 0;
  while ((got = read(fd, chunk, sizeof chunk)) > 0) {
    for (ssize_t i = 0; i < got; ++i) {
      const char c = chunk[i];
      if (c == '\n') {
        if (held) {
          close(fd);
          constexpr char kDeleted[] = " (deleted)";
          constexpr size_t kDeletedLength = sizeof kDeleted - 1;
          if (cut || length == 0 || buffer[0] != '/' ||
              (length >= kDeletedLength &&
               std::memcmp(buffer + length - kDeletedLength, kDeleted, kDeletedLength) == 0)) {
            return 0;
          }
          buffer[length] = '\0';
          return length;
        }
        start = end = 0;
        field = 0;
        length = 0;
        cut = false;
        held = false;
        continue;
      }
      if (field < kNameField && c == ' ') {
        ++field;
        if (field == 2)  // the range is complete
          held = start <= address && address < end;
        continue;
      }
      if (field == 0 && c == '-') {
        field = 1;
        continue;
      }
      if (field <= 1) {
        const int digit = (c >= '0' && c <= '9')   ? c - '0'
                          : (c >= 'a' && c <= 'f') ? c - 'a' + 10
                                                   : 0;
        uintptr_t& bound = field == 0 ? start : end;
        bound = bound * 16 + static_cast<uintptr_t>(digit);
      } else if (field == kNameField && held && !(length == 0 && c == ' ')) {
        if (length + 1 < capacity)
          buffer[length++] = c;
        else
          cut = true;
      }
    }
  }
  close(fd);
  return 0;
}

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
  // A module loaded by a relative name is reported by that name (and the program by the name it
  // was started with), which the current folder would complete; ask the system where it is.
  return MappedFileName(reinterpret_cast<uintptr_t>(&ThisModuleName), buffer, capacity);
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
