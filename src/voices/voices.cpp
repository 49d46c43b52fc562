#include "voices/voices.h"

namespace vz::voices {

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

const VoiceEntry* FindVoice(const Registry& registry, const char* asked) {
  for (const VoiceEntry& slot : registry) {
    if (slot.InUse != 0 && NameMatches(asked, slot.Name))
      return &slot;
  }
  return nullptr;
}

void ListNames(const Registry& registry, const char** names, uint16_t* count) {
  *count = 0;
  for (const VoiceEntry& slot : registry) {
    if (slot.InUse != 0)
      names[(*count)++] = slot.Name;
  }
}

}  // namespace vz::voices
