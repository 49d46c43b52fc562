// A clock of speech audio that a process may offer the simulated card. When the card finds one at
// load (the host simulator offers one with --audio), it hands the clock every call it receives, in
// order, and takes the answer to each read from it: the clock moves one step of audio per read and
// reports a marker once the audio has got that far. Without a clock the card keeps its pace of
// characters per read.
//
// The card looks for the clock by the exported C function kCardClockExport of the process, which
// returns the clock or null. Native builds only.
#pragma once

#include <cstdint>

#include "korvu_language/record.h"

namespace korvu::sim {

class CardClock {
 public:
  // Every event the card records except reads, in the order it records them: load, the writes, the
  // immediate bytes, pause, resume, status checks, unload.
  virtual void Feed(const trace::Event& event) = 0;
  // A read: moves the clock one step and returns what the card reports, a marker 0..99 or 255.
  virtual std::int32_t Read() = 0;

 protected:
  ~CardClock() = default;
};

using FindCardClockFn = CardClock* (*)();
inline constexpr char kCardClockExport[] = "KorvuSimCardClock";

}  // namespace korvu::sim
