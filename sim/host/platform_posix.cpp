// The host's system calls on POSIX systems.
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <link.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "korvu_host/platform.h"

namespace korvu::host::platform {

namespace {

std::string Reason(int code) {
  return strerror(code);
}

// What a file that is not a regular one is, for a message.
const char* KindName(mode_t mode) {
  if (S_ISDIR(mode)) {
    return "a folder";
  }
  if (S_ISCHR(mode) || S_ISBLK(mode)) {
    return "a device";
  }
  if (S_ISFIFO(mode)) {
    return "a pipe";
  }
  if (S_ISSOCK(mode)) {
    return "a socket";
  }
  return "not a regular file";
}

bool SameFile(const struct stat& file, int descriptor) {
  struct stat stream {};
  return fstat(descriptor, &stream) == 0 && stream.st_dev == file.st_dev &&
         stream.st_ino == file.st_ino;
}

}  // namespace

std::vector<std::string> Arguments(int argc, char** argv) {
  std::vector<std::string> arguments;
  for (int i = 1; i < argc; ++i) {
    arguments.emplace_back(argv[i]);
  }
  return arguments;
}

std::string FullPath(const std::string& path) {
  char buffer[PATH_MAX];
  if (realpath(path.c_str(), buffer) != nullptr) {
    return buffer;
  }
  // A file that does not exist: still make the name absolute, so that dlopen never searches.
  if (!path.empty() && path.front() != '/' && getcwd(buffer, sizeof buffer) != nullptr) {
    return std::string(buffer) + "/" + path;
  }
  return path;
}

LibraryHandle LoadLibraryAt(const std::string& path, std::string* error) {
  void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr && error != nullptr) {
    const char* reason = dlerror();
    *error = reason != nullptr ? reason : "unknown reason";
  }
  return library;
}

void* FindExport(LibraryHandle library, const char* name) {
  return dlsym(library, name);
}

void* FindCardExport(const char* name) {
  // The card is loaded by its full path, which is the only name the loader knows it by: find that
  // path among the loaded objects, then take a handle of the object already there.
  std::string path;
  dl_iterate_phdr(
      [](dl_phdr_info* info, std::size_t, void* data) {
        const std::string_view loaded = info->dlpi_name != nullptr ? info->dlpi_name : "";
        const std::string_view base = loaded.substr(loaded.rfind('/') + 1);
        if (base != "korvudll.so") {
          return 0;
        }
        *static_cast<std::string*>(data) = std::string(loaded);
        return 1;
      },
      &path);
  if (path.empty()) {
    return nullptr;
  }
  void* const library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD);
  if (library == nullptr) {
    return nullptr;
  }
  void* const address = dlsym(library, name);
  dlclose(library);  // the loader's count is back where it was; the driver's load holds it
  return address;
}

void UnloadLibrary(LibraryHandle library) {
  dlclose(library);
}

void SleepMilliseconds(unsigned milliseconds) {
  if (milliseconds == 0) {
    return;
  }
  timespec wait{static_cast<time_t>(milliseconds / 1000),
                static_cast<long>(milliseconds % 1000) * 1000000L};
  // Interrupted sleeps go on with the time left; any other failure ends the wait.
  while (nanosleep(&wait, &wait) != 0 && errno == EINTR) {
  }
}

bool SetEnvironment(const std::string& name, const std::string& value) {
  if (value.empty()) {
    return unsetenv(name.c_str()) == 0;
  }
  return setenv(name.c_str(), value.c_str(), 1) == 0;
}

std::FILE* OpenFile(const std::string& path, const char* mode, std::string* error) {
  std::FILE* file = std::fopen(path.c_str(), mode);
  if (file == nullptr && error != nullptr) {
    *error = Reason(errno);
  }
  return file;
}

FileKind KindOf(const std::string& path) {
  struct stat status {};
  if (stat(path.c_str(), &status) != 0) {
    return FileKind::kMissing;
  }
  if (S_ISREG(status.st_mode)) {
    return FileKind::kRegular;
  }
  return S_ISDIR(status.st_mode) ? FileKind::kDirectory : FileKind::kOther;
}

bool EmptyRegularFile(const std::string& path, std::string* error) {
  // Looked at before it is opened: opening a pipe or a device may wait or have effects.
  struct stat status {};
  if (stat(path.c_str(), &status) == 0 && !S_ISREG(status.st_mode)) {
    *error = path + " is " + KindName(status.st_mode) + ", not a regular file";
    return false;
  }
  // O_NONBLOCK: should the name have become a pipe since, the open does not wait for a reader.
  const int descriptor =
      open(path.c_str(), O_WRONLY | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
  if (descriptor < 0) {
    *error = "cannot write " + path + ": " + Reason(errno);
    return false;
  }
  bool ok = fstat(descriptor, &status) == 0;
  if (!ok) {
    *error = "cannot write " + path + ": " + Reason(errno);
  } else if (!S_ISREG(status.st_mode)) {
    *error = path + " is " + KindName(status.st_mode) + ", not a regular file";
    ok = false;
  } else if (SameFile(status, STDOUT_FILENO) || SameFile(status, STDERR_FILENO)) {
    *error = path + " is where this program's own output goes";
    ok = false;
  } else if (ftruncate(descriptor, 0) != 0) {
    *error = "cannot empty " + path + ": " + Reason(errno);
    ok = false;
  }
  close(descriptor);
  return ok;
}

std::optional<std::string> EightBitForm(const std::string& path) {
  return path;
}

std::string LastFileError() {
  return Reason(errno);
}

bool WriteText(std::FILE* stream, const std::string& text) {
  return std::fwrite(text.data(), 1, text.size(), stream) == text.size();
}

std::optional<std::vector<CardPlace>> CardSearch(LibraryHandle, const std::optional<std::string>&) {
  return std::nullopt;  // the native driver's search is the POSIX port's, not the shipped one
}

LibraryHandle LoadCardLibraryAt(const std::string& path, std::string* error) {
  return LoadLibraryAt(path, error);
}

std::string SystemFolder() {
  return std::string();
}

std::vector<std::string> KnownLibraries() {
  return {};
}

}  // namespace korvu::host::platform
