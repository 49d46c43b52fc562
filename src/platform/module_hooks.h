// What the platform's module entry (DllMain, the POSIX constructor and destructor) tells the
// driver. The platform declares these two hooks and calls them; the driver defines them. The
// driver object is constructed before the load hook runs and destroyed after the unload hook.
#pragma once

namespace vz {

// The module has been loaded into a process. moduleHandle is the platform's handle of this module
// (null on POSIX, where the platform finds the module from its own code).
void OnModuleLoad(void* moduleHandle);

// The module is being unloaded. processTerminating: the whole process is ending, not just this
// module going away.
void OnModuleUnload(bool processTerminating);

}  // namespace vz
