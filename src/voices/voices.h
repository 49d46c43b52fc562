// The voice registry: its slots, the name matching and the lookups. Free functions over the
// registry array, which the driver object holds.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vz::voices {

// One slot of the voice registry.
struct VoiceEntry {
  int32_t InUse;         // nonzero while the slot holds a voice
  uint8_t Reserved[16];  // never read or written
  char SynthName[128];   // synthesizer that speaks the voice
  char Name[256];        // matched by the lookups; ListVoices hands out its address
  char Command[128];     // command string that selects the voice
  void* HeapBlock;       // block owned by the slot, released by Close; nothing allocates one
  int32_t Speed;
  int32_t Volume;
  int16_t Pitch;
};

constexpr size_t kVoiceSlots = 50;
using Registry = VoiceEntry[kVoiceSlots];

// True when the first strlen(asked) bytes of name equal asked, the letters A to Z equal to a to z
// and every other byte (above 0x7F too) exact. A name shorter than asked never matches; the empty
// asked name matches every name.
bool NameMatches(const char* asked, const char* name);

// The first slot in use whose Name matches, or null.
const VoiceEntry* FindVoice(const Registry& registry, const char* asked);

// The addresses of the names of the slots in use, in slot order, into names (room for
// kVoiceSlots); their number into *count.
void ListNames(const Registry& registry, const char** names, uint16_t* count);

}  // namespace vz::voices
