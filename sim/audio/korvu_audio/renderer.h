// The card's speech as audio: one renderer, shared by the host simulator (which offers it to the
// simulated card as its clock) and korvu-trace --audio (which feeds it a record). It reads the
// card's stream as the card model does:
//
// - text of closed pieces is spoken, with eSpeak NG, in chunks of at most kMaxChunkBytes (cut
//   after a sentence where one ends near the limit), so that memory stays the same however long
//   a text is;
// - speed, pitch, volume and voice commands change the settings of the text after them
//   (voice_table.h); the reset command restores the settings the card starts with;
// - an index marker is a point in the audio: its time is the audio spoken before it;
// - each read moves the clock kSamplesPerRead samples: the audio up to the clock is written, and
//   the markers it passes are reported, one per read, as the card does;
// - a stop drops what the clock had not reached, audio and text; so does an unload, and a load
//   starts a fresh card with the starting settings while the audio goes on;
// - while paused, each read writes a step of silence;
// - with nothing to say, the clock waits: idle reads add nothing;
// - in a record, a read that shows the card reporting a marker the audio has not reached yet
//   takes the audio on to that marker: a card with a pace of its own (the Windows DLL's card
//   speaks by characters) has spoken that far. In a record of an audio-paced run the card's
//   reports are the renderer's own, so nothing changes; a read script, which replaces the card's
//   reports, is followed all the same.
//
// The renderer's calls into eSpeak are a function of the events alone, so a record renders to the
// same bytes in every process, and the host's run and korvu-trace's render of its record agree.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "korvu_audio/speaker.h"
#include "korvu_audio/wav_writer.h"
#include "korvu_language/record.h"
#include "korvu_sim/card_clock.h"
#include "korvu_sim/card_model.h"

namespace korvu::audio {

// A marker the audio reached.
struct MarkerTime {
  std::uint32_t number;  // as the card received it (0..99 from the driver)
  std::uint64_t sample;  // its place in the audio
  double seconds;
};

// "marker 12 at 1.234 s".
std::string MarkerLine(const MarkerTime& marker);

class Renderer final : public sim::CardClock {
 public:
  // A read moves the clock a tenth of a second.
  static constexpr std::uint32_t kReadsPerSecond = 10;
  // The longest text given to eSpeak at once.
  static constexpr std::size_t kMaxChunkBytes = 400;

  struct Hooks {
    std::function<void(const MarkerTime&)> marker;    // each marker reached, in order
    std::function<void(const std::string&)> message;  // a problem worth telling (the WAV is full)
  };

  // Starts eSpeak (once per process) and creates the WAV. Null, with the reason, on failure.
  static std::unique_ptr<Renderer> Start(const std::string& wav_path, Hooks hooks,
                                         std::string* error);

  // Every event of a record; a read (kReadByte) moves the clock and follows the card's report.
  void Feed(const trace::Event& event) override;
  std::int32_t Read() override;

  // Closes the WAV. False, with the reason, when writing it failed.
  bool Finish(std::string* error);

  std::uint32_t sample_rate() const { return speaker_->sample_rate(); }
  // The length of the audio so far.
  std::uint64_t samples() const { return clock_; }
  double seconds() const { return static_cast<double>(clock_) / sample_rate(); }
  std::uint32_t samples_per_read() const { return sample_rate() / kReadsPerSecond; }

 private:
  Renderer() = default;

  // A fresh card with the starting settings.
  void NewCard();
  // Plays up to `budget` samples, passing the commands on the way; with `until` 0..99 it plays on
  // without a budget until it has passed that marker.
  void Advance(std::size_t budget, std::int32_t until);
  // Takes the text that starts with `first` and speaks it into pending_.
  void SpeakChunk(std::uint8_t first);
  void Apply(const trace::Token& command);
  void Play(const std::int16_t* samples, std::size_t count);
  void Silence(std::size_t count);

  std::unique_ptr<Speaker> speaker_;
  WavWriter wav_;
  std::string wav_path_;
  Hooks hooks_;
  sim::CardModel card_;                // queue, closed pieces, stops, pauses, reports
  Speaker::Settings settings_{};       // for the next text
  std::vector<std::int16_t> pending_;  // audio spoken and not yet reached by the clock
  std::size_t pending_next_ = 0;
  std::uint64_t clock_ = 0;  // samples of audio so far
};

}  // namespace korvu::audio
