// The renderer of the card's speech.
#include "korvu_audio/renderer.h"

#include <cstdio>
#include <utility>

namespace korvu::audio {
namespace {

using trace::EventKind;
using trace::Token;
using trace::TokenKind;

bool IsSentenceEnd(char c) {
  return c == '.' || c == '!' || c == '?';
}

// A byte as eSpeak is given it: control bytes become spaces, so that none is taken as one of
// eSpeak's own commands.
char Speakable(std::uint8_t byte) {
  return byte < 0x20 || byte == 0x7F ? ' ' : static_cast<char>(byte);
}

// The highest marker number the card reports.
constexpr std::uint32_t kMaxMarker = 99;

std::uint32_t Within(std::uint32_t value, std::uint32_t top) {
  return value < top ? value : top;
}

}  // namespace

std::string MarkerLine(const MarkerTime& marker) {
  char text[64];
  std::snprintf(text, sizeof text, "marker %u at %.3f s", static_cast<unsigned>(marker.number),
                marker.seconds);
  return text;
}

std::unique_ptr<Renderer> Renderer::Start(const std::string& wav_path, Hooks hooks,
                                          std::string* error) {
  // The constructor is private, which make_unique could not reach.
  std::unique_ptr<Renderer> renderer(new Renderer);
  renderer->speaker_ = Speaker::Start(error);
  if (!renderer->speaker_) {
    return nullptr;
  }
  if (!renderer->wav_.Open(wav_path, renderer->speaker_->sample_rate(), error)) {
    return nullptr;
  }
  renderer->wav_path_ = wav_path;
  renderer->hooks_ = std::move(hooks);
  // The callback lives in wav_, a member of the renderer, and the renderer stays at one heap
  // address, so the plain pointer is valid whenever the callback runs.
  Renderer* self = renderer.get();
  renderer->wav_.on_full = [self] {
    if (self->hooks_.message) {
      self->hooks_.message(self->wav_path_ + " reached 4 GiB, the most a WAV file holds: it ends " +
                           "there, and the audio after it is not written");
    }
  };
  renderer->NewCard();
  return renderer;
}

// Leaves clock_ and the WAV alone, so markers after a reload are still timed from the start of the
// file.
void Renderer::NewCard() {
  card_ = sim::CardModel();
  card_.Configure(sim::CardSwitches{1, 0, std::nullopt});  // the clock paces it, not characters
  settings_ = Speaker::Settings{kStartVoice, kStartSpeed, kStartPitch, kStartVolume};
  pending_.clear();
  pending_next_ = 0;
}

void Renderer::Feed(const trace::Event& event) {
  switch (event.kind) {
    case EventKind::kLoad:
    case EventKind::kUnload:
      NewCard();
      return;
    case EventKind::kWriteByte:
      card_.WriteByte(event.value);
      return;
    case EventKind::kWriteByteImmediate:
      card_.WriteByteImmediate(event.value);
      // Samples in pending_ have already left the card's queue, so they have to be dropped here as
      // well.
      if ((event.value & 0xFF) == trace::kStopByte) {
        pending_.clear();
        pending_next_ = 0;
      }
      return;
    case EventKind::kPauseSpeech:
      card_.PauseSpeech();
      return;
    case EventKind::kResumeSpeech:
      card_.ResumeSpeech();
      return;
    case EventKind::kReadByte: {
      const std::int32_t own = Read();
      const std::int32_t card = event.value;
      // Read has already made the ordinary step. Only a differing value from 0 to 99 can take the
      // audio further, so a recorded 255 adds nothing.
      if (card != own && card >= 0 && card <= static_cast<std::int32_t>(kMaxMarker) &&
          !card_.TakeReportsThrough(card)) {
        Advance(0, card);
        card_.TakeReportsThrough(card);
      }
      return;
    }
    case EventKind::kCheckVxdStatus:
    case EventKind::kReadyCheck:
      return;
  }
}

std::int32_t Renderer::Read() {
  if (card_.paused()) {
    // Neither pending_ nor the queue is touched, so speech resumes at the very sample where it was
    // held.
    Silence(samples_per_read());
  } else {
    Advance(samples_per_read(), -1);
  }
  return card_.TakeReport();
}

// Plays spoken audio first and takes a token only when none is left. With a budget of 2205 and
// 3000 samples pending, this call plays 2205; the next plays the other 795, then up to 1410 of
// what follows. If the marker in `until` never comes, everything queued is played.
void Renderer::Advance(std::size_t budget, std::int32_t until) {
  const bool unlimited = until >= 0;
  Token token;
  while (true) {
    if (pending_next_ < pending_.size()) {
      if (!unlimited && budget == 0) {
        return;
      }
      const std::size_t left = pending_.size() - pending_next_;
      const std::size_t n = unlimited || left < budget ? left : budget;
      Play(pending_.data() + pending_next_, n);
      pending_next_ += n;
      // An unlimited call comes with budget 0, and subtracting from that would wrap around.
      budget -= unlimited ? 0 : n;
      continue;
    }
    if (!card_.NextToken(&token)) {
      return;  // nothing more to say: the clock waits
    }
    if (token.kind != TokenKind::kChar) {
      Apply(token);
      if (unlimited && token.kind == TokenKind::kIndex &&
          token.number == static_cast<std::uint32_t>(until)) {
        return;
      }
      continue;
    }
    // Checked only at text, so commands right behind the last sample still take effect in the same
    // read, and a marker that ends a text needs no further one.
    if (!unlimited && budget == 0) {
      card_.PutBack(std::move(token));
      return;
    }
    SpeakChunk(token.byte);
  }
}

// A chunk ends at the first command, which goes back to wait until this audio has played; one
// chunk therefore has one set of settings.
void Renderer::SpeakChunk(std::uint8_t first) {
  std::string chunk(1, Speakable(first));
  Token token;
  while (chunk.size() < kMaxChunkBytes && card_.NextToken(&token)) {
    if (token.kind != TokenKind::kChar) {
      card_.PutBack(std::move(token));
      break;
    }
    chunk += Speakable(token.byte);
  }
  if (chunk.size() == kMaxChunkBytes) {
    // Cut after the last sentence in the second half, if there is one, and give the rest back.
    for (std::size_t end = chunk.size() - 1; end > kMaxChunkBytes / 2; --end) {
      if (chunk[end] == ' ' && IsSentenceEnd(chunk[end - 1])) {
        for (std::size_t i = chunk.size(); i > end; --i) {
          card_.PutBack(Token{TokenKind::kChar, static_cast<std::uint8_t>(chunk[i - 1]), {}, 0});
        }
        chunk.resize(end);
        break;
      }
    }
  }
  pending_.clear();
  pending_next_ = 0;
  speaker_->Speak(settings_, chunk, &pending_);
}

void Renderer::Apply(const Token& command) {
  switch (command.kind) {
    case TokenKind::kSpeed:
      settings_.speed = Within(command.number, 9);
      break;
    case TokenKind::kPitch:
      settings_.pitch = Within(command.number, kMaxPitch);
      break;
    case TokenKind::kVolume:
      settings_.volume = Within(command.number, 9);
      break;
    case TokenKind::kVoice:
      // The card has eight voices; another number leaves the voice as it is.
      if (command.number < std::size(kVoices)) {
        settings_.voice = command.number;
      }
      break;
    case TokenKind::kReset:
      settings_ = Speaker::Settings{kStartVoice, kStartSpeed, kStartPitch, kStartVolume};
      break;
    case TokenKind::kIndex:
      if (hooks_.marker) {
        // Earlier text has been played out by now, so clock_ is the marker's place: 11025 samples
        // at 22050 Hz is 0.5 s.
        hooks_.marker(MarkerTime{command.number, clock_, seconds()});
      }
      break;
    default:
      break;  // init, an in-band stop and a piece's end take no time and change nothing
  }
  card_.Pass(command);
}

// The clock counts samples even once the WAV is full, so marker times keep rising past the file's
// end.
void Renderer::Play(const std::int16_t* samples, std::size_t count) {
  wav_.Write(samples, count);
  clock_ += count;
}

void Renderer::Silence(std::size_t count) {
  static constexpr std::int16_t kQuiet[1024] = {};
  while (count > 0) {
    const std::size_t n = count < std::size(kQuiet) ? count : std::size(kQuiet);
    Play(kQuiet, n);
    count -= n;
  }
}

// Audio still in pending_ is not played out first; the file ends at the clock.
bool Renderer::Finish(std::string* error) {
  return wav_.Close(error);
}

}  // namespace korvu::audio
