// What the platform's module entry tells the driver: the module was attached, or is being detached.
#pragma once

namespace vz {

// Records the module's full file name in the driver object. moduleHandle is the platform's handle
// of this module (null on POSIX, where the platform finds the module from its own code).
void OnProcessAttach(void* moduleHandle);

// processTerminating: the whole process is ending, not just this module being unloaded.
void OnProcessDetach(bool processTerminating);

}  // namespace vz
