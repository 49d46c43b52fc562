// korvu-host's audio: the renderer of sim/audio, offered to the simulated card as its clock.
#include <cstdio>

#include "korvu_audio/renderer.h"
#include "korvu_host/audio.h"

namespace {

// The clock the card finds; set while a run's audio is on.
korvu::sim::CardClock* g_clock = nullptr;

}  // namespace

// The card looks this up in the process when it is loaded (korvu_sim/card_clock.h); the program
// exports it.
extern "C" __attribute__((visibility("default"))) korvu::sim::CardClock* KorvuSimCardClock() {
  return g_clock;
}

namespace korvu::host {
namespace {

class EspeakRun final : public AudioRun {
 public:
  explicit EspeakRun(std::unique_ptr<audio::Renderer> renderer, std::string path)
      : renderer_(std::move(renderer)), path_(std::move(path)) {
    g_clock = renderer_.get();
  }
  ~EspeakRun() override {
    std::string ignored;
    Finish(&ignored, &ignored);
  }
  bool Finish(std::string* summary, std::string* error) override {
    if (!renderer_) {
      return true;
    }
    g_clock = nullptr;
    const bool ok = renderer_->Finish(error);
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%.3f", renderer_->seconds());
    *summary = "wrote " + path_ + ", " + seconds + " s of audio";
    renderer_.reset();
    return ok;
  }

 private:
  std::unique_ptr<audio::Renderer> renderer_;
  std::string path_;
};

}  // namespace

std::unique_ptr<AudioRun> StartAudio(const std::string& path, const Output& out,
                                     std::string* error) {
  audio::Renderer::Hooks hooks;
  hooks.marker = [&out](const audio::MarkerTime& marker) { out.Card(audio::MarkerLine(marker)); };
  hooks.message = [&out](const std::string& message) { out.Error(message); };
  std::unique_ptr<audio::Renderer> renderer = audio::Renderer::Start(path, hooks, error);
  if (!renderer) {
    return nullptr;
  }
  return std::make_unique<EspeakRun>(std::move(renderer), path);
}

}  // namespace korvu::host
