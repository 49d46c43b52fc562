// Readable lines from the card's call record.
#include "korvu_trace/trace_decoder.h"

#include <cstdio>
#include <utility>

#include "korvu_trace/control_language.h"

namespace korvu::trace {
namespace {

std::uint8_t LowByte(std::int32_t value) {
  return static_cast<std::uint8_t>(value & 0xFF);
}

}  // namespace

TraceDecoder::TraceDecoder(Sink sink, bool all_events)
    : sink_(std::move(sink)), all_events_(all_events) {}

void TraceDecoder::Finish() {
  if (!open_.empty()) {
    Emit(Decode(open_) + " <unfinished>");
    open_.clear();
  }
}

void TraceDecoder::Feed(const Event& event) {
  switch (event.kind) {
    case EventKind::kWriteByte: {
      const std::uint8_t b = LowByte(event.value);
      open_.push_back(static_cast<char>(b));
      if (b == kEndByte) {
        Emit(Decode(open_));
        open_.clear();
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
