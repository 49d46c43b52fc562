// POSIX side of the simulated card library: load and unload through constructor and destructor
// functions (run by dlopen and dlclose, or at program start and exit), getenv, and the process's
// audio clock.
#include <dlfcn.h>

#include <cstdlib>
#include <cstring>

#include "card_session.h"
#include "platform.h"

namespace korvu::sim::platform {

std::optional<std::string> GetEnv(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) {
    return std::nullopt;
  }
  return std::string(value);
}

sim::CardClock* FindCardClock() {
  void* const address = dlsym(RTLD_DEFAULT, sim::kCardClockExport);
  if (address == nullptr) {
    return nullptr;
  }
  sim::FindCardClockFn find = nullptr;
  static_assert(sizeof find == sizeof address);
  std::memcpy(&find, &address, sizeof find);
  return find();
}

}  // namespace korvu::sim::platform

namespace {

__attribute__((constructor)) void LibraryLoaded() {
  korvu::sim::session::OnLoad();
}
__attribute__((destructor)) void LibraryUnloaded() {
  korvu::sim::session::OnUnload();
}

}  // namespace
