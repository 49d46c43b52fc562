// Command builders: clamp, then write Ctrl-A, the number and the command letter.
#include "control/commands.h"

#include "util/decimal.h"

namespace vz::control {
namespace {

// A number command's form: Ctrl-A, the number with at least `digits` digits, the letter.
// Speed and volume print without leading zeros; pitch and marker numbers always with two digits.
struct NumberForm {
  unsigned digits;
  char letter;
};
constexpr NumberForm kSpeedForm{1, 'S'};
constexpr NumberForm kPitchForm{2, 'P'};
constexpr NumberForm kVolumeForm{1, 'V'};
constexpr NumberForm kIndexForm{2, 'I'};

// A result cut to fit the buffer is still terminated, so the length written is not needed.
char* Print(char* out, size_t capacity, NumberForm form, uint32_t value) {
  size_t length = AppendChar(out, capacity, 0, kCommandStart);
  length = AppendDecimal(out, capacity, length, value, form.digits);
  AppendChar(out, capacity, length, form.letter);
  return out;
}

}  // namespace

char* BuildSpeedCommand(char* out, size_t capacity, uint32_t speed, Bounds<uint32_t> bounds) {
  return Print(out, capacity, kSpeedForm, Clamp(speed, bounds));
}

char* BuildPitchCommand(char* out, size_t capacity, uint16_t pitch, Bounds<uint16_t> bounds) {
  return Print(out, capacity, kPitchForm, Clamp(pitch, bounds));
}

char* BuildVolumeCommand(char* out, size_t capacity, uint32_t volume, Bounds<uint32_t> bounds) {
  return Print(out, capacity, kVolumeForm, Clamp(volume, bounds));
}

char* BuildIndexCommand(char* out, size_t capacity, uint16_t index) {
  return Print(out, capacity, kIndexForm, index % kIndexModulus);
}

}  // namespace vz::control
