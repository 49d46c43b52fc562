// The table of the platform's real calls; the build compiles exactly one platform's functions.
#include "platform/os_calls.h"

namespace vz::platform {

const OsCalls kSystemCalls = {
    &LoadCardLibrary, &FindEntry, &ReleaseLibrary, &ModuleFileName, &ReadProfile,
};

}  // namespace vz::platform
