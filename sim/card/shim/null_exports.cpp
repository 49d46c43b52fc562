// The null card library: all seven entry points, doing nothing at all. No record, no trace, no
// control file, no state; reads report nothing (255) and the card is always usable. For measuring
// the driver's own cost. A host finds nothing to attach to.
#include "korvu_sim/attach.h"
#include "korvudll.h"

namespace {

constexpr std::int32_t kNothingToReport = 255;
constexpr std::int32_t kUsable = 1;
constexpr std::int32_t kDone = 1;

}  // namespace

std::int32_t KORVU_SIM_CALL KORVU_WriteByte(std::int32_t) {
  return kDone;
}
std::int32_t KORVU_SIM_CALL KORVU_ReadByte() {
  return kNothingToReport;
}
std::int32_t KORVU_SIM_CALL KORVU_WriteByteImmediate(std::int32_t) {
  return kDone;
}
std::int32_t KORVU_SIM_CALL KORVU_ReadyCheck() {
  return 1;
}
std::int32_t KORVU_SIM_CALL KORVU_CheckVxdStatus() {
  return kUsable;
}
std::int32_t KORVU_SIM_CALL KORVU_PauseSpeech() {
  return kDone;
}
std::int32_t KORVU_SIM_CALL KORVU_ResumeSpeech() {
  return kDone;
}

std::int32_t KORVU_SIM_ATTACH_CALL KorvuSimAttach(const KorvuSimHost*) {
  return KORVU_SIM_ATTACH_NOTHING;
}
