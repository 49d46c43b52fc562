// The pass-through card library's settings, record name and bounded record.
#include "korvu_tap/tap_core.h"

#include <cstdio>
#include <utility>

namespace korvu::tap {
namespace {

constexpr std::string_view kStopNote =
    "tap: the record stopped here at its size bound; the calls to the card went on\n";

std::string_view Trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
    text.remove_prefix(1);
  }
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) {
    text.remove_suffix(1);
  }
  return text;
}

char Lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) {
    return false;
  }
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (Lower(a[i]) != Lower(b[i])) {
      return false;
    }
  }
  return true;
}

bool IsSeparator(char c) {
  return c == '\\' || c == '/';
}

// A decimal number of digits only, at most `most`; false for anything else.
bool ParseBound(std::string_view text, std::uint64_t most, std::uint64_t* value) {
  if (text.empty()) {
    return false;
  }
  std::uint64_t n = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') {
      return false;
    }
    n = n * 10 + static_cast<std::uint64_t>(c - '0');
    if (n > most) {
      return false;
    }
  }
  *value = n;
  return true;
}

// The problem of line `number` of the settings file.
std::string LineProblem(std::size_t number, std::string_view what, std::string_view line) {
  return std::string(kSettingsName) + " line " + std::to_string(number) + ": " + std::string(what) +
         ": " + Shown(line);
}

Settings ParseLines(std::string_view text) {
  Settings settings;
  if (text.substr(0, 3) == "\xEF\xBB\xBF") {
    text.remove_prefix(3);
  }
  bool in_tap = false;
  bool have_folder = false;
  bool have_limit = false;
  std::size_t number = 0;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    const std::string_view raw = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    ++number;
    const std::string_view line = Trim(raw);
    if (line.empty() || line.front() == ';' || line.front() == '#') {
      continue;
    }
    if (line.front() == '[') {
      if (line.back() != ']') {
        settings.problem = LineProblem(number, "a section without its closing ]", line);
        return settings;
      }
      in_tap = SameName(Trim(line.substr(1, line.size() - 2)), "Tap");
      if (!in_tap) {
        settings.problem = LineProblem(number, "a section other than [Tap]", line);
        return settings;
      }
      continue;
    }
    if (!in_tap) {
      settings.problem = LineProblem(number, "a line before [Tap]", line);
      return settings;
    }
    const std::size_t equals = line.find('=');
    if (equals == std::string_view::npos) {
      settings.problem = LineProblem(number, "a line without =", line);
      return settings;
    }
    const std::string_view key = Trim(line.substr(0, equals));
    std::string_view value = Trim(line.substr(equals + 1));
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
      value = value.substr(1, value.size() - 2);
    }
    if (SameName(key, "CardFolder")) {
      if (have_folder) {
        settings.problem = LineProblem(number, "CardFolder a second time", line);
        return settings;
      }
      have_folder = true;
      for (const char c : value) {
        if (static_cast<unsigned char>(c) < 0x20 || c == '"') {
          settings.problem = LineProblem(number, "a folder name with a control character", line);
          return settings;
        }
      }
      if (!IsFullPath(value)) {
        settings.problem = LineProblem(number, "CardFolder is not a full path", line);
        return settings;
      }
      settings.card_folder = std::string(value);
    } else if (SameName(key, "RecordLimit")) {
      if (have_limit) {
        settings.problem = LineProblem(number, "RecordLimit a second time", line);
        return settings;
      }
      have_limit = true;
      std::uint64_t limit = 0;
      if (!ParseBound(value, kDefaultRecordLimit, &limit) || limit < kMinRecordLimit) {
        settings.problem = LineProblem(number,
                                       "RecordLimit is not a number of bytes from " +
                                           std::to_string(kMinRecordLimit) + " to " +
                                           std::to_string(kDefaultRecordLimit),
                                       line);
        return settings;
      }
      settings.record_limit = limit;
    } else {
      settings.problem = LineProblem(number, "an unknown key", line);
      return settings;
    }
  }
  return settings;
}

}  // namespace

Settings ParseSettings(std::string_view text) {
  Settings settings = ParseLines(text);
  if (!settings.problem.empty()) {
    // A file that cannot be used is used in no part.
    Settings unusable;
    unusable.problem = std::move(settings.problem);
    return unusable;
  }
  return settings;
}

