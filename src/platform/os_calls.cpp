// The table of the platform's real calls; the build compiles exactly one platform's functions.
#include "platform/os_calls.h"

namespace vz::platform {

const OsCalls kSystemCalls = {
    .LoadCardLibrary = &LoadCardLibrary,
    .FindEntry = &FindEntry,
    .ReleaseLibrary = &ReleaseLibrary,
    .ModuleFileName = &ModuleFileName,
    .ReadProfile = &ReadProfile,
};

}  // namespace vz::platform
