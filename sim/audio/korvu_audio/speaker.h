// The one eSpeak NG of a process, behind the few calls the renderer makes.
//
// What eSpeak NG 1.51 does, as measured: two processes that make the same calls give the same
// samples, but the same text spoken a second time in one process does not, and a shutdown
// (espeak_Terminate) followed by a new start hangs. So a process starts eSpeak once, renders one
// record with it, and the renderer makes its calls as a function of the record alone.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "korvu_audio/voice_table.h"

namespace korvu::audio {

class Speaker {
 public:
  // Starts eSpeak NG and writes the card's voices as voice files into a folder of its own. Null,
  // with the reason in *error, when eSpeak cannot start or a speaker already ran in this process.
  static std::unique_ptr<Speaker> Start(std::string* error);
  Speaker(const Speaker&) = delete;
  Speaker& operator=(const Speaker&) = delete;
  // Removes the voice files. eSpeak itself stays as it is until the process ends.
  ~Speaker();

  std::uint32_t sample_rate() const { return sample_rate_; }

  struct Settings {
    std::uint32_t voice;   // 0..7
    std::uint32_t speed;   // 0..9
    std::uint32_t pitch;   // 0..99
    std::uint32_t volume;  // 0..9
  };
  // Speaks `text` (8-bit, Latin-1) with these settings and appends the samples to *samples.
  void Speak(const Settings& settings, const std::string& text, std::vector<std::int16_t>* samples);

 private:
  Speaker() = default;

  std::uint32_t sample_rate_ = 0;
  std::string folder_;              // where the voice files are
  std::vector<std::string> files_;  // one per voice
  std::int64_t loaded_voice_ = -1;  // the voice eSpeak has now
};

}  // namespace korvu::audio
