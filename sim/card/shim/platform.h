// What the simulated card library needs from the system: reading the environment. One file per
// system implements it (platform_posix.cpp, platform_win32.cpp); the same file calls OnLoad and
// OnUnload of card_session.h when the library is loaded and unloaded.
#pragma once

#include <optional>
#include <string>

namespace korvu::sim::platform {

// The value of an environment variable of this process, or nothing when it is not set. On Windows
// it sees changes made with SetEnvironmentVariableA.
std::optional<std::string> GetEnv(const char* name);

}  // namespace korvu::sim::platform
