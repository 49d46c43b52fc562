// Reading and writing lines of the simulated card's call record.
#include "korvu_language/record.h"

#include <charconv>

namespace korvu::trace {
namespace {

// Converts events to record lines and back through one table of kinds and words, so writing and
// parsing share the same spelling. FormatEvent searches it by kind and ParseEvent by word. Both
// ask HasValue whether a number belongs on the line.
struct Name {
  EventKind kind;
  std::string_view text;
};

// Every event kind with the word that names it in the record.
constexpr Name kNames[] = {
    {EventKind::kLoad, "load"},
    {EventKind::kUnload, "unload"},
    {EventKind::kWriteByte, "WriteByte"},
    {EventKind::kWriteByteImmediate, "WriteByteImmediate"},
    {EventKind::kReadByte, "ReadByte"},
    {EventKind::kCheckVxdStatus, "CheckVxdStatus"},
    {EventKind::kReadyCheck, "ReadyCheck"},
    {EventKind::kPauseSpeech, "PauseSpeech"},
    {EventKind::kResumeSpeech, "ResumeSpeech"},
};

std::string_view NameOf(EventKind kind) {
  for (const Name& n : kNames) {
    if (n.kind == kind) {
      return n.text;
    }
  }
  // No table entry has this word, so ParseEvent rejects a line that carries it.
  return "?";
}

}  // namespace

bool HasValue(EventKind kind) {
  switch (kind) {
    case EventKind::kWriteByte:
    case EventKind::kWriteByteImmediate:
    case EventKind::kReadByte:
    case EventKind::kCheckVxdStatus:
      return true;
    // A kind not listed above loses its value in FormatEvent, and ParseEvent refuses a number
    // after its word.
    default:
      return false;
  }
}

std::string FormatEvent(const Event& event) {
  std::string line(NameOf(event.kind));
  if (HasValue(event.kind)) {
    line += ' ';
    line += std::to_string(event.value);
  }
  return line;
}

std::optional<Event> ParseEvent(std::string_view line) {
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) {
    line.remove_suffix(1);
  }
  const std::size_t space = line.find(' ');
  // Without a space, find gives npos and the word is the whole line, as for "load".
  const std::string_view word = line.substr(0, space);
  for (const Name& n : kNames) {
    if (n.text != word) {
      continue;
    }
    if (!HasValue(n.kind)) {
      // Even a bare trailing space is refused: "load " does not parse.
      if (space != std::string_view::npos) {
        return std::nullopt;
      }
      return Event{n.kind, 0};
    }
    if (space == std::string_view::npos) {
      return std::nullopt;
    }
    const std::string_view number = line.substr(space + 1);
    // from_chars takes a leading '-' but no '+' or blanks, which is what the format allows.
    std::int32_t value = 0;
    const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
    // from_chars stops at the first character that does not fit, so "12x" fails the end check;
    // 2147483648 fails with a range error.
    if (error != std::errc() || end != number.data() + number.size() || number.empty()) {
      return std::nullopt;
    }
    return Event{n.kind, value};
  }
  return std::nullopt;
}

}  // namespace korvu::trace
