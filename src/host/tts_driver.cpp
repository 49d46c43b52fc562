// The card-independent operations: getters, name getters, constants, options and the callback.
#include "host/tts_driver.h"

#include <cstdlib>

#include "util/text.h"

namespace vz {

TTSDriver* TheDriver = nullptr;
char SharedText[kSharedTextCapacity];
const char EmptyText[1] = "";

namespace {
// What the host reads as the interface it talks to.
constexpr uint32_t kInterfaceVersion = 0x03000000;
// Answers of operations whose meaning to the host is a fixed value.
constexpr int32_t kAlwaysOne = 1;
constexpr int32_t kFixedCode = 119;
constexpr int32_t kOptionAnswer = 1;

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
const char* TTSDriver::BlankCommand(uint32_t /*ignored*/) {
  return nullptr;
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

int32_t TTSDriver::SetIndexCallback(IndexCallbackFn callback, int32_t data) {
  IndexCallback = callback;
  IndexCallbackData = data;
  return kStatusOk;
}

int32_t TTSDriver::PollIndex() {
  return kStatusOk;
}

const char* TTSDriver::GetSynthName() {
  return CopyToShared(SynthName);
}

// Releases the registry's heap blocks. Nothing allocates one, so normally there is nothing to do.
int32_t TTSDriver::Close() {
  for (VoiceEntry& slot : Voices) {
    if (slot.HeapBlock != nullptr) {
      std::free(slot.HeapBlock);
      slot.HeapBlock = nullptr;
    }
  }
  return kStatusOk;
}

int32_t TTSDriver::AlwaysOne() {
  return kAlwaysOne;
}
void TTSDriver::IgnoreThree(uint32_t, uint32_t, uint32_t) {}
int32_t TTSDriver::FixedCode(uint32_t /*ignored*/) {
  return kFixedCode;
}
void TTSDriver::SetOptionA(int32_t value) {
  OptionA = value;
}
int32_t TTSDriver::QueryOptionA() {
  return kOptionAnswer;
}
void TTSDriver::SetOptionB(int32_t value) {
  OptionB = value;
}
int32_t TTSDriver::QueryOptionB() {
  return kOptionAnswer;
}
int32_t TTSDriver::IgnoreOne(uint32_t /*ignored*/) {
  return 0;
}

// The base part has nothing to destroy.
void* TTSDriver::DestroyForHost(uint32_t /*flags*/) {
  return this;
}

uint16_t TTSDriver::GetWordsCapacity() {
  return WordsCapacity;
}
uint32_t TTSDriver::GetInterfaceVersion() {
  return kInterfaceVersion;
}

int32_t TTSDriver::RaiseIndex(int32_t value) {
  if (IndexCallback == nullptr)
    return 0;
  return IndexCallback(IndexCallbackData, value);
}

}  // namespace vz
