// The DLL's entry point. The C runtime has constructed the driver object before the attach
// notification arrives, and runs its destructor after the detach notification.
#include <windows.h>

#include "platform/module_hooks.h"

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved) {
  switch (reason) {
    case DLL_PROCESS_ATTACH:
      vz::OnModuleLoad(instance);
      break;
    case DLL_PROCESS_DETACH:
      // A non-null reserved value means the process is terminating.
      vz::OnModuleUnload(reserved != nullptr);
      break;
    default:  // thread notifications change nothing
      break;
  }
  return TRUE;
}
