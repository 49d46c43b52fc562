// Slot 50: the settings file, read through the settings library into the object's fields, with the
// object's own profile reader (the system's, unless a test handed it another).
#include "driver/tts_driver.h"
#include "settings/settings.h"

namespace vz {

int32_t TTSDriver::LoadSettings(const char* path) {
  settings::Load(settings::FieldsOf(*this), path, Os->ReadProfile);
  return kStatusOk;
}

}  // namespace vz
