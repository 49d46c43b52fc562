/*
 * Records failed checks in the shared check log, labelled with the scenario set last, and renders
 * values as text for the failure lines. Scenario has to run before the checks it labels, because
 * until then the label is empty.
 */
#include "wine_checks.h"

#include <cstdio>
#include <cstring>

namespace winetest {

namespace {
std::string gScenario;
}  // namespace

void Scenario(const std::string& name) {
  gScenario = name;
}

void Fail(const char* file, int line, const std::string& what) {
  const char* base = std::strrchr(file, '/');
  Log().Check(false, gScenario.c_str(), "%s:%d: %s", base != nullptr ? base + 1 : file, line,
              what.c_str());
}

int Finish(const char* program) {
  Log().PrintTally(program);
  return Log().failed() == 0 ? 0 : 1;
}

std::string Show(int32_t value) {
  return std::to_string(value);
}
std::string Show(uint32_t value) {
  return std::to_string(value);
}

std::string Show(const std::string& text) {
  std::string shown = "\"";
  // Taken as unsigned char because a signed byte above 0x7F would reach %02X as a negative int and
  // print eight digits; a line feed comes out as \x0A.
  for (unsigned char c : text) {
    if (c >= 0x20 && c < 0x7F && c != '"' && c != '\\') {
      shown += static_cast<char>(c);
    } else {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\x%02X", c);
      shown += escaped;
    }
  }
  return shown + "\"";
}

std::string Show(const Lines& lines) {
  std::string shown = "{";
  for (size_t i = 0; i < lines.size() && i < 12; ++i)
    shown += (i > 0 ? ", " : "") + lines[i];
  if (lines.size() > 12)
    shown += ", ... (" + std::to_string(lines.size()) + " lines)";
  return shown + "}";
}

}  // namespace winetest
