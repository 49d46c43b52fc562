// One load of the simulated card library: card, record and trace, created at load and destroyed
// at unload. A host may call from any of its threads, even from two at once: every entry point,
// the attach, the load and the unload hold the card's one lock (platform.h) while they run.
#include "card_session.h"

#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "korvu_language/record.h"
#include "korvu_language/trace_decoder.h"
#include "korvu_sim/attach.h"
#include "korvu_sim/card_model.h"
#include "korvu_sim/control_file.h"
#include "platform.h"

namespace korvu::sim::session {
namespace {

using trace::Event;
using trace::EventKind;

// Result of the entry points whose result the driver does not use.
constexpr std::int32_t kDone = 1;
// What ReadyCheck returns: the card is always ready.
constexpr std::int32_t kReady = 1;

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

// The trace's lines for an attached host.
class HostLines final : public trace::LineSink {
 public:
  explicit HostLines(const KorvuSimHost& host) : host_(host) {}
  void Write(std::string_view part) override {
    host_.line_part(host_.context, part.data(), static_cast<std::uint32_t>(part.size()));
  }
  void EndLine() override { host_.line_end(host_.context); }

 private:
  KorvuSimHost host_;
};

struct Session {
  CardSwitches switches;        // of the control file
  std::size_t script_next = 0;  // next value of the read script while the host's clock reads
  // The card's own pace; none while an attached host's clock answers the reads, whose card is
  // then the only one speaking.
  std::optional<CardModel> card{std::in_place};
  LineFile record;
  LineFile trace_file;
  std::unique_ptr<trace::TraceDecoder> decoder;  // set when a trace is written
  std::optional<KorvuSimHost> host;              // the attached host
  std::unique_ptr<HostLines> host_lines;         // when the host takes the trace's lines
  std::unique_ptr<trace::TraceDecoder> host_decoder;
  // The load's events until a host attaches, at most KORVU_SIM_EARLY_EVENTS; once more came, none.
  std::vector<Event> early;
  bool early_lost = false;
};

Session* g_session = nullptr;
// Whether a call from inside a host's callback has been refused and said so, in this load.
bool g_told_reentry = false;

// One turn of an entry point with the card's lock. A call from inside one of the attached host's
// callbacks (the lock already held by this thread) takes no turn: it would change the card in
// the middle of the call that made the callback, so it is refused, does nothing and records
// nothing, and the card says so once a load.
class Turn {
 public:
  Turn() : reentered_(platform::HeldByThisThread()) {
    if (reentered_) {
      if (!g_told_reentry) {
        g_told_reentry = true;
        std::fprintf(stderr,
                     "korvudll (simulated): called from inside its own callback to the host; "
                     "the call is refused\n");
      }
      return;
    }
    platform::Lock();
  }
  Turn(const Turn&) = delete;
  Turn& operator=(const Turn&) = delete;
  ~Turn() {
    if (!reentered_) {
      platform::Unlock();
    }
  }

  // Whether the call may use the session: its turn taken, within a load.
  bool ok() const { return !reentered_ && g_session != nullptr; }
  bool reentered() const { return reentered_; }

