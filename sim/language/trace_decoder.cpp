// Readable lines from the card's call record.
#include "korvu_language/trace_decoder.h"

#include <cstdio>
#include <utility>

#include "korvu_language/control_language.h"

namespace korvu::trace {
namespace {

std::uint8_t LowByte(std::int32_t value) {
  return static_cast<std::uint8_t>(value & 0xFF);
}

// Collects a line's parts and hands the whole line to a function.
class FunctionLineSink final : public LineSink {
 public:
  explicit FunctionLineSink(TraceDecoder::Sink sink) : sink_(std::move(sink)) {}
  void Write(std::string_view part) override { line_ += part; }
  void EndLine() override {
    sink_(line_);
    line_.clear();
  }

 private:
  TraceDecoder::Sink sink_;
  std::string line_;
};

}  // namespace

void FileLineSink::Write(std::string_view part) {
  std::fwrite(part.data(), 1, part.size(), file_);
}

void FileLineSink::EndLine() {
  std::fputc('\n', file_);
  std::fflush(file_);
}

TraceDecoder::TraceDecoder(LineSink* sink, bool all_events)
    : sink_(sink), all_events_(all_events) {}

TraceDecoder::TraceDecoder(Sink sink, bool all_events)
    : owned_sink_(std::make_unique<FunctionLineSink>(std::move(sink))),
      sink_(owned_sink_.get()),
      all_events_(all_events) {}

TraceDecoder::~TraceDecoder() = default;

void TraceDecoder::Emit(std::string_view line) {
  sink_->Write(line);
  sink_->EndLine();
}

void TraceDecoder::Render(const Token& token) {
  renderer_.Append(token, &line_);
  if (line_.size() >= ByteQueue::kChunkBytes) {
    earlier_.Append(line_);
    line_.clear();
  }
}

void TraceDecoder::EmitPiece() {
  std::string part;
  while (earlier_.PopInto(&part, ByteQueue::kChunkBytes) > 0) {
    sink_->Write(part);
    part.clear();
  }
  sink_->Write(line_);
  sink_->EndLine();
  line_.clear();
  earlier_.Clear();
  renderer_.Reset();
  tokens_.Reset();
  open_ = false;
}

void TraceDecoder::Finish() {
  if (!open_) {
    return;
  }
  tokens_.Flush();
  Token token;
  while (tokens_.Next(&token)) {
    Render(token);
  }
  line_ += " <unfinished>";
  EmitPiece();
}

void TraceDecoder::Feed(const Event& event) {
  switch (event.kind) {
    case EventKind::kWriteByte: {
      open_ = true;
      tokens_.Push(LowByte(event.value));
      Token token;
      while (tokens_.Next(&token)) {
        Render(token);
        if (token.kind == TokenKind::kEnd) {
          EmitPiece();
        }
      }
      return;
    }
    case EventKind::kWriteByteImmediate: {
      const std::uint8_t b = LowByte(event.value);
      if (b == kStopByte) {
        // The card drops what was not closed yet; show it so the record can be followed.
        Finish();
        Emit("[stop]");
        return;
      }
      char text[32];
      std::snprintf(text, sizeof text, "[immediate <0x%02X>]", static_cast<unsigned>(b));
      Emit(text);
      return;
    }
    case EventKind::kPauseSpeech:
      Emit("[pause]");
      return;
    case EventKind::kResumeSpeech:
      Emit("[resume]");
      return;
    case EventKind::kLoad:
    case EventKind::kUnload:
      // A new load starts with an empty card; whatever was left open belongs to the old one.
      Finish();
      if (all_events_) {
        Emit(event.kind == EventKind::kLoad ? "[load]" : "[unload]");
      }
      return;
    case EventKind::kReadByte:
      if (all_events_) {
        Emit("[read " + std::to_string(event.value) + "]");
      }
      return;
    case EventKind::kCheckVxdStatus:
      if (all_events_) {
        Emit("[status " + std::to_string(event.value) + "]");
      }
      return;
    case EventKind::kReadyCheck:
      if (all_events_) {
        Emit("[ready-check]");
      }
      return;
  }
}

}  // namespace korvu::trace
