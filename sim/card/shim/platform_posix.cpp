// POSIX side of the simulated card library: load and unload through constructor and destructor
// functions (run by dlopen and dlclose, or at program start and exit), getenv, and the lock as a
// std::mutex.
#include <atomic>
#include <cstdlib>
#include <mutex>

#include "card_session.h"
#include "platform.h"

namespace korvu::sim::platform {
namespace {

// Constant-initialised, so it is ready before the constructor function below runs and stays
// usable after the destructor function (a call at process exit).
constinit std::mutex g_lock;
// A mark of each thread, by its address.
thread_local const char t_mark = 0;
// The mark of the thread holding g_lock; null while none does.
constinit std::atomic<const char*> g_holder{nullptr};

}  // namespace

std::optional<std::string> GetEnv(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) {
    return std::nullopt;
  }
  return std::string(value);
}

void Lock() {
  g_lock.lock();
  g_holder.store(&t_mark, std::memory_order_relaxed);
}

void Unlock() {
  g_holder.store(nullptr, std::memory_order_relaxed);
  g_lock.unlock();
}

bool HeldByThisThread() {
  // Only this thread ever stores its own mark, so the answer is exact for it.
  return g_holder.load(std::memory_order_relaxed) == &t_mark;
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
