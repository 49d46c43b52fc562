// The seven entry points as the tap forwards them (platform_win32.cpp): each call goes to the
// real card library with its argument unchanged, its result comes back unchanged, and the call
// and its result are recorded after the real library returned. While no real library can be used
// (none found, the tap itself, a library that lacks an entry point, an unusable settings file)
// each answers as a card that cannot be used: 0, and for ReadByte 255, "nothing to report".
#pragma once

#include <cstdint>

namespace korvu::tap {

enum class Entry : std::uint8_t {
  kWriteByte,
  kReadByte,
  kWriteByteImmediate,
  kReadyCheck,
  kCheckVxdStatus,
  kPauseSpeech,
  kResumeSpeech,
};
inline constexpr int kEntryCount = 7;

std::int32_t Forward(Entry entry) noexcept;
std::int32_t Forward(Entry entry, std::int32_t argument) noexcept;

}  // namespace korvu::tap
