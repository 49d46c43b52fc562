// The seventeen keys LoadSettings reads from the settings file, in the order it reads them, with
// the field that receives each. LoadSettings walks this table; tests that hold the platform's
// profile reading against another reader use it too, so both ask exactly what the driver asks.
#pragma once

#include <cstddef>
#include <cstdint>

#include "driver/tts_driver.h"

namespace vz::settings {

enum class KeyKind : uint8_t {
  kNumber32,  // read with the field as the default, stored whole
  kNumber16,  // read with the field (zero high bits) as the default, low 16 bits stored
  kText,      // read with kAbsentText as the default, kTextCapacity bytes; kept when absent
  kFlag,      // read with kFlagDefault; the field becomes 1 for exactly 1, else 0
};

// The text keys fill their field whole: at most 127 characters and the NUL.
constexpr uint32_t kTextCapacity = kNameCapacity;
// A flag is set only by the file: an absent key clears it.
constexpr uint32_t kFlagDefault = 0;
// The default of a text read, and so what it gives for an absent key: a line feed, which no value
// in a file can be (it ends every line). The field's own text cannot be the default, because the
// profile reading drops trailing blanks and enclosing quotes from a default.
constexpr char kAbsentText[] = "\n";

constexpr char kDefaultsSection[] = "DefaultValues";
constexpr char kGeneralSection[] = "General";

// One key and its field; only the member of the key's kind is set.
struct SettingsKey {
  const char* section;
  const char* name;
  KeyKind kind;
  uint32_t TTSDriver::*number32;
  uint16_t TTSDriver::*number16;
  char (TTSDriver::*text)[kNameCapacity];
  int32_t TTSDriver::*flag;
};

constexpr SettingsKey Number32(const char* section, const char* name, uint32_t TTSDriver::*field) {
  return {section, name, KeyKind::kNumber32, field, nullptr, nullptr, nullptr};
}
constexpr SettingsKey Number16(const char* section, const char* name, uint16_t TTSDriver::*field) {
  return {section, name, KeyKind::kNumber16, nullptr, field, nullptr, nullptr};
}
constexpr SettingsKey Text(const char* section, const char* name,
                           char (TTSDriver::*field)[kNameCapacity]) {
  return {section, name, KeyKind::kText, nullptr, nullptr, field, nullptr};
}
constexpr SettingsKey Flag(const char* section, const char* name, int32_t TTSDriver::*field) {
  return {section, name, KeyKind::kFlag, nullptr, nullptr, nullptr, field};
}

constexpr size_t kKeyCount = 17;

inline constexpr SettingsKey kKeys[kKeyCount] = {
    Number32(kDefaultsSection, "Volume", &TTSDriver::Volume),
    Number32(kDefaultsSection, "Speed", &TTSDriver::Speed),
    Number32(kDefaultsSection, "Pitch", &TTSDriver::Pitch),
    Number16(kDefaultsSection, "Punctuation", &TTSDriver::Punctuation),
    Number16(kDefaultsSection, "UpperCasePitchIncrement", &TTSDriver::UpperCasePitchIncrement),
    Text(kDefaultsSection, "VoiceName", &TTSDriver::VoiceName),
    Text(kDefaultsSection, "Language", &TTSDriver::Language),
    Number16(kGeneralSection, "VolumeIncrease", &TTSDriver::VolumeIncrease),
    Number16(kGeneralSection, "PitchIncrease", &TTSDriver::PitchIncrease),
    Number16(kGeneralSection, "SpeedIncrease", &TTSDriver::SpeedIncrease),
    Number32(kGeneralSection, "MinWordsInClause", &TTSDriver::MinWordsInClause),
    Number32(kGeneralSection, "MaxWordsInClause", &TTSDriver::MaxWordsInClause),
    Number32(kGeneralSection, "MaxIndexDiff", &TTSDriver::MaxIndexDiff),
    Number16(kGeneralSection, "WordsCapacity", &TTSDriver::WordsCapacity),
    Number16(kGeneralSection, "WordsForceSpeak", &TTSDriver::WordsForceSpeak),
    Number16(kGeneralSection, "WordsAverageLength", &TTSDriver::WordsAverageLength),
    Flag(kGeneralSection, "UseInternalVoices", &TTSDriver::UseInternalVoices),
};

}  // namespace vz::settings
