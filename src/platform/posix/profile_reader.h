// A private-profile (INI) reader for platforms that have none, answering as Windows does for ANSI,
// UTF-8 and UTF-16 files (profile_reader.cpp tells how a file reads).
#pragma once

#include <cstdint>

namespace vz::posix {

uint32_t ReadProfileInt(const char* section, const char* key, uint32_t fallback, const char* path);
void ReadProfileString(const char* section, const char* key, const char* fallback, char* out,
                       uint32_t capacity, const char* path);

}  // namespace vz::posix
