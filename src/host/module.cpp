// The module: the single driver object, the two exports, and what attach and detach do.
#include "host/module.h"

#include "device/device_library.h"
#include "host/abi.h"
#include "host/korvu_driver.h"
#include "platform/platform.h"
#include "util/text.h"

namespace vz {

namespace {

// The one driver object, in zero-initialised static storage for the module's whole lifetime. Its
// construction comes first among the module's static objects, so it exists before the attach
// notification on every platform; its destructor runs once, at unload.
__attribute__((init_priority(101))) KorvuDriver DriverObject;

// The attach notification's own buffer, and the size it hands the platform (NUL included).
constexpr uint32_t kAttachBufferCapacity = 200;
constexpr uint32_t kAttachNameSize = 199;

}  // namespace

void OnProcessAttach(void* moduleHandle) {
  char buffer[kAttachBufferCapacity];
  buffer[0] = '\0';
  platform::ModuleFileName(moduleHandle, buffer, kAttachNameSize);
  CopyText(TheDriver->ModulePath, buffer);
}

void OnProcessDetach(bool processTerminating) {
  device::ProcessTerminating = processTerminating;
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
