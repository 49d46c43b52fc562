// The eSpeak NG speaker.
#include "korvu_audio/speaker.h"

#include <errno.h>
#include <espeak-ng/speak_lib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

namespace korvu::audio {
namespace {

// eSpeak runs once per process (see speaker.h).
bool g_started = false;
// Where the callback puts the samples of the Speak call in progress.
std::vector<std::int16_t>* g_samples = nullptr;

int OnSynth(short* samples, int count, espeak_EVENT*) {
  if (g_samples != nullptr && samples != nullptr && count > 0) {
    g_samples->insert(g_samples->end(), samples, samples + count);
  }
  return 0;  // go on
}

// The voice file of one voice, every setting written out.
std::string VoiceFile(std::size_t number, const VoiceCharacter& v) {
  char text[1024];
  std::snprintf(text, sizeof text,
                "name korvu-%zu\n"
                "language en\n"
                "gender %s\n"
                "pitch %d %d\n"
                "formant 0 100 100 100\n"
                "formant 1 %d 100 %d\n"
                "formant 2 %d 100 %d\n"
                "formant 3 %d 100 %d\n"
                "formant 4 %d 100 %d\n"
                "formant 5 %d 100 %d\n"
                "formant 6 %d 100 %d\n"
                "formant 7 %d 100 %d\n"
                "formant 8 %d 100 %d\n"
                "flutter %d\n"
                "roughness %d\n"
                "breath %d %d %d %d %d %d %d %d\n"
                "echo %d %d\n"
                "consonants %d %d\n"
                "voicing 100\n",
                number, v.female ? "female" : "male", v.pitch_low_hz, v.pitch_high_hz,
                v.formant_frequency, v.formant_width, v.formant_frequency, v.formant_width,
                v.formant_frequency, v.formant_width, v.formant_frequency, v.formant_width,
                v.formant_frequency, v.formant_width, v.formant_frequency, v.formant_width,
                v.formant_frequency, v.formant_width, v.formant_frequency, v.formant_width,
                v.flutter, v.roughness, 0, v.breath, v.breath, v.breath, v.breath, v.breath,
                v.breath, v.breath, v.echo_ms, v.echo_percent, v.consonants, v.consonants);
  return text;
}

// A folder of this process's own for the voice files. Its name holds digits only: as measured,
// eSpeak NG 1.51 speaks differently when the path of a voice file holds a capital letter (as a
// random name from mkdtemp does now and then), and the same record must give the same audio in
// every process.
bool MakeVoiceFolder(std::string* folder) {
  for (unsigned attempt = 0; attempt < 1000; ++attempt) {
    const std::string name =
        "/tmp/korvu-voices-" + std::to_string(getpid()) + "-" + std::to_string(attempt);
    if (mkdir(name.c_str(), 0700) == 0) {
      *folder = name;
      return true;
    }
    if (errno != EEXIST) {
      return false;
    }
  }
  return false;
}

std::uint32_t Clamp(std::uint32_t value, std::uint32_t top) {
  return value < top ? value : top;
}

}  // namespace

std::unique_ptr<Speaker> Speaker::Start(std::string* error) {
  if (g_started) {
    *error = "eSpeak NG already spoke in this process; each render needs a process of its own";
    return nullptr;
  }
  std::unique_ptr<Speaker> speaker(new Speaker);
  if (!MakeVoiceFolder(&speaker->folder_)) {
    *error = "cannot make a folder for the voice files under /tmp";
    return nullptr;
  }
  for (std::size_t i = 0; i < std::size(kVoices); ++i) {
    const std::string path = speaker->folder_ + "/voice" + std::to_string(i);
    std::FILE* file = std::fopen(path.c_str(), "wb");
    const std::string text = VoiceFile(i, kVoices[i]);
    const bool written =
        file != nullptr && std::fwrite(text.data(), 1, text.size(), file) == text.size();
    if (file != nullptr) {
      std::fclose(file);
    }
    speaker->files_.push_back(path);
    if (!written) {
      *error = "cannot write the voice file " + path;
      return nullptr;
    }
  }
  g_started = true;
  const int rate = espeak_Initialize(AUDIO_OUTPUT_SYNCHRONOUS, 0, nullptr, 0);
  if (rate <= 0) {
    *error = "eSpeak NG did not start (are its data files installed?)";
    return nullptr;
  }
  speaker->sample_rate_ = static_cast<std::uint32_t>(rate);
  espeak_SetSynthCallback(&OnSynth);
  return speaker;
}

Speaker::~Speaker() {
  for (const std::string& file : files_) {
    std::remove(file.c_str());
  }
  if (!folder_.empty()) {
    rmdir(folder_.c_str());
  }
}

void Speaker::Speak(const Settings& settings, const std::string& text,
                    std::vector<std::int16_t>* samples) {
  const std::uint32_t voice = Clamp(settings.voice, std::size(kVoices) - 1);
  if (loaded_voice_ != voice) {
    espeak_SetVoiceByFile(files_[voice].c_str());
    loaded_voice_ = voice;
  }
  // Every setting before every text, so that the calls depend on nothing but the record.
  espeak_SetParameter(espeakRATE, kRateForSpeed[Clamp(settings.speed, 9)], 0);
  espeak_SetParameter(espeakPITCH, static_cast<int>(Clamp(settings.pitch, kMaxPitch)), 0);
  espeak_SetParameter(espeakVOLUME, kAmplitudeForVolume[Clamp(settings.volume, 9)], 0);
  espeak_SetParameter(espeakRANGE, kVoices[voice].intonation_range, 0);
  g_samples = samples;
  espeak_Synth(text.c_str(), text.size() + 1, 0, POS_CHARACTER, 0, espeakCHARS_8BIT, nullptr,
               nullptr);
  espeak_Synchronize();
  g_samples = nullptr;
}

}  // namespace korvu::audio
