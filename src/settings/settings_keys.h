// The seventeen keys LoadSettings reads from the settings file, in the order it reads them.
//
// The list is written once, as VZ_SETTINGS_KEYS: each row X(section, name, kind) gives the key's
// section, its name, which is also the name of the field that receives it, and how it is read.
// kKeys is the list as a table, for code that walks the keys; settings.h makes from it the set of
// fields a read fills. Tests that hold the platform's profile reading against another reader use
// the table too, so both ask exactly what the driver asks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>

namespace vz::settings {

enum class KeyKind : uint8_t {
  kNumber32,  // read with the field as the default, stored whole
  kNumber16,  // read with the field (zero high bits) as the default, low 16 bits stored
  kText,      // read with kAbsentText as the default, kTextCapacity bytes; kept when absent
  kFlag,      // read with kFlagDefault; the field becomes 1 for exactly 1, else 0
};

// The text keys fill their field whole: at most 127 characters and the NUL.
constexpr uint32_t kTextCapacity = 128;
// A flag is set only by the file: an absent key clears it.
constexpr uint32_t kFlagDefault = 0;
// The default of a text read, and so what it gives for an absent key: a line feed, which no value
// in a file can be (it ends every line). The field's own text cannot be the default, because the
// profile reading drops trailing blanks and enclosing quotes from a default.
constexpr char kAbsentText[] = "\n";

constexpr char kDefaultsSection[] = "DefaultValues";
constexpr char kGeneralSection[] = "General";

// The list is an X-macro, written once; the macros that expand it are the only others.
// NOLINTBEGIN(cppcoreguidelines-macro-usage)
// clang-format off
#define VZ_SETTINGS_KEYS(X)                                  \
  X(kDefaultsSection, Volume, kNumber32)                     \
  X(kDefaultsSection, Speed, kNumber32)                      \
  X(kDefaultsSection, Pitch, kNumber32)                      \
  X(kDefaultsSection, Punctuation, kNumber16)                \
  X(kDefaultsSection, UpperCasePitchIncrement, kNumber16)    \
  X(kDefaultsSection, VoiceName, kText)                      \
  X(kDefaultsSection, Language, kText)                       \
  X(kGeneralSection, VolumeIncrease, kNumber16)              \
  X(kGeneralSection, PitchIncrease, kNumber16)               \
  X(kGeneralSection, SpeedIncrease, kNumber16)               \
  X(kGeneralSection, MinWordsInClause, kNumber32)            \
  X(kGeneralSection, MaxWordsInClause, kNumber32)            \
  X(kGeneralSection, MaxIndexDiff, kNumber32)                \
  X(kGeneralSection, WordsCapacity, kNumber16)               \
  X(kGeneralSection, WordsForceSpeak, kNumber16)             \
  X(kGeneralSection, WordsAverageLength, kNumber16)          \
  X(kGeneralSection, UseInternalVoices, kFlag)
// clang-format on

// One key: its section, its name and how it is read.
struct SettingsKey {
  const char* section;
  const char* name;
  KeyKind kind;
};

#define VZ_SETTINGS_KEY_ROW(section, name, kind) SettingsKey{section, #name, KeyKind::kind},
inline constexpr SettingsKey kKeys[] = {VZ_SETTINGS_KEYS(VZ_SETTINGS_KEY_ROW)};
#undef VZ_SETTINGS_KEY_ROW
// NOLINTEND(cppcoreguidelines-macro-usage)

constexpr size_t kKeyCount = std::size(kKeys);

// How many keys are read in a kind's way (a text needs a buffer of its own while the file is read).
constexpr size_t CountOf(KeyKind kind) {
  size_t count = 0;
  for (const SettingsKey& key : kKeys)
    count += key.kind == kind ? 1 : 0;
  return count;
}

}  // namespace vz::settings
