// A private-profile (INI) reader for platforms that have none, answering as Windows does for ANSI,
// UTF-8 and UTF-16 files (profile_reader.cpp tells how a file reads).
//
// The file is read once for a whole list of reads, and each key gets the answer that Windows gives
// when it is asked on its own.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>

#include "platform/platform.h"

namespace vz::posix {

// The largest settings file that is read: 1 MiB. The seventeen keys the driver reads, with values
// of the longest form, take under 2 KiB, so this leaves room for comments and the sections of
// other programs many times over, while a file of any size is given up at once (its size is known
// before a byte is read). A file above it is read as absent, as is anything that is not a regular
// file.
constexpr uint64_t kMaxProfileSize = uint64_t{1} << 20;

// The call that takes the file's bytes: read(2), or a test's own that counts what is read.
using ReadCall = ssize_t (*)(int fd, void* buffer, size_t size);

// Answers every read of the list from the file at path (null: no file), reading through readCall.
void ReadProfileFile(const char* path, platform::ProfileRead* reads, uint32_t count,
                     ReadCall readCall);

// The same from a file's bytes in memory (size bytes at bytes), as if read from an existing file.
void ReadProfileBytes(const uint8_t* bytes, size_t size, platform::ProfileRead* reads,
                      uint32_t count);

// One key on its own, with the Windows calls' arguments.
uint32_t ReadProfileInt(const char* section, const char* key, uint32_t fallback, const char* path);
void ReadProfileString(const char* section, const char* key, const char* fallback, char* out,
                       uint32_t capacity, const char* path);

}  // namespace vz::posix
