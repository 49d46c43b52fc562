// korvu-trace: prints the call record of the simulated card as readable lines.
//
//   korvu-trace [--all] [--audio FILE.wav] [RECORD | -]
//
// Reads RECORD, or standard input for "-" and, when standard input is not a terminal, for no
// RECORD (on a terminal it prints the usage instead of waiting for lines), and prints one line per
// closed piece of text, stop, pause and resume; --all adds a line for every other call and for
// load and unload. --audio (native builds) also renders what the card spoke into FILE.wav as the
// host simulator's --audio does, a step of audio per read, and prints "marker N at T s" for each
// marker reached. --help prints the whole help.
//
// A line that is not a record line is reported and skipped, the first kReportedBadLines of them
// one by one; once that many have come and they outnumber the record lines, the file is not a
// record and reading stops. Messages show every byte outside printable ASCII as <0xNN>, so that
// nothing from the input reaches the terminal as a control sequence.
//
// Exit status: 0, or 1 when some line was not a record line, or 2 when the arguments are wrong,
// the file cannot be read or is not a record, or the audio cannot be written. Memory stays the same
// however long the record is.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

#include "korvu_language/record_reader.h"
#include "korvu_language/trace_decoder.h"

#ifdef KORVU_TRACE_AUDIO
#include "korvu_audio/renderer.h"
#endif

namespace {

constexpr int kExitOk = 0;
constexpr int kExitBadLines = 1;  // some lines were not record lines
constexpr int kExitFailed = 2;    // bad command line, unreadable or not a record, audio not written

// Lines that are not record lines reported one by one; more are only counted. Once this many have
// come and they outnumber the record lines, the file is taken for what it is: not a record.
constexpr std::uint64_t kReportedBadLines = 5;

constexpr const char* kUsage = "usage: korvu-trace [--all] [--audio FILE.wav] [RECORD | -]\n";

// Text from the input or the command line as it is shown: printable ASCII as it is, every other
// byte as <0xNN>, as the trace shows bytes, so that no control sequence reaches a terminal.
std::string Shown(std::string_view text) {
  std::string shown;
  for (const char c : text) {
    const auto b = static_cast<unsigned char>(c);
    if (b >= 0x20 && b <= 0x7E) {
      shown += c;
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "<0x%02X>", static_cast<unsigned>(b));
      shown += hex;
    }
  }
  return shown;
}

// A message on standard error, after what standard output holds so far.
void Message(std::string_view text) {
  std::fflush(stdout);
  std::fprintf(stderr, "korvu-trace: %s\n", Shown(text).c_str());
}

int Usage(std::string_view problem) {
  if (!problem.empty()) {
    Message(problem);
  }
  std::fputs(kUsage, stderr);
  std::fputs("korvu-trace --help gives the whole help\n", stderr);
  return kExitFailed;
}

void Help() {
  std::fputs(kUsage, stdout);
  std::fputs(
      "\n"
      "Prints the simulated card's call record (the file KORVU_SIM_RECORD names, or korvu-host's\n"
      "--card-record) as readable lines: one per closed piece of text with its commands decoded,\n"
      "\"[speed 7] [index 12] Hello world <end>\", and one per stop, pause and resume. A piece\n"
      "not closed when a stop, an unload or the end of the record came ends in \"<unfinished>\".\n"
      "RECORD \"-\" is standard input; so is no RECORD, unless standard input is a terminal.\n"
      "\n"
      "Options:\n"
      "  -a, --all               a line for every other call too: [load], [unload], [read N],\n"
      "                          [status N], [ready-check]\n"
      "  --audio FILE.wav        also render what the card spoke into FILE.wav, a step of audio\n"
      "                          per read, and print \"marker N at T s\" for each marker reached\n"
      "                          (native build only)\n"
      "  -h, --help              this text\n"
      "\n"
      "A byte outside printable ASCII is shown as <0xNN>, in the lines and in messages. A run of\n"
      "more than 32 digits after a Ctrl-A is shown by its length and first 32 digits.\n"
      "A line that is not a record line is reported and skipped; after 5 of them, when they\n"
      "outnumber the record lines, the file is not a record file and reading stops.\n"
      "\n"
      "Exit status: 0 done; 1 some lines were not record lines; 2 bad command line, the file\n"
      "cannot be read or is not a record file, or the audio could not be written.\n",
      stdout);
}

