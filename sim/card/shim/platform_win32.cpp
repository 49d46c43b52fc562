// Windows side of the simulated card library: load and unload through DllMain, the environment
// through GetEnvironmentVariableA, so that a test program's SetEnvironmentVariableA is seen, and
// the lock as a critical section (std::mutex needs a thread library, which this library does
// without: see sim/CMakeLists.txt).
//
// Also here: what the C and C++ runtimes linked into this library keep at each load and never give
// back, handed back at unload, so that a host loading and unloading the card thousands of times
// (tests/longrun, sim/card/tests/load_memory_test.cpp) stays the same size.
#include <windows.h>

#include <atomic>
#include <cstring>
#include <vector>

#include "card_session.h"
#include "platform.h"

namespace korvu::sim::platform {
namespace {

CRITICAL_SECTION g_lock;
// Set while g_lock is initialised: from the load to the unload. A call outside that (at process
// exit, after the unload) takes no lock; the session then answers as an idle card.
bool g_lock_ready = false;
// The id of the thread holding g_lock; 0, which no thread has, while none does.
std::atomic<DWORD> g_holder{0};

}  // namespace

std::optional<std::string> GetEnv(const char* name) {
  std::vector<char> buffer(256);
  while (true) {
    SetLastError(ERROR_SUCCESS);
    const DWORD n = GetEnvironmentVariableA(name, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (n == 0) {
      if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) {
        return std::nullopt;
      }
      return std::string();
    }
    if (n < buffer.size()) {
      return std::string(buffer.data(), n);
    }
    buffer.resize(n);  // n counts the terminating NUL when the buffer was too small
  }
}

void Lock() {
  if (g_lock_ready) {
    EnterCriticalSection(&g_lock);
    g_holder.store(GetCurrentThreadId(), std::memory_order_relaxed);
  }
}

void Unlock() {
  if (g_lock_ready) {
    g_holder.store(0, std::memory_order_relaxed);
    LeaveCriticalSection(&g_lock);
  }
}

bool HeldByThisThread() {
  // Only this thread ever stores its own id, so the answer is exact for it.
  return g_holder.load(std::memory_order_relaxed) == GetCurrentThreadId();
}

}  // namespace korvu::sim::platform

// The C++ runtime sets aside, when the library is loaded, a pool of about 18 kB on the process's
// heap for exceptions thrown when memory runs out, and its own teardown never frees it: each load
// would keep one. This function of the runtime frees it.
namespace __gnu_cxx {
void __freeres();
}  // namespace __gnu_cxx

// The unwinder linked into this library (for exceptions) creates a semaphore when the library's
// unwind tables are registered at load, for a lock of its own, and never closes it: each load
// would keep one handle. Its registration and deregistration come here instead (the link's
// --wrap options, sim/card/CMakeLists.txt); the semaphore created during the registration is
// watched for and closed after the deregistration, the last thing the runtime does at unload.
namespace {

using CreateSemaphoreWFn = HANDLE(WINAPI*)(LPSECURITY_ATTRIBUTES, LONG, LONG, LPCWSTR);

bool g_registering = false;
HANDLE g_unwinder_semaphore = nullptr;

HANDLE WINAPI WatchedCreateSemaphoreW(LPSECURITY_ATTRIBUTES attributes, LONG initial, LONG maximum,
                                      LPCWSTR name) {
  const FARPROC address = GetProcAddress(GetModuleHandleA("kernel32.dll"), "CreateSemaphoreW");
  CreateSemaphoreWFn create = nullptr;
  static_assert(sizeof create == sizeof address);
  std::memcpy(&create, &address, sizeof create);
  if (create == nullptr) {
    SetLastError(ERROR_PROC_NOT_FOUND);
    return nullptr;
  }
  HANDLE semaphore = create(attributes, initial, maximum, name);
  if (g_registering && g_unwinder_semaphore == nullptr) {
    g_unwinder_semaphore = semaphore;
  }
  return semaphore;
}

}  // namespace

extern "C" {

// Every call of CreateSemaphoreW in this library, the runtimes' included, goes through this
// pointer, which the link would otherwise take from kernel32's import library.
CreateSemaphoreWFn korvu_sim_create_semaphore __asm__("__imp__CreateSemaphoreW@16") =
    &WatchedCreateSemaphoreW;

void __real___register_frame_info(const void* begin, void* object);
void* __real___deregister_frame_info(const void* begin);

void __wrap___register_frame_info(const void* begin, void* object) {
  g_registering = true;
  __real___register_frame_info(begin, object);
  g_registering = false;
}

void* __wrap___deregister_frame_info(const void* begin) {
  void* object = __real___deregister_frame_info(begin);
  if (g_unwinder_semaphore != nullptr) {
    CloseHandle(g_unwinder_semaphore);
    g_unwinder_semaphore = nullptr;
  }
  return object;
}

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
  namespace platform = korvu::sim::platform;
  switch (reason) {
    case DLL_PROCESS_ATTACH:
      DisableThreadLibraryCalls(instance);
      InitializeCriticalSection(&platform::g_lock);
      platform::g_lock_ready = true;
      korvu::sim::session::OnLoad();
      break;
    case DLL_PROCESS_DETACH:
      korvu::sim::session::OnUnload();
      platform::g_lock_ready = false;
      DeleteCriticalSection(&platform::g_lock);
      // Nothing of this library runs after its detach but the static destructors, which throw
      // nothing.
      __gnu_cxx::__freeres();
      break;
    default:
      break;
  }
  return TRUE;
}

}  // extern "C"
