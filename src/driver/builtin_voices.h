// The card's built-in voices, in the card's own order: a voice's position is its number in the
// command that selects it. The first also gives the driver its default voice, speed, volume and
// pitch. LoadInternalVoices copies them into the first slots of the registry.
#pragma once

#include <cstdint>
#include <iterator>

#include "control/commands.h"
#include "voices/voices.h"

namespace vz {

struct BuiltInVoice {
  const char* Name;
  control::VoiceSelection Command;
  int32_t Speed;
  int32_t Volume;
  uint16_t Pitch;
};

inline constexpr BuiltInVoice kBuiltInVoices[] = {
    {"Paul", control::SelectVoiceCommand(0), 5, 6, 50},
    {"VADER", control::SelectVoiceCommand(1), 5, 6, 48},
    {"JIMMY", control::SelectVoiceCommand(2), 6, 6, 50},
    {"MIKE", control::SelectVoiceCommand(3), 5, 6, 50},
    {"DAVE", control::SelectVoiceCommand(4), 5, 6, 50},
    {"Kit", control::SelectVoiceCommand(5), 5, 6, 60},
    {"RANDY", control::SelectVoiceCommand(6), 5, 6, 50},
    {"ROBERT", control::SelectVoiceCommand(7), 5, 6, 50},
};

static_assert(std::size(kBuiltInVoices) <= voices::kVoiceSlots, "the registry holds them all");

}  // namespace vz
