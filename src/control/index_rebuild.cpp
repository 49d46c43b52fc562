#include "control/index_rebuild.h"

namespace vz::control {

bool AcceptMarker(IndexCounters& counters, int32_t report, uint16_t* index) {
  const uint8_t marker = static_cast<uint8_t>(report & 0xFF);
  if (marker > kHighestMarker)
    return false;

  if (counters.LastIndex == kHighestMarker && marker == 0) {
    counters.IndexHundreds = static_cast<uint16_t>(counters.IndexHundreds + 1);
  } else if (marker < counters.LastIndex) {
    counters.IndexHundreds = 0;
  }
  counters.LastIndex = marker;
  *index = static_cast<uint16_t>(marker + 100u * counters.IndexHundreds);
  return true;
}

}  // namespace vz::control
