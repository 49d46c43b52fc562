// Following the simulated card: its files, and the attach through which it hands the host its
// trace lines and, with an audio clock, its events and reads.
#include "korvu_host/card_watch.h"

#include <cstdio>
#include <cstring>
#include <string_view>

#include "korvu_host/platform.h"
#include "korvu_language/record_reader.h"
#include "korvu_sim/attach.h"

namespace korvu::host {

namespace {

constexpr char kTraceVariable[] = "KORVU_SIM_TRACE";
constexpr char kRecordVariable[] = "KORVU_SIM_RECORD";

// Empties the file at `path`, creating it when needed.
bool Empty(const std::string& path, std::string* error) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) {
    *error = "cannot write " + path;
    return false;
  }
  std::fclose(file);
  return true;
}

bool Point(const char* variable, const std::string& path, std::string* error) {
  if (!platform::SetEnvironment(variable, path)) {
    *error = std::string("cannot set ") + variable;
    return false;
  }
  return true;
}

// What a read reports when there is no clock to ask: nothing.
constexpr std::int32_t kNoReport = 255;

// The card's attach, when the card library the driver loaded has one.
KorvuSimAttachFn FindAttach() {
  void* const address = platform::FindCardExport(KORVU_SIM_ATTACH_EXPORT);
  KorvuSimAttachFn attach = nullptr;
  static_assert(sizeof attach == sizeof address);
  std::memcpy(&attach, &address, sizeof attach);
  return attach;
}

}  // namespace

bool CardWatch::Start(const std::string& trace_path, const std::string& record_path,
                      std::string* error) {
  trace_path_ = trace_path;
  record_path_ = record_path;
  // A trace to "-" the card writes to standard output itself: nothing to empty or follow.
  const bool trace_to_file = !trace_path_.empty() && trace_path_ != "-";
  if ((trace_to_file && !Empty(trace_path_, error)) ||
      (!record_path_.empty() && !Empty(record_path_, error))) {
    return false;
  }
  // Always set both, so that a variable the caller's environment holds does not point the card
  // somewhere else.
  return Point(kTraceVariable, trace_path_, error) && Point(kRecordVariable, record_path_, error);
}

CardWatch::~CardWatch() {
  Detach();
}

void CardWatch::Attach(const Output& out) {
  if (!wants_lines() && clock_ == nullptr) {
    return;
  }
  const KorvuSimAttachFn attach = FindAttach();
  if (attach == nullptr) {
    attached_ = false;
    return;  // not the simulated card: no card lines, no clock, as with the card maker's library
  }
  KorvuSimHost host{};
  host.version = KORVU_SIM_HOST_VERSION;
  host.context = this;
  if (wants_lines()) {
    host.line_part = &CardWatch::LinePart;
    host.line_end = &CardWatch::LineEnd;
  }
  if (clock_ != nullptr) {
    host.event = &CardWatch::Event;
    host.read = &CardWatch::Read;
  }
  switch (attach(&host)) {
    case KORVU_SIM_ATTACHED:
    case KORVU_SIM_ATTACH_TAKEN:  // this host, since an earlier Open of the same load
      attached_ = true;
      return;
    case KORVU_SIM_ATTACH_NOTHING:
      attached_ = false;
      return;
    case KORVU_SIM_ATTACH_TOO_LATE:
      out.Error(
          "the simulated card had done too much before the host could attach: its trace "
          "and audio are not shown");
      break;
    default:
      out.Error("the simulated card refuses this host's attach (another version)");
      break;
  }
  attached_ = false;
}

void CardWatch::Detach() {
  if (!attached_) {
    return;
  }
  attached_ = false;
  if (const KorvuSimAttachFn attach = FindAttach(); attach != nullptr) {
    attach(nullptr);
  }
}

void CardWatch::LinePart(void* context, const char* text, std::uint32_t size) {
  static_cast<CardWatch*>(context)->line_.append(text, size);
}

void CardWatch::LineEnd(void* context) {
  auto* const self = static_cast<CardWatch*>(context);
  self->lines_.push_back(std::move(self->line_));
  self->line_.clear();
}

void CardWatch::Event(void* context, const char* line, std::uint32_t size) {
  auto* const self = static_cast<CardWatch*>(context);
  if (self->clock_ == nullptr) {
    return;
  }
  if (const std::optional<trace::Event> event = trace::ParseEvent(std::string_view(line, size))) {
    self->clock_->Feed(*event);
  }
}

std::int32_t CardWatch::Read(void* context) {
  auto* const self = static_cast<CardWatch*>(context);
  return self->clock_ != nullptr ? self->clock_->Read() : kNoReport;
}

void CardWatch::Drain(const Output& out) {
  for (const std::string& line : lines_) {
    out.Card(line);
  }
  lines_.clear();
}

bool CardWatch::ReadRecord(RecordCounts* counts) const {
  *counts = RecordCounts{};
  if (record_path_.empty()) {
    return false;
  }
  return trace::ReadRecordFile(record_path_, [counts](const trace::RecordLine& line) {
    if (!line.event) {
      ++counts->bad_lines;
      return;
    }
    switch (line.event->kind) {
      case trace::EventKind::kWriteByte:
      case trace::EventKind::kWriteByteImmediate:
        ++counts->bytes;
        break;
      case trace::EventKind::kLoad:
        ++counts->loads;
        break;
      default:
        break;
    }
  });
}

}  // namespace korvu::host
