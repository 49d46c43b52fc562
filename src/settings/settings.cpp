// Reading the default voice parameters and the tuning values from the host's settings file.
//
// The keys are read one after the other, in the order of the key table, each read on its own: a
// key that is absent leaves its field as it was (a number's value is the default of the read, a
// text is kept byte for byte), except UseInternalVoices, which is 1 only when the file says
// exactly 1. Nothing is checked against the parameter bounds; the builders clamp what they are
// given.
#include "platform/platform.h"
#include "settings/settings_keys.h"
#include "util/text.h"

namespace vz {

namespace {

void ReadKey(TTSDriver& driver, const settings::SettingsKey& key, const char* path) {
  switch (key.kind) {
    case settings::KeyKind::kNumber32: {
      uint32_t& field = driver.*key.number32;
      field = platform::ReadProfileInt(key.section, key.name, field, path);
      return;
    }
    case settings::KeyKind::kNumber16: {
      uint16_t& field = driver.*key.number16;
      field = static_cast<uint16_t>(platform::ReadProfileInt(key.section, key.name, field, path));
      return;
    }
    case settings::KeyKind::kText: {
      // The field's own text cannot be the default: the profile reading drops trailing blanks and
      // enclosing quotes from a default, so an absent key would change a text like "x " or
      // "'x'". The default is a line feed instead, which no value in a file can be (it ends every
      // line); when it comes back, the key is absent and the field keeps its text exactly.
      char read[kNameCapacity];
      platform::ReadProfileString(key.section, key.name, settings::kAbsentText, read,
                                  settings::kTextCapacity, path);
      if (read[0] != settings::kAbsentText[0] || read[1] != '\0')
        CopyText(driver.*key.text, read);
      return;
    }
    case settings::KeyKind::kFlag: {
      const uint32_t value =
          platform::ReadProfileInt(key.section, key.name, settings::kFlagDefault, path);
      driver.*key.flag = value == 1 ? 1 : 0;
      return;
    }
  }
}

}  // namespace

int32_t TTSDriver::LoadSettings(const char* path) {
  for (const settings::SettingsKey& key : settings::kKeys) {
    ReadKey(*this, key, path);
  }
  return kStatusOk;
}

}  // namespace vz
