// The voice registry's operations: the voice command (slot 14), the listings (35, 44), the three
// value lookups (36 to 38) and the built-in voices (53).
#include "voices/voices.h"

#include <iterator>

#include "driver/builtin_voices.h"
#include "driver/korvu_driver.h"
#include "util/text.h"

namespace vz {

int32_t KorvuDriver::LoadInternalVoices() {
  for (size_t k = 0; k < std::size(kBuiltInVoices); ++k) {
    const BuiltInVoice& voice = kBuiltInVoices[k];
    VoiceEntry& slot = Voices[k];
    CopyText(slot.SynthName, SynthName);
    CopyText(slot.Name, voice.Name);
    CopyText(slot.Command, voice.Command.Text);
    slot.Speed = voice.Speed;
    slot.Volume = voice.Volume;
    slot.Pitch = static_cast<int16_t>(voice.Pitch);
    slot.InUse = 1;
    slot.HeapBlock = nullptr;  // not released: nothing ever allocates one
  }
  return kStatusOk;
}

// The registry slot's stored command, copied into the result text.
const char* KorvuDriver::VoiceCommand(const char* voiceName) {
  const VoiceEntry* voice = voices::FindVoice(Voices, voiceName);
  CopyText(ResultText, voice != nullptr ? voice->Command : EmptyText);
  return ResultText;
}

int16_t TTSDriver::GetVoicePitch(const char* voiceName) {
  const VoiceEntry* voice = voices::FindVoice(Voices, voiceName);
  return voice != nullptr ? voice->Pitch : int16_t{-1};
}

int32_t TTSDriver::GetVoiceVolume(const char* voiceName) {
  const VoiceEntry* voice = voices::FindVoice(Voices, voiceName);
  return voice != nullptr ? voice->Volume : -1;
}

int32_t TTSDriver::GetVoiceSpeed(const char* voiceName) {
  const VoiceEntry* voice = voices::FindVoice(Voices, voiceName);
  return voice != nullptr ? voice->Speed : -1;
}

// The caller's array has room for 50 addresses, the size of the registry.
int32_t TTSDriver::ListVoices(const char** names, uint32_t /*ignored*/, uint16_t* count) {
  voices::ListNames(Voices, names, count);
  return kStatusOk;
}

// Nothing fills the language table, so this lists nothing; the rows in use would be listed in
// order.
int32_t TTSDriver::ListLanguages(const char** names, uint32_t /*ignored*/, uint16_t* count) {
  *count = 0;
  for (int32_t i = 0; i < LanguageCount && i < static_cast<int32_t>(kLanguageRows); ++i) {
    names[(*count)++] = Languages[i];
  }
  return kStatusOk;
}

}  // namespace vz
