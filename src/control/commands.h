// The card's in-band command language, and the builders that turn numbers into commands.
//
// Every command begins with Ctrl-A, then a decimal number (some forms have none) and one command
// letter. Builders are pure: they write into the caller's buffer and talk to no card; the host
// places their results in the text it speaks.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vz::control {

constexpr char kCommandStart = '\x01';  // Ctrl-A opens every command
constexpr char kStopByte = '\x18';      // Ctrl-X: drop what is queued and stop speaking

// Parameter bounds. The card takes speed and volume as one digit, pitch as two.
constexpr uint32_t kMaxSpeed = 9;
constexpr uint32_t kMinSpeed = 0;
constexpr uint32_t kMaxVolume = 9;
constexpr uint32_t kMinVolume = 0;
constexpr uint16_t kMaxPitch = 99;
constexpr uint16_t kMinPitch = 0;
// The step the host is told to move a parameter by; the driver never computes with it.
constexpr uint16_t kDefaultIncrease = 1;

// A marker carries two digits, so its number is taken modulo 100.
constexpr uint16_t kIndexModulus = 100;

// The two commands the card is given when a connection opens, as one closed piece:
// Ctrl-A "@", Ctrl-A "6B", NUL.
constexpr uint8_t kInitialisationBytes[] = {0x01, 0x40, 0x01, 0x36, 0x42, 0x00};

// Bounds of one parameter. The comparisons are unsigned, so a negative number from the host counts
// as a very large one and gives the upper bound.
template <typename T>
struct Bounds {
  T min;
  T max;
};

// Clamp as the card's builders always have: the upper bound first, then the lower bound tested
// against the argument itself (not the value the upper bound left).
template <typename T>
constexpr T Clamp(T argument, Bounds<T> bounds) {
  T value = argument > bounds.max ? bounds.max : argument;
  if (argument < bounds.min)
    value = bounds.min;
  return value;
}

// The command that selects one of the card's built-in voices: Ctrl-A, the voice's number as one
// digit, "O". Made at compile time, for the built-in voice table; a number without a digit of its
// own does not compile.
struct VoiceSelection {
  char Text[4];
};
consteval VoiceSelection SelectVoiceCommand(uint8_t number) {
  constexpr char kDigits[] = {'0', '1', '2', '3', '4', '5', '6', '7', '8', '9'};
  return {{kCommandStart, kDigits[number], 'O', '\0'}};
}

// Each writes the command, NUL-terminated, into out (at most capacity bytes, NUL included) and
// returns out.
char* BuildSpeedCommand(char* out, size_t capacity, uint32_t speed, Bounds<uint32_t> bounds);
char* BuildPitchCommand(char* out, size_t capacity, uint16_t pitch, Bounds<uint16_t> bounds);
char* BuildVolumeCommand(char* out, size_t capacity, uint32_t volume, Bounds<uint32_t> bounds);
char* BuildIndexCommand(char* out, size_t capacity, uint16_t index);

}  // namespace vz::control
