// What the simulated card library needs from the system: reading the environment and one lock.
// One file per system implements it (platform_posix.cpp, platform_win32.cpp); the same file calls
// OnLoad and OnUnload of card_session.h when the library is loaded and unloaded.
#pragma once

#include <optional>
#include <string>

namespace korvu::sim::platform {

// The value of an environment variable of this process, or nothing when it is not set. On Windows
// it sees changes made with SetEnvironmentVariableA.
std::optional<std::string> GetEnv(const char* name);

// The card's one lock, which its entry points and the attach hold while they run, so that a host
// calling from several threads has them take turns. Not recursive: Lock on the thread that holds
// it never returns; ask HeldByThisThread first. A Win32 critical section on Windows (the library
// carries no thread library), std::mutex elsewhere.
void Lock();
void Unlock();
// Whether the calling thread holds the lock: a call of the card from inside one of its own
// callbacks to an attached host.
bool HeldByThisThread();

}  // namespace korvu::sim::platform
