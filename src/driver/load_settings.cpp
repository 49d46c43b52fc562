// Slot 50: the settings file, read through the settings library into the object's fields.
#include "host/tts_driver.h"
#include "platform/platform.h"
#include "settings/settings.h"

namespace vz {

int32_t TTSDriver::LoadSettings(const char* path) {
  settings::Load(settings::FieldsOf(*this), path, platform::ReadProfile);
  return kStatusOk;
}

}  // namespace vz
