// Opening and closing the device connection.
//
// Open binds a fresh load of the card library before it touches anything else, so a failing Open
// leaves every field as it was; only the index read-back counters are cleared whatever happens. An
// Open on an open connection swaps the old load for the new one once the new one is bound, so the
// library stays loaded and is held exactly once; if the new bind fails, no connection is left.
#include "control/commands.h"
#include "control/index_rebuild.h"
#include "device/device_library.h"
#include "host/korvu_driver.h"
#include "util/text.h"
#include "voices/voices.h"

namespace vz {

namespace {

// Defaults a successful Open gives the tuning values the host reads back.
constexpr uint32_t kDefaultMinWordsInClause = 10;
constexpr uint32_t kDefaultMaxWordsInClause = 20;
constexpr uint32_t kDefaultMaxIndexDiff = 10;
constexpr uint16_t kDefaultWordsCapacity = 100;
constexpr uint16_t kDefaultWordsForceSpeak = 50;
constexpr uint16_t kDefaultWordsAverageLength = 20;
constexpr uint16_t kDefaultPunctuation = 5;
constexpr uint16_t kDefaultUpperCasePitchIncrement = 40;
constexpr char kDefaultLanguage[] = "English";
constexpr char kSynthName[] = "Korvu";

}  // namespace

int32_t KorvuDriver::Open(uint32_t, uint32_t, uint32_t, uint32_t) {
  control::TheIndexCounters = {};

  device::Binding binding;
  if (!device::BindCardLibrary(&binding)) {
    device::ReleaseConnection();
    return kStatusFailed;
  }
  device::ReleaseConnection();
  device::DeviceLibrary = binding.library;
  device::DeviceEntryPoints = binding.entries;

  for (uint8_t byte : control::kInitialisationBytes) {
    device::Call(device::DeviceEntryPoints.WriteByte, byte);
  }

  const voices::BuiltInVoice& first = voices::kBuiltInVoices[0];
  MinWordsInClause = kDefaultMinWordsInClause;
  MaxWordsInClause = kDefaultMaxWordsInClause;
  MaxIndexDiff = kDefaultMaxIndexDiff;
  WordsCapacity = kDefaultWordsCapacity;
  WordsForceSpeak = kDefaultWordsForceSpeak;
  WordsAverageLength = kDefaultWordsAverageLength;
  VolumeIncrease = control::kDefaultIncrease;
  SpeedIncrease = control::kDefaultIncrease;
  PitchIncrease = control::kDefaultIncrease;
  Volume = static_cast<uint32_t>(first.Volume);
  Speed = static_cast<uint32_t>(first.Speed);
  Pitch = first.Pitch;
  CopyText(VoiceName, first.Name);
  Punctuation = kDefaultPunctuation;
  UpperCasePitchIncrement = kDefaultUpperCasePitchIncrement;
  CopyText(Language, kDefaultLanguage);
  CopyText(SynthName, kSynthName);
  CopyText(ExtraText, EmptyText);

  for (VoiceEntry& slot : Voices) {
    slot.InUse = 0;
    slot.HeapBlock = nullptr;  // not released: a stale address must not be freed
  }
  SetRanges();
  UseInternalVoices = 1;
  return LoadInternalVoices();
}

int32_t KorvuDriver::Close() {
  device::ReleaseConnection();
  return TTSDriver::Close();
}

}  // namespace vz