bool IsFullPath(std::string_view path) {
  if (path.size() >= 3 && path[1] == ':' && IsSeparator(path[2])) {
    const char drive = Lower(path[0]);
    return drive >= 'a' && drive <= 'z';
  }
  return path.size() >= 3 && IsSeparator(path[0]) && IsSeparator(path[1]) && !IsSeparator(path[2]);
}

std::string Shown(std::string_view utf8) {
  std::string shown;
  char piece[16];
  std::size_t i = 0;
  while (i < utf8.size() && shown.size() < kMaxNoteText) {
    const auto b = static_cast<unsigned char>(utf8[i]);
    if (b >= 0x20 && b <= 0x7E) {
      shown += static_cast<char>(b);
      ++i;
      continue;
    }
    // The length of a UTF-8 sequence by its first byte, and the bits that byte carries.
    std::size_t length = 0;
    std::uint32_t code = 0;
    if (b >= 0xC2 && b <= 0xDF) {
      length = 2;
      code = b & 0x1Fu;
    } else if (b >= 0xE0 && b <= 0xEF) {
      length = 3;
      code = b & 0x0Fu;
    } else if (b >= 0xF0 && b <= 0xF4) {
      length = 4;
      code = b & 0x07u;
    }
    bool valid = length > 0 && i + length <= utf8.size();
    for (std::size_t k = 1; valid && k < length; ++k) {
      const auto c = static_cast<unsigned char>(utf8[i + k]);
      valid = (c & 0xC0u) == 0x80u;
      code = (code << 6) | (c & 0x3Fu);
    }
    // Overlong forms, surrogates and values past U+10FFFF are not UTF-8.
    valid = valid && !(length == 3 && code < 0x800) && !(length == 4 && code < 0x10000) &&
            !(code >= 0xD800 && code <= 0xDFFF) && code <= 0x10FFFF;
    if (valid && b >= 0x80) {
      std::snprintf(piece, sizeof piece, "<U+%04X>", static_cast<unsigned>(code));
      i += length;
    } else {
      std::snprintf(piece, sizeof piece, "<0x%02X>", static_cast<unsigned>(b));
      ++i;
    }
    shown += piece;
  }
  if (i < utf8.size()) {
    shown += "...";
  }
  return shown;
}

std::string RecordName(const Stamp& stamp, std::uint32_t process_id, unsigned attempt) {
  char name[96];
  if (attempt <= 1) {
    std::snprintf(name, sizeof name, "korvu-tap-%04u%02u%02u-%02u%02u%02u-%lu.record",
                  stamp.year % 10000, stamp.month % 100, stamp.day % 100, stamp.hour % 100,
                  stamp.minute % 100, stamp.second % 100, static_cast<unsigned long>(process_id));
  } else {
    std::snprintf(name, sizeof name, "korvu-tap-%04u%02u%02u-%02u%02u%02u-%lu-%u.record",
                  stamp.year % 10000, stamp.month % 100, stamp.day % 100, stamp.hour % 100,
                  stamp.minute % 100, stamp.second % 100, static_cast<unsigned long>(process_id),
                  attempt);
  }
  return name;
}

void Record::Add(const trace::Event& event) noexcept {
  try {
    std::string line = trace::FormatEvent(event);
    line.reserve(line.size() + 1);
    Line(std::move(line));
  } catch (...) {
    stopped_ = true;  // no memory for one line: the record cannot go on truthfully
  }
}

void Record::Note(std::string_view text) noexcept {
  try {
    std::string line = "tap: ";
    line += text.substr(0, kMaxNoteText);
    line.reserve(line.size() + 1);
    Line(std::move(line));
  } catch (...) {
    stopped_ = true;
  }
}

void Record::Line(std::string line) noexcept {
  if (stopped_) {
    return;
  }
  line += '\n';  // the line goes out whole, in one write (the capacity is reserved beforehand)
  // Every line must leave kNoteRoom below the limit; the last note takes that room.
  const std::uint64_t room = limit_ > kNoteRoom ? limit_ - kNoteRoom : 0;
  if (written_ + line.size() > room) {
    Put(kStopNote);
    stopped_ = true;
    return;
  }
  Put(line);
}

bool Record::Put(std::string_view bytes) noexcept {
  if (sink_ == nullptr || written_ + bytes.size() > limit_ || !sink_->Write(bytes)) {
    stopped_ = true;
    return false;
  }
  written_ += bytes.size();
  return true;
}

}  // namespace korvu::tap
