// Command builders: clamp, then print with the command's fixed format.
#include "control/commands.h"

#include <cstdio>

namespace vz::control {
namespace {

// Speed and volume print without leading zeros; pitch and marker numbers always with two digits.
constexpr char kSpeedFormat[] = "\x01%dS";
constexpr char kPitchFormat[] = "\x01%02dP";
constexpr char kVolumeFormat[] = "\x01%dV";
constexpr char kIndexFormat[] = "\x01%02dI";

char* Print(char* out, size_t capacity, const char* format, unsigned value) {
  if (capacity == 0)
    return out;
  // Every value printed here has been clamped or reduced, so it fits an int. A result cut to fit
  // the buffer is still terminated, so the printed length is not needed.
  static_cast<void>(std::snprintf(out, capacity, format, static_cast<int>(value)));
  return out;
}

}  // namespace

char* BuildSpeedCommand(char* out, size_t capacity, uint32_t speed, Bounds<uint32_t> bounds) {
  return Print(out, capacity, kSpeedFormat, Clamp(speed, bounds));
}

char* BuildPitchCommand(char* out, size_t capacity, uint16_t pitch, Bounds<uint16_t> bounds) {
  return Print(out, capacity, kPitchFormat, Clamp(pitch, bounds));
}

char* BuildVolumeCommand(char* out, size_t capacity, uint32_t volume, Bounds<uint32_t> bounds) {
  return Print(out, capacity, kVolumeFormat, Clamp(volume, bounds));
}

char* BuildIndexCommand(char* out, size_t capacity, uint16_t index) {
  return Print(out, capacity, kIndexFormat, index % kIndexModulus);
}

}  // namespace vz::control