 private:
  bool reentered_;
};

bool ClockReads() {
  return g_session->host && g_session->host->read != nullptr;
}

// Hands the event to the attached host, or keeps it for one that attaches later. A read the host's
// clock answered is not handed back to it.
void ToHost(const Event& event, bool clock_answered) {
  if (!g_session->host) {
    if (g_session->early_lost) {
      return;
    }
    if (g_session->early.size() == KORVU_SIM_EARLY_EVENTS) {
      g_session->early_lost = true;
      std::vector<Event>().swap(g_session->early);
      return;
    }
    g_session->early.push_back(event);
    return;
  }
  if (g_session->host->event != nullptr && !clock_answered) {
    const std::string line = trace::FormatEvent(event);
    g_session->host->event(g_session->host->context, line.data(),
                           static_cast<std::uint32_t>(line.size()));
  }
  if (g_session->host_decoder) {
    g_session->host_decoder->Feed(event);
  }
}

// Records the event, traces it, and hands it to the attached host.
void Note(EventKind kind, std::int32_t value = 0, bool clock_answered = false) {
  const Event event{kind, value};
  g_session->record.WriteLine(trace::FormatEvent(event));
  if (g_session->decoder) {
    g_session->decoder->Feed(event);
  }
  ToHost(event, clock_answered);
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
  g_session->switches = control.switches;
  g_session->script_next = 0;
  if (g_session->card) {
    g_session->card->Configure(control.switches);
  }
}

}  // namespace

void OnLoad() {
  const Turn turn;
  g_told_reentry = false;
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
  Note(EventKind::kLoad);
}

void OnUnload() {
  const Turn turn;
  if (!turn.ok()) {
    return;
  }
  Note(EventKind::kUnload);
  if (g_session->decoder) {
    g_session->decoder->Finish();
  }
  if (g_session->host_decoder) {
    g_session->host_decoder->Finish();
  }
  delete g_session;
  g_session = nullptr;
}

// Outside a load (a call after unload at process exit), and when called from inside a host's
// callback, the card answers as an idle card would and records nothing.

std::int32_t WriteByte(std::int32_t byte) {
  const Turn turn;
  if (!turn.ok()) {
    return kDone;
  }
  Note(EventKind::kWriteByte, byte);
  if (g_session->card) {
    g_session->card->WriteByte(byte);
  }
  return kDone;
}

std::int32_t ReadByte() {
  const Turn turn;
  if (!turn.ok()) {
    return kNoReport;
  }
  std::int32_t report = 0;
  const bool by_clock = !g_session->card;
  if (!by_clock) {
    report = g_session->card->ReadByte();
  } else {
    report = g_session->host->read(g_session->host->context);
    // The script stands in, as it does for the card's own pace.
    if (const auto& script = g_session->switches.read_script) {
      report =
          g_session->script_next < script->size() ? (*script)[g_session->script_next++] : kNoReport;
    }
  }
  Note(EventKind::kReadByte, report, by_clock);
  return report;
}

std::int32_t WriteByteImmediate(std::int32_t byte) {
  const Turn turn;
  if (!turn.ok()) {
    return kDone;
  }
  Note(EventKind::kWriteByteImmediate, byte);
  if (g_session->card) {
    g_session->card->WriteByteImmediate(byte);
  }
  return kDone;
}

std::int32_t ReadyCheck() {
  const Turn turn;
  if (!turn.ok()) {
    return 1;
  }
  Note(EventKind::kReadyCheck);
  return kReady;
}

std::int32_t CheckVxdStatus() {
  const Turn turn;
  if (!turn.ok()) {
    return 1;
  }
  ApplyControl();
  const std::int32_t status = g_session->switches.vxd_status;
  Note(EventKind::kCheckVxdStatus, status);
  return status;
}

std::int32_t PauseSpeech() {
  const Turn turn;
  if (!turn.ok()) {
    return kDone;
  }
  Note(EventKind::kPauseSpeech);
  if (g_session->card) {
    g_session->card->PauseSpeech();
  }
  return kDone;
}

std::int32_t ResumeSpeech() {
  const Turn turn;
  if (!turn.ok()) {
    return kDone;
  }
  Note(EventKind::kResumeSpeech);
  if (g_session->card) {
    g_session->card->ResumeSpeech();
  }
  return kDone;
}

std::int32_t Attach(const KorvuSimHost* host) {
  const Turn turn;
  if (turn.reentered()) {
    return KORVU_SIM_ATTACH_BUSY;
  }
  if (!turn.ok()) {
    return KORVU_SIM_ATTACH_NOTHING;
  }
  if (host == nullptr) {
    if (ClockReads()) {
      // The clock's card goes with the clock; the card's own pace starts afresh.
      g_session->card.emplace(g_session->switches);
    }
    g_session->host.reset();
    g_session->host_decoder.reset();
    g_session->host_lines.reset();
    g_session->early_lost = true;  // what comes now no host can see whole
    return KORVU_SIM_ATTACHED;
  }
  if (host->version != KORVU_SIM_HOST_VERSION) {
    return KORVU_SIM_ATTACH_BAD_VERSION;
  }
  if (g_session->host) {
    return KORVU_SIM_ATTACH_TAKEN;
  }
  if (g_session->early_lost) {
    return KORVU_SIM_ATTACH_TOO_LATE;
  }
  g_session->host = *host;
  if (host->line_part != nullptr && host->line_end != nullptr) {
    g_session->host_lines = std::make_unique<HostLines>(*host);
    g_session->host_decoder = std::make_unique<trace::TraceDecoder>(g_session->host_lines.get());
  }
  if (host->read != nullptr) {
    g_session->card.reset();
  }
  std::vector<Event> early;
  early.swap(g_session->early);
  for (const Event& event : early) {
    ToHost(event, false);
  }
  return KORVU_SIM_ATTACHED;
}

}  // namespace korvu::sim::session
