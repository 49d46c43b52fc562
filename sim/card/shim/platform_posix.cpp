// POSIX side of the simulated card library: load and unload through constructor and destructor
// functions (run by dlopen and dlclose, or at program start and exit), and getenv.
#include <cstdlib>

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

}  // namespace korvu::sim::platform

namespace {

__attribute__((constructor)) void LibraryLoaded() {
  korvu::sim::session::OnLoad();
}
__attribute__((destructor)) void LibraryUnloaded() {
  korvu::sim::session::OnUnload();
}

}  // namespace
