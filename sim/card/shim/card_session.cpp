// One load of the simulated card library: card, record and trace, created at load and destroyed
// at unload. The driver calls from one thread at a time, so nothing here is locked.
#include "card_session.h"

#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include "korvu_sim/card_model.h"
#include "korvu_sim/control_file.h"
#include "korvu_language/record.h"
#include "korvu_language/trace_decoder.h"
#include "platform.h"

namespace korvu::sim::session {
namespace {

using trace::Event;
using trace::EventKind;

// Result of the entry points whose result the driver does not use.
constexpr std::int32_t kDone = 1;

// A file of lines, each flushed at once so nothing is lost when the library goes away. A line may
// come in parts (the trace decoder hands long ones on that way).
class LineFile final : public trace::LineSink {
 public:
  LineFile() = default;
  LineFile(const LineFile&) = delete;
  LineFile& operator=(const LineFile&) = delete;
  ~LineFile() override { Close(); }

  // "-" is standard output; anything else a file opened for appending.
  void Open(const std::string& path) {
    Close();
    if (path == "-") {
      file_ = stdout;
      owned_ = false;
      return;
    }
    file_ = std::fopen(path.c_str(), "ab");
    owned_ = true;
    if (file_ == nullptr) {
      std::fprintf(stderr, "korvudll (simulated): cannot append to %s\n", path.c_str());
    }
  }

  void WriteLine(const std::string& line) {
    Write(line);
    EndLine();
  }

  void Write(std::string_view part) override {
    if (file_ != nullptr) {
      std::fwrite(part.data(), 1, part.size(), file_);
    }
  }

  void EndLine() override {
    if (file_ != nullptr) {
      std::fputc('\n', file_);
      std::fflush(file_);
    }
  }

  void Close() {
    if (file_ != nullptr && owned_) {
      std::fclose(file_);
    }
    file_ = nullptr;
  }

  bool is_open() const { return file_ != nullptr; }

 private:
  std::FILE* file_ = nullptr;
  bool owned_ = false;
};

struct Session {
  CardModel card;
  sim::CardClock* clock = nullptr;  // the process's audio clock, which then paces the card
  LineFile record;
  LineFile trace_file;
  std::unique_ptr<trace::TraceDecoder> decoder;  // set when a trace is written
};

Session* g_session = nullptr;

// Records the event, traces it, and hands it to the audio clock (reads excepted: the clock
// answers those itself).
void Note(EventKind kind, std::int32_t value = 0) {
  const Event event{kind, value};
  if (g_session->clock != nullptr && kind != EventKind::kReadByte) {
    g_session->clock->Feed(event);
  }
  g_session->record.WriteLine(trace::FormatEvent(event));
  if (g_session->decoder) {
    g_session->decoder->Feed(event);
  }
}

std::optional<std::string> ReadFile(const std::string& path) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) {
    return std::nullopt;
  }
  std::string text;
  char buffer[4096];
  std::size_t n = 0;
  while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) {
    text.append(buffer, n);
  }
  std::fclose(file);
  return text;
}

// Gives the card the switches of the control file, or the defaults when there is none.
void ApplyControl() {
  ControlFile control;
  const std::optional<std::string> path = platform::GetEnv("KORVU_SIM_CONTROL");
  if (path && !path->empty()) {
    if (const std::optional<std::string> text = ReadFile(*path)) {
      control = ParseControlFile(*text);
    }
  }
  for (const std::string& problem : control.problems) {
    std::fprintf(stderr, "korvudll (simulated): %s: %s\n", path->c_str(), problem.c_str());
  }
  g_session->card.Configure(control.switches);
}

}  // namespace

void OnLoad() {
  delete g_session;
  g_session = new Session;
  if (const auto path = platform::GetEnv("KORVU_SIM_RECORD"); path && !path->empty()) {
    g_session->record.Open(*path);
  }
  if (const auto path = platform::GetEnv("KORVU_SIM_TRACE"); path && !path->empty()) {
    g_session->trace_file.Open(*path);
    if (g_session->trace_file.is_open()) {
      g_session->decoder = std::make_unique<trace::TraceDecoder>(&g_session->trace_file);
    }
  }
  ApplyControl();
  g_session->clock = platform::FindCardClock();
  Note(EventKind::kLoad);
}

void OnUnload() {
  if (g_session == nullptr) {
    return;
  }
  Note(EventKind::kUnload);
  if (g_session->decoder) {
    g_session->decoder->Finish();
  }
  delete g_session;
  g_session = nullptr;
}

// Outside a load (a call after unload at process exit) the card answers as an idle card would
// and records nothing.

std::int32_t WriteByte(std::int32_t byte) {
  if (g_session == nullptr) {
    return kDone;
  }
  Note(EventKind::kWriteByte, byte);
  if (g_session->clock == nullptr) {
    g_session->card.WriteByte(byte);
  }
  return kDone;
}

std::int32_t ReadByte() {
  if (g_session == nullptr) {
    return kNoReport;
  }
  std::int32_t report = 0;
  if (g_session->clock == nullptr) {
    report = g_session->card.ReadByte();
  } else {
    report = g_session->clock->Read();
    if (g_session->card.switches().read_script) {
      report = g_session->card.TakeReport();  // the script stands in, as it does without a clock
    }
  }
  Note(EventKind::kReadByte, report);
  return report;
}

std::int32_t WriteByteImmediate(std::int32_t byte) {
  if (g_session == nullptr) {
    return kDone;
  }
  Note(EventKind::kWriteByteImmediate, byte);
  if (g_session->clock == nullptr) {
    g_session->card.WriteByteImmediate(byte);
  }
  return kDone;
}

std::int32_t ReadyCheck() {
  if (g_session == nullptr) {
    return 1;
  }
  Note(EventKind::kReadyCheck);
  return g_session->card.ReadyCheck();
}

std::int32_t CheckVxdStatus() {
  if (g_session == nullptr) {
    return 1;
  }
  ApplyControl();
  const std::int32_t status = g_session->card.CheckVxdStatus();
  Note(EventKind::kCheckVxdStatus, status);
  return status;
}

std::int32_t PauseSpeech() {
  if (g_session == nullptr) {
    return kDone;
  }
  Note(EventKind::kPauseSpeech);
  g_session->card.PauseSpeech();
  return kDone;
}

std::int32_t ResumeSpeech() {
  if (g_session == nullptr) {
    return kDone;
  }
  Note(EventKind::kResumeSpeech);
  g_session->card.ResumeSpeech();
  return kDone;
}

}  // namespace korvu::sim::session
