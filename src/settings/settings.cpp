// Reading the default voice parameters and the tuning values from the host's settings file.
//
// Each key is read on its own: a key that is absent leaves its field as it was (the field's value
// is the default of the read), except UseInternalVoices, which is 1 only when the file says
// exactly 1. Nothing is checked against the parameter bounds; the builders clamp what they are
// given.
#include "host/tts_driver.h"
#include "platform/platform.h"
#include "util/text.h"

namespace vz {

namespace {

constexpr char kDefaultsSection[] = "DefaultValues";
constexpr char kGeneralSection[] = "General";

void ReadInto(uint32_t& field, const char* section, const char* key, const char* path) {
  field = platform::ReadProfileInt(section, key, field, path);
}

// 16-bit fields keep the low 16 bits of what is read.
void ReadInto(uint16_t& field, const char* section, const char* key, const char* path) {
  field = static_cast<uint16_t>(platform::ReadProfileInt(section, key, field, path));
}

// The field's own text is the default; it is copied first so that the read never works on
// overlapping buffers.
template <size_t N>
void ReadInto(char (&field)[N], const char* section, const char* key, const char* path) {
  char current[N];
  CopyText(current, field);
  platform::ReadProfileString(section, key, current, field, N, path);
}

}  // namespace

int32_t TTSDriver::LoadSettings(const char* path) {
  ReadInto(Volume, kDefaultsSection, "Volume", path);
  ReadInto(Speed, kDefaultsSection, "Speed", path);
  ReadInto(Pitch, kDefaultsSection, "Pitch", path);
  ReadInto(Punctuation, kDefaultsSection, "Punctuation", path);
  ReadInto(UpperCasePitchIncrement, kDefaultsSection, "UpperCasePitchIncrement", path);
  ReadInto(VoiceName, kDefaultsSection, "VoiceName", path);
  ReadInto(Language, kDefaultsSection, "Language", path);
  ReadInto(VolumeIncrease, kGeneralSection, "VolumeIncrease", path);
  ReadInto(PitchIncrease, kGeneralSection, "PitchIncrease", path);
  ReadInto(SpeedIncrease, kGeneralSection, "SpeedIncrease", path);
  ReadInto(MinWordsInClause, kGeneralSection, "MinWordsInClause", path);
  ReadInto(MaxWordsInClause, kGeneralSection, "MaxWordsInClause", path);
  ReadInto(MaxIndexDiff, kGeneralSection, "MaxIndexDiff", path);
  ReadInto(WordsCapacity, kGeneralSection, "WordsCapacity", path);
  ReadInto(WordsForceSpeak, kGeneralSection, "WordsForceSpeak", path);
  ReadInto(WordsAverageLength, kGeneralSection, "WordsAverageLength", path);
  UseInternalVoices =
      platform::ReadProfileInt(kGeneralSection, "UseInternalVoices", 0, path) == 1 ? 1 : 0;
  return kStatusOk;
}

}  // namespace vz
