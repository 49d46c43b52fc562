// How the card's commands become eSpeak NG's settings: one named table per command, each with
// its reason. The renderer looks everything up here; nothing else holds a number of these.
#pragma once

#include <cstdint>

namespace korvu::audio {

// Speed 0..9 as eSpeak NG's rate in words a minute. eSpeak's normal rate, 175, is the card's
// middle speed 5 (the driver's default); each step up is about a sixth faster, each step down
// slower, ending at eSpeak's slowest rate, 80, so that the whole range stays clear speech.
inline constexpr int kRateForSpeed[10] = {80, 105, 130, 150, 165, 175, 205, 240, 285, 340};

// Pitch 0..99 goes to eSpeak NG's pitch setting as it is: both run from 0 to 99 with 50 as the
// voice's own pitch, so that each voice keeps its character at every pitch.
inline constexpr int kMaxPitch = 99;

// Volume 0..9 as eSpeak NG's amplitude in percent. eSpeak's normal amplitude, 100, is the card's
// volume 6 (the driver's default); steps of 15 either side keep every step audible, volume 0
// included (a card turned all the way down is quiet, not dead), and the top stays below clipping.
inline constexpr int kAmplitudeForVolume[10] = {10, 25, 40, 55, 70, 85, 100, 115, 130, 145};

// What the card does at load and at its reset command.
inline constexpr std::uint32_t kStartVoice = 0;
inline constexpr std::uint32_t kStartSpeed = 5;
inline constexpr std::uint32_t kStartPitch = 50;
inline constexpr std::uint32_t kStartVolume = 6;

// One of the card's eight voices, as an eSpeak NG voice written out in full, so that it does not
// depend on which voice variants an installation has. The numbers are those of eSpeak's voice
// files: pitch in Hz (the base and the top of the voice's range), formants in percent of the
// language's own (frequency, strength, width), and eSpeak's scales for the rest.
struct VoiceCharacter {
  const char* name;       // the driver's built-in voice that selects this number
  const char* character;  // what it sounds like, and why
  bool female;
  int pitch_low_hz;
  int pitch_high_hz;
  int formant_frequency;  // all formants: below 100 a longer vocal tract (deeper), above shorter
  int formant_width;      // below 100 sharper, more resonant; above duller
  int intonation_range;   // eSpeak's pitch range setting, 0 (monotone) to 100; 50 is normal
  int flutter;            // slow pitch wobble; an old voice shakes
  int roughness;          // irregular voicing, 0..7; a creaky voice
  int breath;             // breath noise in the upper formants, 0..?; a whisper-like hiss
  int echo_ms;            // echo delay, 0 for none
  int echo_percent;       // echo strength
  int consonants;         // strength of consonants in percent
};

inline constexpr VoiceCharacter kVoices[8] = {
    {"Paul", "the card's plain adult man: the starting voice, every setting at its middle", false,
     82, 118, 100, 100, 50, 12, 2, 0, 0, 0, 100},
    {"VADER", "a deep, dark voice: low pitch, long vocal tract, little melody, a hall's echo",
     false, 48, 68, 86, 90, 30, 0, 3, 2, 110, 25, 110},
    {"JIMMY", "a young man: higher, brighter and livelier than Paul", false, 108, 152, 106, 100, 65,
     20, 1, 0, 0, 0, 100},
    {"MIKE", "a broadcaster: a full, steady man's voice with strong consonants", false, 92, 124, 97,
     85, 45, 0, 0, 0, 0, 0, 130},
    {"DAVE", "an old man: slightly lower, shaky and rough", false, 76, 110, 98, 110, 55, 60, 4, 1,
     0, 0, 90},
    {"Kit", "a child: high pitch and a short vocal tract, a wide melody", true, 240, 340, 125, 100,
     75, 10, 0, 0, 0, 0, 85},
    {"RANDY", "a woman: a higher pitch and formants than the men, a little breath", true, 165, 245,
     114, 105, 60, 16, 1, 2, 0, 0, 100},
    {"ROBERT", "a robot: one flat pitch and no wobble at all", false, 100, 101, 100, 70, 0, 0, 0, 0,
     0, 0, 110},
};

}  // namespace korvu::audio
