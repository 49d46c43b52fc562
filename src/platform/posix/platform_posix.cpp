// The platform layer on POSIX systems.
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <climits>
#include <cstdint>
#include <cstring>

#include "platform/platform.h"
#include "platform/posix/profile_reader.h"

namespace vz::platform {

namespace {

constexpr char kCardLibraryName[] = "korvudll.so";

// One line of the kernel's list of this process's mappings, taken a character at a time:
// "start-end perms offset device inode   name". The name is kept only when the line's range holds
// the address looked for.
class MappingLine {
 public:
  MappingLine(uintptr_t address, char* buffer, size_t capacity)
      : address_(address), buffer_(buffer), capacity_(capacity) {}

  void Put(char c) {
    if (field_ < kNameField && c == ' ') {
      ++field_;
      if (field_ == 2)  // the range is complete
        holds_ = start_ <= address_ && address_ < end_;
    } else if (field_ == 0 && c == '-') {
      field_ = 1;
    } else if (field_ <= 1) {
      uintptr_t& bound = field_ == 0 ? start_ : end_;
      bound = bound * 16 + HexDigit(c);
    } else if (field_ == kNameField && holds_ && !(length_ == 0 && c == ' ')) {
      if (length_ + 1 < capacity_)
        buffer_[length_++] = c;
      else
        cut_ = true;
    }
  }

  bool HoldsAddress() const { return holds_; }

  // The name's length once the line has ended, or 0 when it is not an absolute file name that
  // could be had whole and still exists.
  size_t Finish() {
    constexpr char kDeleted[] = " (deleted)";
    constexpr size_t kDeletedLength = sizeof kDeleted - 1;
    if (cut_ || length_ == 0 || buffer_[0] != '/')
      return 0;
    if (length_ >= kDeletedLength &&
        std::memcmp(buffer_ + length_ - kDeletedLength, kDeleted, kDeletedLength) == 0)
      return 0;
    buffer_[length_] = '\0';
    return length_;
  }

  void Restart() { *this = MappingLine(address_, buffer_, capacity_); }

 private:
  static constexpr int kNameField = 6;

  static uintptr_t HexDigit(char c) {
    if (c >= '0' && c <= '9')
      return static_cast<uintptr_t>(c - '0');
    if (c >= 'a' && c <= 'f')
      return static_cast<uintptr_t>(c - 'a') + 10;
    return 0;
  }

  uintptr_t address_;
  char* buffer_;
  size_t capacity_;
  uintptr_t start_ = 0;
  uintptr_t end_ = 0;
  int field_ = 0;
  size_t length_ = 0;
  bool cut_ = false;
  bool holds_ = false;
};

// The file mapped at `address`, from the kernel's list of this process's mappings: an absolute
// name, whatever name the module was loaded by and wherever the current folder has moved since.
// Returns its length, or 0 when it cannot be had whole (no such list, no file at that address, a
// name cut to fit, a file deleted since it was mapped).
size_t MappedFileName(uintptr_t address, char* buffer, size_t capacity) {
  const int fd = open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
  if (fd < 0)
    return 0;
  MappingLine line(address, buffer, capacity);
  size_t found = 0;
  bool ended = false;
  char chunk[1024];
  ssize_t got = 0;
  while (!ended && (got = read(fd, chunk, sizeof chunk)) > 0) {
    for (ssize_t i = 0; i < got && !ended; ++i) {
      if (chunk[i] != '\n') {
        line.Put(chunk[i]);
      } else if (line.HoldsAddress()) {
        found = line.Finish();
        ended = true;
      } else {
        line.Restart();
      }
    }
  }
  close(fd);
  return found;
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
