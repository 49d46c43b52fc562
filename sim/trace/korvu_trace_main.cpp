// korvu-trace: prints the call record of the simulated card as readable lines.
//
//   korvu-trace [--all] [--audio FILE.wav] [RECORD]
//
// Reads RECORD (or standard input when it is missing or "-") and prints one line per closed piece
// of text, stop, pause and resume; --all adds a line for every other call and for load and unload.
// --audio (native builds) also renders what the card spoke into FILE.wav as the host simulator's
// --audio does, a step of audio per read, and prints "marker N at T s" for each marker reached.
// Exit status: 0, or 1 when some line was not a record line (it is reported and skipped), or 2 when
// the arguments are wrong or the file cannot be read. Memory stays the same however long the
// record is.
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "korvu_language/record_reader.h"
#include "korvu_language/trace_decoder.h"

#ifdef KORVU_TRACE_AUDIO
#include "korvu_audio/renderer.h"
#endif

namespace {

int Usage(std::FILE* to) {
  std::fputs("usage: korvu-trace [--all] [--audio FILE.wav] [RECORD]\n", to);
  return 2;
}

// Renders the record's speech, when asked for.
class Audio {
 public:
#ifdef KORVU_TRACE_AUDIO
  bool Start(const std::string& path) {
    korvu::audio::Renderer::Hooks hooks;
    hooks.marker = [](const korvu::audio::MarkerTime& marker) {
      std::printf("%s\n", korvu::audio::MarkerLine(marker).c_str());
    };
    hooks.message = [](const std::string& message) {
      std::fflush(stdout);
      std::fprintf(stderr, "korvu-trace: %s\n", message.c_str());
    };
    std::string error;
    renderer_ = korvu::audio::Renderer::Start(path, hooks, &error);
    if (!renderer_) {
      std::fprintf(stderr, "korvu-trace: %s\n", error.c_str());
      return false;
    }
    path_ = path;
    return true;
  }
  void Feed(const korvu::trace::Event& event) {
    if (renderer_) {
      renderer_->Feed(event);
    }
  }
  bool Finish() {
    if (!renderer_) {
      return true;
    }
    std::string error;
    if (!renderer_->Finish(&error)) {
      std::fprintf(stderr, "korvu-trace: %s\n", error.c_str());
      return false;
    }
    std::printf("wrote %s, %.3f s of audio\n", path_.c_str(), renderer_->seconds());
    return true;
  }

 private:
  std::unique_ptr<korvu::audio::Renderer> renderer_;
  std::string path_;
#else
  bool Start(const std::string&) {
    std::fprintf(stderr,
                 "korvu-trace: this build has no audio: --audio needs eSpeak NG and is in the "
                 "native korvu-trace\n");
    return false;
  }
  void Feed(const korvu::trace::Event&) {}
  bool Finish() {
    return true;
  }
#endif
};

int Run(std::FILE* in, bool all_events, Audio* audio) {
  korvu::trace::FileLineSink out(stdout);
  korvu::trace::TraceDecoder decoder(&out, all_events);
  korvu::trace::RecordReader reader(in);
  korvu::trace::RecordLine line;
  int status = 0;
  while (reader.Next(&line)) {
    if (!line.event) {
      std::fflush(stdout);
      std::fprintf(stderr, "korvu-trace: line %llu is not a record line: %.*s\n",
                   static_cast<unsigned long long>(line.number), static_cast<int>(line.text.size()),
                   line.text.data());
      status = 1;
      continue;
    }
    decoder.Feed(*line.event);
    audio->Feed(*line.event);
  }
  decoder.Finish();
  if (!audio->Finish()) {
    return 2;
  }
  std::fflush(stdout);
  if (reader.failed()) {
    std::fprintf(stderr, "korvu-trace: reading the record failed\n");
    return 2;
  }
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  bool all_events = false;
  const char* path = nullptr;
  const char* audio_path = nullptr;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--all") == 0 || std::strcmp(argv[i], "-a") == 0) {
      all_events = true;
    } else if (std::strcmp(argv[i], "--audio") == 0) {
      if (i + 1 >= argc || argv[i + 1][0] == '\0') {
        return Usage(stderr);
      }
      audio_path = argv[++i];
    } else if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      Usage(stdout);
      return 0;
    } else if (path == nullptr) {
      path = argv[i];
    } else {
      return Usage(stderr);
    }
  }
  std::FILE* file = stdin;
  if (path != nullptr && std::strcmp(path, "-") != 0) {
    file = std::fopen(path, "rb");
    if (file == nullptr) {
      std::fprintf(stderr, "korvu-trace: cannot read %s\n", path);
      return 2;
    }
  }
  Audio audio;
  if (audio_path != nullptr && !audio.Start(audio_path)) {
    return 2;
  }
  const int status = Run(file, all_events, &audio);
  if (file == stdin) {
    return status;
  }
  std::fclose(file);
  return status;
}
