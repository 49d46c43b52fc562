// The host's system calls on POSIX systems.
#include <dlfcn.h>
#include <errno.h>
#include <limits.h>
#include <link.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

#include <string>
#include <string_view>

#include "korvu_host/platform.h"

namespace korvu::host::platform {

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

}  // namespace korvu::host::platform
