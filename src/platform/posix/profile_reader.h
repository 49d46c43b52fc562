// A private-profile (INI) reader for platforms that have none, answering as Windows does for
// ordinary files.
#pragma once

#include <cstdint>

namespace vz::posix {

uint32_t ReadProfileInt(const char* section, const char* key, uint32_t fallback, const char* path);
void ReadProfileString(const char* section, const char* key, const char* fallback, char* out,
                       uint32_t capacity, const char* path);

}  // namespace vz::posix
