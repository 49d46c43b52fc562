// The card driver's command builders (slots 13, 15 to 17), its empty results (18, 19) and its
// bounds (52).
#include "control/commands.h"

#include "driver/korvu_driver.h"

namespace vz {

namespace {
// BlankText hands out the address held here; the text behind it is always empty.
constexpr const char* kBlankTextPointer = EmptyText;
}  // namespace

const char* KorvuDriver::IndexCommand(uint16_t index) {
  return control::BuildIndexCommand(ResultText, sizeof ResultText, index);
}

const char* KorvuDriver::SpeedCommand(uint32_t speed) {
  return control::BuildSpeedCommand(ResultText, sizeof ResultText, speed, {MinSpeed, MaxSpeed});
}

const char* KorvuDriver::PitchCommand(uint16_t pitch) {
  return control::BuildPitchCommand(ResultText, sizeof ResultText, pitch, {MinPitch, MaxPitch});
}

const char* KorvuDriver::VolumeCommand(uint32_t volume) {
  return control::BuildVolumeCommand(ResultText, sizeof ResultText, volume, {MinVolume, MaxVolume});
}

const char* KorvuDriver::BlankCommand(uint32_t /*ignored*/) {
  return EmptyText;
}

const char* KorvuDriver::BlankText() {
  return kBlankTextPointer;
}

int32_t KorvuDriver::SetRanges() {
  MaxVolume = control::kMaxVolume;
  MaxSpeed = control::kMaxSpeed;
  MaxPitch = control::kMaxPitch;
  MinVolume = control::kMinVolume;
  MinSpeed = control::kMinSpeed;
  MinPitch = control::kMinPitch;
  SpeedIncrease = control::kDefaultIncrease;
  VolumeIncrease = control::kDefaultIncrease;
  PitchIncrease = control::kDefaultIncrease;
  return kStatusOk;
}

}  // namespace vz
