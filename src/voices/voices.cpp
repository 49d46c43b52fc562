// The built-in voice table, the registry's lookups and its listing.
#include "voices/voices.h"

#include <cstring>

#include "host/korvu_driver.h"
#include "util/text.h"

namespace vz::voices {

const BuiltInVoice kBuiltInVoices[kBuiltInVoiceCount] = {
    {"Paul",
     "\x01"
     "0O",
     5, 6, 50},
    {"VADER",
     "\x01"
     "1O",
     5, 6, 48},
    {"JIMMY",
     "\x01"
     "2O",
     6, 6, 50},
    {"MIKE",
     "\x01"
     "3O",
     5, 6, 50},
    {"DAVE",
     "\x01"
     "4O",
     5, 6, 50},
    {"Kit",
     "\x01"
     "5O",
     5, 6, 60},
    {"RANDY",
     "\x01"
     "6O",
     5, 6, 50},
    {"ROBERT",
     "\x01"
     "7O",
     5, 6, 50},
};

namespace {

// Folds only the ASCII capitals, whatever the locale.
constexpr unsigned char FoldAsciiCase(unsigned char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c - 'A' + 'a') : c;
}

}  // namespace

bool NameMatches(const char* asked, const char* name) {
  for (size_t i = 0; asked[i] != '\0'; ++i) {
    // A shorter name meets its NUL here, which equals no byte of the asked name.
    if (FoldAsciiCase(static_cast<unsigned char>(asked[i])) !=
        FoldAsciiCase(static_cast<unsigned char>(name[i]))) {
      return false;
    }
  }
  return true;
}

const VoiceEntry* FindVoice(const VoiceEntry (&voices)[kVoiceSlots], const char* asked) {
  for (const VoiceEntry& slot : voices) {
    if (slot.InUse != 0 && NameMatches(asked, slot.Name))
      return &slot;
  }
  return nullptr;
}

}  // namespace vz::voices

namespace vz {

int32_t KorvuDriver::LoadInternalVoices() {
  for (size_t k = 0; k < voices::kBuiltInVoiceCount; ++k) {
    const voices::BuiltInVoice& voice = voices::kBuiltInVoices[k];
    VoiceEntry& slot = Voices[k];
    CopyText(slot.SynthName, SynthName);
    CopyText(slot.Name, voice.Name);
    CopyText(slot.Command, voice.Command);
    slot.Speed = voice.Speed;
    slot.Volume = voice.Volume;
    slot.Pitch = static_cast<int16_t>(voice.Pitch);
    slot.InUse = 1;
    slot.HeapBlock = nullptr;  // not released: nothing ever allocates one
  }
  return kStatusOk;
}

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
  *count = 0;
  for (const VoiceEntry& slot : Voices) {
    if (slot.InUse != 0)
      names[(*count)++] = slot.Name;
  }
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
