// The card's eight built-in voices and the name matching of the voice registry.
#pragma once

#include <cstddef>
#include <cstdint>

#include "host/tts_driver.h"

namespace vz::voices {

struct BuiltInVoice {
  char Name[10];
  char Command[10];  // Ctrl-A, the voice's position as a digit, "O"
  int32_t Speed;
  int32_t Volume;
  uint16_t Pitch;
};

constexpr size_t kBuiltInVoiceCount = 8;
// The first record also gives the driver its default voice, speed, volume and pitch.
extern const BuiltInVoice kBuiltInVoices[kBuiltInVoiceCount];

// True when the first strlen(asked) bytes of name equal asked, the letters A to Z equal to a to z
// and every other byte (above 0x7F too) exact. A name shorter than asked never matches; the empty
// asked name matches every name.
bool NameMatches(const char* asked, const char* name);

// The first slot in use whose Name matches, or null.
const VoiceEntry* FindVoice(const VoiceEntry (&voices)[kVoiceSlots], const char* asked);

}  // namespace vz::voices
