// A clock of speech audio that a host offers the simulated card through the attach (attach.h), in
// C++: the card hands it every event it records but the reads, in order, and takes the answer to
// each read from it; the clock moves one step of audio per read and reports a marker once the
// audio has got that far. The host turns it into the attach's `event` and `read` callbacks.
#pragma once

#include <cstdint>

#include "korvu_language/record.h"

namespace korvu::sim {

class CardClock {
 public:
  // Every event the card records except reads, in the order it records them: load, the writes, the
  // immediate bytes, pause, resume, status checks, unload; and the reads of the load before the
  // attach, which the card's own pace answered.
  virtual void Feed(const trace::Event& event) = 0;
  // A read: moves the clock one step and returns what the card reports, a marker 0..99 or 255.
  virtual std::int32_t Read() = 0;

 protected:
  ~CardClock() = default;
};

}  // namespace korvu::sim