bool IsTerminal(std::FILE* file) {
#ifdef _WIN32
  return _isatty(_fileno(file)) != 0;
#else
  return isatty(fileno(file)) != 0;
#endif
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
    hooks.message = [](const std::string& message) { Message(message); };
    std::string error;
    renderer_ = korvu::audio::Renderer::Start(path, hooks, &error);
    if (!renderer_) {
      Message(error);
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
      Message(error);
      return false;
    }
    std::printf("wrote %s, %.3f s of audio\n", Shown(path_).c_str(), renderer_->seconds());
    return true;
  }

 private:
  std::unique_ptr<korvu::audio::Renderer> renderer_;
  std::string path_;
#else
  bool Start(const std::string&) {
    Message("this build has no audio: --audio needs eSpeak NG and is in the native korvu-trace");
    return false;
  }
  void Feed(const korvu::trace::Event&) {}
  bool Finish() {
    return true;
  }
#endif
};

// Decodes the record in `in`, called `name` in messages.
int Run(std::FILE* in, const std::string& name, bool all_events, Audio* audio) {
  korvu::trace::FileLineSink out(stdout);
  korvu::trace::TraceDecoder decoder(&out, all_events);
  korvu::trace::RecordReader reader(in);
  korvu::trace::RecordLine line;
  std::uint64_t good = 0;
  std::uint64_t bad = 0;
  bool not_a_record = false;
  while (reader.Next(&line)) {
    if (line.event) {
      ++good;
      decoder.Feed(*line.event);
      audio->Feed(*line.event);
      continue;
    }
    ++bad;
    if (bad <= kReportedBadLines) {
      Message("line " + std::to_string(line.number) +
              " is not a record line: " + std::string(line.text));
    }
    if (bad >= kReportedBadLines && bad > good) {
      not_a_record = true;
      break;
    }
  }
  decoder.Finish();
  const bool audio_written = audio->Finish();
  std::fflush(stdout);
  if (not_a_record) {
    Message(name + ": this is not a record file (" + std::to_string(bad) + " of its first " +
            std::to_string(bad + good) + " lines are not record lines)");
    return kExitFailed;
  }
  if (bad > kReportedBadLines) {
    Message(std::to_string(bad - kReportedBadLines) + " more lines were not record lines");
  }
  if (reader.failed()) {
    Message("reading " + name + " failed");
    return kExitFailed;
  }
  if (!audio_written) {
    return kExitFailed;
  }
  return bad > 0 ? kExitBadLines : kExitOk;
}

}  // namespace

int main(int argc, char** argv) {
  bool all_events = false;
  const char* path = nullptr;
  const char* audio_path = nullptr;
  bool options = true;  // until "--"
  for (int i = 1; i < argc; ++i) {
    const char* argument = argv[i];
    if (options && std::strcmp(argument, "--") == 0) {
      options = false;
    } else if (options &&
               (std::strcmp(argument, "--all") == 0 || std::strcmp(argument, "-a") == 0)) {
      all_events = true;
    } else if (options && std::strcmp(argument, "--audio") == 0) {
      if (i + 1 >= argc || argv[i + 1][0] == '\0') {
        return Usage("--audio needs a file name");
      }
      audio_path = argv[++i];
    } else if (options &&
               (std::strcmp(argument, "--help") == 0 || std::strcmp(argument, "-h") == 0)) {
      Help();
      return kExitOk;
    } else if (options && argument[0] == '-' && argument[1] != '\0') {
      return Usage(std::string("unknown option ") + argument);
    } else if (path == nullptr) {
      path = argument;
    } else {
      return Usage("one RECORD at most");
    }
  }
  std::FILE* file = stdin;
  std::string name = "standard input";
  if (path == nullptr && IsTerminal(stdin)) {
    // Nothing to read but what someone would type: say how it is used instead of waiting.
    return Usage("");
  }
  if (path != nullptr && std::strcmp(path, "-") != 0) {
    name = path;
    file = std::fopen(path, "rb");
    if (file == nullptr) {
      Message("cannot read " + name);
      return kExitFailed;
    }
  }
  Audio audio;
  if (audio_path != nullptr && !audio.Start(audio_path)) {
    if (file != stdin) {
      std::fclose(file);
    }
    return kExitFailed;
  }
  const int status = Run(file, name, all_events, &audio);
  if (file != stdin) {
    std::fclose(file);
  }
  return status;
}
