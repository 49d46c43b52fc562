// korvu-host's audio: the renderer of sim/audio, which the host offers the simulated card as its
// clock when it attaches.
#include <cstdio>

#include "korvu_audio/renderer.h"
#include "korvu_host/audio.h"

namespace korvu::host {
namespace {

// Owns the renderer for one run; an empty renderer_ means the run has been finished.
class EspeakRun final : public AudioRun {
 public:
  explicit EspeakRun(std::unique_ptr<audio::Renderer> renderer, std::string path)
      : renderer_(std::move(renderer)), path_(std::move(path)) {}
  // Finishes a run its owner did not, dropping the summary and any error.
  ~EspeakRun() override {
    std::string ignored;
    Finish(&ignored, &ignored);
  }
  // Borrowed: the pointer is dead once Finish has run, and later calls return null.
  sim::CardClock* clock() override { return renderer_.get(); }
  bool Finish(std::string* summary, std::string* error) override {
    // A repeated call succeeds and leaves both strings untouched.
    if (!renderer_) {
      return true;
    }
    const bool ok = renderer_->Finish(error);
    char seconds[32];
    // The length must be read before the reset below destroys the renderer; the summary is filled
    // in even when finishing failed.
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
  // Both hooks hold out by reference, so it must outlive the returned run.
  hooks.marker = [&out](const audio::MarkerTime& marker) { out.Card(audio::MarkerLine(marker)); };
  hooks.message = [&out](const std::string& message) { out.Error(message); };
  std::unique_ptr<audio::Renderer> renderer = audio::Renderer::Start(path, hooks, error);
  if (!renderer) {
    return nullptr;
  }
  return std::make_unique<EspeakRun>(std::move(renderer), path);
}

}  // namespace korvu::host
