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

// Makes the file at `path` an empty regular file the card can append to by its 8-bit name.
bool Prepare(const char* option, const std::string& path, std::string* error) {
  if (!platform::EightBitForm(path)) {
    *error = std::string(option) + " " + path +
             ": the simulated card opens its files by 8-bit names, and the ANSI code page has "
             "no exact form of this one; name a file in a folder whose name it has";
    return false;
  }
  std::string why;
  if (!platform::EmptyRegularFile(path, &why)) {
    *error = std::string(option) +
             " takes a regular file (new or existing) or - for standard "
             "output: " +
             why;
    return false;
  }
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
  // A file of "-" the card writes to standard output itself: nothing to empty, follow or read.
  const bool trace_to_file = !trace_path_.empty() && trace_path_ != "-";
  const bool record_to_file = !record_path_.empty() && record_path_ != "-";
  if ((trace_to_file && !Prepare("--card-trace", trace_path_, error)) ||
      (record_to_file && !Prepare("--card-record", record_path_, error))) {
    return false;
  }
  if (trace_to_file && record_to_file &&
      platform::FullPath(trace_path_) == platform::FullPath(record_path_)) {
    *error = "--card-trace and --card-record name the same file, " + trace_path_ +
             "; the record read back would hold the trace";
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
  auto* const self = static_cast<CardWatch*>(context);
  const std::size_t room =
      self->line_.size() < kShownLineBytes ? kShownLineBytes - self->line_.size() : 0;
  const std::size_t kept = size < room ? size : room;
  self->line_.append(text, kept);
  self->line_cut_ += size - kept;
}

void CardWatch::LineEnd(void* context) {
  auto* const self = static_cast<CardWatch*>(context);
  if (self->line_cut_ > 0) {
    self->line_ += " ... (" + std::to_string(self->line_cut_) + " more bytes of this line" +
                   (self->has_trace() ? " in " + self->trace_path_ : std::string()) + ")";
  }
  if (self->lines_.size() < kHeldLines) {
    self->lines_.push_back(std::move(self->line_));
  } else {
    ++self->lines_cut_;
  }
  self->line_.clear();
  self->line_cut_ = 0;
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
  if (lines_cut_ > 0) {
    out.Line(std::to_string(lines_cut_) + " more card lines came in one call; they are in " +
             trace_path_);
    lines_cut_ = 0;
  }
}

bool CardWatch::ReadRecord(RecordCounts* counts) const {
  *counts = RecordCounts{};
  if (!has_record()) {
    return false;
  }
  // Only a regular file gets this far (Start), and the reader keeps only the start of a line, so
  // a line that never ends costs time in proportion to the file and no more memory.
  std::FILE* const file = platform::OpenFile(record_path_, "rb");
  if (file == nullptr) {
    return false;
  }
  trace::RecordReader reader(file);
  trace::RecordLine line;
  while (reader.Next(&line)) {
    if (!line.event) {
      ++counts->bad_lines;
      continue;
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
  }
  const bool ok = !reader.failed();
  std::fclose(file);
  return ok;
}

}  // namespace korvu::host
