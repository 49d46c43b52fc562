// korvu-host --audio FILE.wav: what the simulated card speaks in the run, rendered as audio. The
// host offers the card an audio clock (korvu_sim/card_clock.h) when it attaches to it after each
// Open (korvu_host/card_watch.h), so that the card's markers, stops and pauses follow the audio;
// for each marker the audio reaches it prints "marker N at T s" as a card line, even when quiet.
// Native builds only: the Windows tools have no audio.
#pragma once

#include <memory>
#include <string>

#include "korvu_host/output.h"
#include "korvu_sim/card_clock.h"

namespace korvu::host {

class AudioRun {
 public:
  virtual ~AudioRun() = default;
  // The clock to offer the card; null once finished.
  virtual sim::CardClock* clock() = 0;
  // Ends the audio and closes the file. Returns "FILE: N.NNN s of audio", or nothing with the
  // reason in *error.
  virtual bool Finish(std::string* summary, std::string* error) = 0;
};

// Starts the audio into `path`. Null, with the reason in *error,
// when this build has no audio or it cannot start.
std::unique_ptr<AudioRun> StartAudio(const std::string& path, const Output& out,
                                     std::string* error);

}  // namespace korvu::host
