// The driver object's construction, the module-wide names the interface gives, and the getters:
// the parameters and their bounds (slots 0 to 12), the steps and tuning values (20 to 28), the
// synthesizer's name (39), the words capacity (55) and the interface version (56).
#include "driver/tts_driver.h"

#include "util/text.h"

namespace vz {

TTSDriver* TheDriver = nullptr;
char SharedText[kSharedTextCapacity];
const char EmptyText[1] = "";

namespace {
// What the host reads as the interface it talks to.
constexpr uint32_t kInterfaceVersion = 0x03000000;

const char* CopyToShared(const char* text) {
  CopyText(SharedText, text);
  return SharedText;
}
}  // namespace

// The object lives in zero-initialised static storage: the fields set here are the only ones that
// start other than zero or empty.
TTSDriver::TTSDriver() {
  IndexCallback = nullptr;
  IndexCallbackData = 0;
  ModulePath[0] = '\0';
  LanguageCount = 0;
  OptionA = 1;
  OptionB = 1;
  Os = &platform::kSystemCalls;
  TheDriver = this;
}

uint32_t TTSDriver::GetSpeed() {
  return Speed;
}
uint32_t TTSDriver::GetVolume() {
  return Volume;
}
uint16_t TTSDriver::GetPitch() {
  return static_cast<uint16_t>(Pitch);
}
uint16_t TTSDriver::GetPunctuation() {
  return Punctuation;
}
uint16_t TTSDriver::GetUpperCasePitchIncrement() {
  return UpperCasePitchIncrement;
}
const char* TTSDriver::GetVoiceName() {
  return CopyToShared(VoiceName);
}
const char* TTSDriver::GetLanguage() {
  return CopyToShared(Language);
}
uint32_t TTSDriver::GetMaxSpeed() {
  return MaxSpeed;
}
uint32_t TTSDriver::GetMinSpeed() {
  return MinSpeed;
}
uint16_t TTSDriver::GetMaxPitch() {
  return MaxPitch;
}
uint16_t TTSDriver::GetMinPitch() {
  return MinPitch;
}
uint32_t TTSDriver::GetMaxVolume() {
  return MaxVolume;
}
uint32_t TTSDriver::GetMinVolume() {
  return MinVolume;
}
uint32_t TTSDriver::GetSpeedIncrease() {
  return SpeedIncrease;
}
uint16_t TTSDriver::GetPitchIncrease() {
  return PitchIncrease;
}
uint32_t TTSDriver::GetVolumeIncrease() {
  return VolumeIncrease;
}
uint32_t TTSDriver::GetMinWordsInClause() {
  return MinWordsInClause;
}
uint32_t TTSDriver::GetMaxWordsInClause() {
  return MaxWordsInClause;
}
uint32_t TTSDriver::GetMaxIndexDiff() {
  return MaxIndexDiff;
}
uint16_t TTSDriver::GetWordsForceSpeak() {
  return WordsForceSpeak;
}
uint16_t TTSDriver::GetZeroWord() {
  return 0;
}
uint16_t TTSDriver::GetWordsAverageLength() {
  return WordsAverageLength;
}
const char* TTSDriver::GetSynthName() {
  return CopyToShared(SynthName);
}
uint16_t TTSDriver::GetWordsCapacity() {
  return WordsCapacity;
}
uint32_t TTSDriver::GetInterfaceVersion() {
  return kInterfaceVersion;
}

}  // namespace vz
