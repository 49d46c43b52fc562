// Windows side of the simulated card library: load and unload through DllMain, and the
// environment through GetEnvironmentVariableA, so that a test program's SetEnvironmentVariableA
// is seen.
#include <windows.h>

#include <vector>

#include "card_session.h"
#include "platform.h"

namespace korvu::sim::platform {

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

}  // namespace korvu::sim::platform

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
  switch (reason) {
    case DLL_PROCESS_ATTACH:
      DisableThreadLibraryCalls(instance);
      korvu::sim::session::OnLoad();
      break;
    case DLL_PROCESS_DETACH:
      korvu::sim::session::OnUnload();
      break;
    default:
      break;
  }
  return TRUE;
}
