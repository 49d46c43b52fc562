// A card library for measuring index read-back: every KORVU_ReadByte reports the next marker,
// 0 to 99 and round again, so each PollIndex has a report to hand to the host. Everything else
// does nothing, like the null card library.
#include <cstdint>

namespace {
constexpr int32_t kMarkerCount = 100;
int32_t nextMarker = 0;
}  // namespace

extern "C" {

int32_t KORVU_WriteByte(int32_t) {
  return 1;
}
int32_t KORVU_ReadByte() {
  const int32_t marker = nextMarker;
  nextMarker = marker + 1 == kMarkerCount ? 0 : marker + 1;
  return marker;
}
int32_t KORVU_WriteByteImmediate(int32_t) {
  return 1;
}
int32_t KORVU_ReadyCheck() {
  return 1;
}
int32_t KORVU_CheckVxdStatus() {
  return 1;
}
int32_t KORVU_PauseSpeech() {
  return 1;
}
int32_t KORVU_ResumeSpeech() {
  return 1;
}
}
