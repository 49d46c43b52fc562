// Opening and closing the device connection (slots 40, 41), the host's destructor slot (54) and
// the object's destruction at unload.
//
// Open binds a fresh load of the card library before it touches anything else, so a failing Open
// leaves every field as it was; only the index read-back counters are cleared whatever happens. An
// Open on an open connection swaps the old load for the new one once the new one is bound, so the
// library stays loaded and is held exactly once; if the new bind fails, no connection is left.
#include "control/commands.h"
#include "driver/builtin_voices.h"
#include "driver/korvu_driver.h"
#include "util/text.h"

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
  Counters = {};

  device::Connection fresh = {};
  if (!device::Bind(*Os, &fresh)) {
    device::Release(*Os, &Connection);
    return kStatusFailed;
  }
  device::Release(*Os, &Connection);
  Connection = fresh;

  for (uint8_t byte : control::kInitialisationBytes) {
    device::Call(Connection.entries.WriteByte, byte);
  }

  const BuiltInVoice& first = kBuiltInVoices[0];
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
  device::Release(*Os, &Connection);
  return TTSDriver::Close();
}

// The host's destructor slot: the object is static and is never freed, so destroying it for the
// host means closing it.
void* KorvuDriver::DestroyForHost(uint32_t /*flags*/) {
  Close();
  return this;
}

KorvuDriver::~KorvuDriver() {
  // While the process terminates, other modules may already be gone and the system reclaims
  // everything: releasing the card library then is unsafe, so it is only forgotten.
  if (ProcessTerminating)
    device::Forget(&Connection);
  Close();
}

}  // namespace vz
