// The module: the single driver object, the two exports, and the two hooks the platform's module
// entry calls at load and unload.
#include "driver/abi.h"
#include "driver/korvu_driver.h"
#include "platform/module_hooks.h"
#include "util/text.h"

namespace vz {

namespace {

// The one driver object, in zero-initialised static storage for the module's whole lifetime. Its
// construction comes first among the module's static objects, so it exists before the load hook
// runs on every platform; its destructor runs once, at unload, after the unload hook.
__attribute__((init_priority(101))) KorvuDriver DriverObject;

// The load hook's own buffer, and the size it hands the platform (NUL included).
constexpr uint32_t kLoadBufferCapacity = 200;
constexpr uint32_t kLoadNameSize = 199;

}  // namespace

// Records the module's full file name in the driver object.
void OnModuleLoad(void* moduleHandle) {
  char buffer[kLoadBufferCapacity];
  buffer[0] = '\0';
  TheDriver->Os->ModuleFileName(moduleHandle, buffer, kLoadNameSize);
  CopyText(TheDriver->ModulePath, buffer);
}

// Remembers whether the process is ending, for the object's destructor that follows.
void OnModuleUnload(bool processTerminating) {
  DriverObject.ProcessTerminating = processTerminating;
}

}  // namespace vz

extern "C" {

// Hands out the driver object. Always succeeds.
VZ_CDECL int32_t GetTTSInterface(vz::TTSDriver** driver) {
  *driver = vz::TheDriver;
  return 0;
}

// The interface version, asked of the object through its table.
VZ_CDECL uint32_t GetTTSInterfaceVersion() {
  return vz::TheDriver->GetInterfaceVersion();
}
}
