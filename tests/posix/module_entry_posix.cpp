// Attach and detach for the shared object. The driver object is constructed first among the
// module's static objects, so it exists when the attach below runs; its destructor runs after the
// detach.
#include "platform/module_hooks.h"

namespace {

__attribute__((constructor)) void AttachModule() {
  vz::OnModuleLoad(nullptr);
}

__attribute__((destructor)) void DetachModule() {
  vz::OnModuleUnload(false);
}

}  // namespace
