// Rebuilding the host's running index number from the card's two-digit marker reports.
//
// The card reports each marker it reaches as one byte holding the marker's number modulo 100. The
// driver counts the hundreds itself: a step from 99 to 0 adds a hundred, any other decrease starts
// the count afresh. The host that numbers its markers 0, 1, 2, ... and has them reported in order
// therefore gets its own numbers back, up to 65,535.
#pragma once

#include <cstdint>

namespace vz::control {

// Marker numbers run 0 to 99; a report above that means the card has nothing to report.
constexpr uint8_t kHighestMarker = 99;

// The read-back state of one connection (the driver object holds it; every Open clears it).
struct IndexCounters {
  uint16_t LastIndex;      // last marker number accepted, 0 to 99
  uint16_t IndexHundreds;  // hundreds above the marker number
};

// Takes one raw report (only its low 8 bits count). Returns false, changing nothing, when it holds
// no marker; otherwise updates the counters and stores the running index number in *index.
bool AcceptMarker(IndexCounters& counters, int32_t report, uint16_t* index);

}  // namespace vz::control
