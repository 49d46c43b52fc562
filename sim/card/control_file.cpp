// Reading the simulated card's control file.
#include "korvu_sim/control_file.h"

#include <charconv>

namespace korvu::sim {
namespace {

// Returns a view into the same text, without copying. Carriage returns count as blanks, so files
// with CRLF line ends read the same.
std::string_view Trim(std::string_view s) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
  while (!s.empty() && blank(s.front())) {
    s.remove_prefix(1);
  }
  while (!s.empty() && blank(s.back())) {
    s.remove_suffix(1);
  }
  return s;
}

// Succeeds only if the whole trimmed text is one number in the range of Int: " 12 " gives 12,
// while "4x", "+4" and an empty text fail. "4x" still stores 4 in value before failing, so callers
// pass a local and use it only on success.
template <typename Int>
bool ReadNumber(std::string_view text, Int* value) {
  text = Trim(text);
  if (text.empty()) {
    return false;
  }
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), *value);
  return error == std::errc() && end == text.data() + text.size();
}

bool ReadScript(std::string_view text, std::vector<std::int32_t>* script) {
  script->clear();
  // An empty list is valid and leaves an empty script, which still counts as set.
  if (Trim(text).empty()) {
    return true;
  }
  while (true) {
    const std::size_t comma = text.find(',');
    std::int32_t value = 0;
    // Without a comma, substr takes all the rest. An empty item fails, so "5,,9" and "5," are both
    // refused, with the 5 already in script.
    if (!ReadNumber(text.substr(0, comma), &value)) {
      return false;
    }
    script->push_back(value);
    if (comma == std::string_view::npos) {
      return true;
    }
    text.remove_prefix(comma + 1);
  }
}

}  // namespace

ControlFile ParseControlFile(std::string_view text) {
  ControlFile result;
  std::size_t number = 0;
  while (!text.empty()) {
    // Counts blank and comment lines too, so the number in a message matches the line in the file.
    ++number;
    const std::size_t end = text.find('\n');
    const std::string_view line = Trim(text.substr(0, end));
    // The last line may lack a line end. npos + 1 would wrap to 0, remove nothing and loop
    // forever, so that case takes all the text.
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    if (line.empty() || line.front() == '#') {
      continue;
    }
    const std::string where = "line " + std::to_string(number) + ": ";
    const std::size_t equals = line.find('=');
    if (equals == std::string_view::npos) {
      result.problems.push_back(where + "no '=' in \"" + std::string(line) + "\"");
      continue;
    }
    const std::string_view name = Trim(line.substr(0, equals));
    const std::string_view value = line.substr(equals + 1);
    bool ok = true;
    if (name == "vxd_status") {
      std::int32_t status = 0;
      ok = ReadNumber(value, &status);
      // A bad value leaves the switch as it was, be it the default or the value of an earlier
      // line.
      if (ok) {
        result.switches.vxd_status = status;
      }
    } else if (name == "pace") {
      std::uint32_t pace = 0;
      ok = ReadNumber(value, &pace);
      if (ok) {
        result.switches.pace = pace;
      }
    } else if (name == "read_script") {
      std::vector<std::int32_t> script;
      ok = ReadScript(value, &script);
      if (ok) {
        result.switches.read_script = std::move(script);
      }
    } else {
      result.problems.push_back(where + "unknown switch \"" + std::string(name) + "\"");
      // Skips the check below, so an unknown name yields one message.
      continue;
    }
    if (!ok) {
      result.problems.push_back(where + "bad value for " + std::string(name) + ": \"" +
                                std::string(Trim(value)) + "\"");
    }
  }
  return result;
}

}  // namespace korvu::sim
