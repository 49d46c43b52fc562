// What only the native side of the device-link adapter offers, for the native-only cases (where
// the POSIX driver looks for its card).
#pragma once

#include <string>

namespace devicelink {

// The folder of the stage device_<variant>.
std::string StageDir(const std::string& variant);
// Whether the file at `path` is loaded in this process (as a library).
bool IsLoaded(const std::string& path);

}  // namespace devicelink
