// Printing the driver's state, voices and command strings.
#include "korvu_host/show.h"

#include <cstdio>
#include <string>

#include "korvu_host/text.h"
#include "korvu_language/control_language.h"

namespace korvu::host {

namespace hv = hostview;

namespace {

// Gives a fixed width of ten characters, since %08X fills with zeros on the left: 0x1 becomes
// 0x00000001. With the closing NUL that takes 11 of the buffer's 16 bytes.
std::string Hex32(std::uint32_t value) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "0x%08X", static_cast<unsigned>(value));
  return buffer;
}

// The quotes show where a value starts and ends, so that a blank at either end can be seen on the
// line.
std::string Quoted(const std::string& text) {
  std::string quoted = "\"";
  quoted += Caret(text);
  quoted += '"';
  return quoted;
}

// Widens but never cuts: "ro" at width 8 gains six blanks, while a text of 8 characters or more
// comes back as it is, with no blank after it.
std::string Padded(std::string text, std::size_t width) {
  if (text.size() < width) {
    text.append(width - text.size(), ' ');
  }
  return text;
}

// One builder call and what it returned, in three forms.
void CommandLine(const Output& out, const std::string& call, const std::string& command) {
  // An empty command is given a word of its own here and never reaches DecodeCommand, so its row
  // does not end in a blank column.
  const std::string decoded = command.empty() ? "(empty)" : trace::DecodeCommand(command);
  // The longest call ShowCommands passes, SpeedCommand(4294967295), has 24 characters, so width 26
  // still leaves two blanks. The decoded form comes last and needs no padding.
  out.Line(Padded(call, 26) + Padded(Caret(command), 8) + Padded(HexBytes(command), 14) + decoded);
}

}  // namespace

// The version is read in two ways, from the module's export and from the driver's slot, and both
// are printed in the same hex form so that a difference stands out.
void ShowState(const DriverModule& module, const Driver& driver, const Output& out) {
  out.Line("interface version " + Hex32(module.export_version()) + " (GetTTSInterfaceVersion), " +
           Hex32(driver.U32(hv::kGetInterfaceVersion)) + " (slot GetInterfaceVersion)");
  // The three name getters share one buffer; each is copied before the next call.
  const std::string synth = driver.Text(hv::kGetSynthName);
  const std::string voice = driver.Text(hv::kGetVoiceName);
  const std::string language = driver.Text(hv::kGetLanguage);
  // Only the local strings are used here, so no name getter runs while the line is put together.
  out.Line("synth " + Quoted(synth) + ", voice " + Quoted(voice) + ", language " +
           Quoted(language));
  // Speed and volume are read with U32, the other three with U16; a getter added here needs the
  // accessor that fits its slot.
  out.Line("speed " + std::to_string(driver.U32(hv::kGetSpeed)) + ", volume " +
           std::to_string(driver.U32(hv::kGetVolume)) + ", pitch " +
           std::to_string(driver.U16(hv::kGetPitch)) + ", punctuation " +
           std::to_string(driver.U16(hv::kGetPunctuation)) + ", upper-case pitch increment " +
           std::to_string(driver.U16(hv::kGetUpperCasePitchIncrement)));
  // The split by width holds for bounds and steps too: U32 for speed and volume, U16 for pitch.
  out.Line("bounds: speed " + std::to_string(driver.U32(hv::kGetMinSpeed)) + " to " +
           std::to_string(driver.U32(hv::kGetMaxSpeed)) + ", pitch " +
           std::to_string(driver.U16(hv::kGetMinPitch)) + " to " +
           std::to_string(driver.U16(hv::kGetMaxPitch)) + ", volume " +
           std::to_string(driver.U32(hv::kGetMinVolume)) + " to " +
           std::to_string(driver.U32(hv::kGetMaxVolume)) + "; steps: speed " +
           std::to_string(driver.U32(hv::kGetSpeedIncrease)) + ", pitch " +
           std::to_string(driver.U16(hv::kGetPitchIncrease)) + ", volume " +
           std::to_string(driver.U32(hv::kGetVolumeIncrease)));
  out.Line("words: in a clause " + std::to_string(driver.U32(hv::kGetMinWordsInClause)) + " to " +
           std::to_string(driver.U32(hv::kGetMaxWordsInClause)) + ", max index difference " +
           std::to_string(driver.U32(hv::kGetMaxIndexDiff)) + ", force speak " +
           std::to_string(driver.U16(hv::kGetWordsForceSpeak)) + ", average length " +
           std::to_string(driver.U16(hv::kGetWordsAverageLength)) + ", capacity " +
           std::to_string(driver.U16(hv::kGetWordsCapacity)));
  // Both lists are fetched for their size alone; ShowVoices prints the voice names.
  out.Line("constants: zero word " + std::to_string(driver.U16(hv::kGetZeroWord)) +
           ", always one " + std::to_string(driver.AlwaysOne()) + ", fixed code " +
           std::to_string(driver.FixedCode()) + ", options " +
           std::to_string(driver.QueryOptionA()) + " and " + std::to_string(driver.QueryOptionB()) +
           ", blank command " + Quoted(driver.BlankCommand()) + ", blank text " +
           Quoted(driver.BlankText()) + ", voices " + std::to_string(driver.ListVoices().size()) +
           ", languages " + std::to_string(driver.ListLanguages().size()));
}

// The driver is asked about each voice by its name; the number in a row is just the position in
// the list. An empty list gives "0 voices" and no rows.
void ShowVoices(const Driver& driver, const Output& out) {
  const std::vector<std::string> names = driver.ListVoices();
  out.Line(std::to_string(names.size()) + " voices");
  for (std::size_t i = 0; i < names.size(); ++i) {
    const std::string& name = names[i];
    const std::string command = driver.VoiceCommand(name);
    out.Line("  " + Padded(std::to_string(i), 3) + Padded(name, 8) + Padded(Caret(command), 6) +
             "speed " + std::to_string(driver.VoiceSpeed(name)) + ", volume " +
             std::to_string(driver.VoiceVolume(name)) + ", pitch " +
             std::to_string(driver.VoicePitch(name)));
  }
}

void ShowCommands(const Driver& driver, const Output& out) {
  // The builder's name is both the printed label and the key that picks the call below. The value
  // has 32 bits because SpeedCommand is also tried with 0xFFFFFFFF.
  struct Row {
    const char* builder;
    std::uint32_t value;
  };
  // Each builder in bounds, above them, and with all bits set (a negative number from a host).
  static constexpr Row kNumbers[] = {
      {"SpeedCommand", 7},  {"SpeedCommand", 12},  {"SpeedCommand", 0xFFFFFFFFu},
      {"PitchCommand", 5},  {"PitchCommand", 50},  {"PitchCommand", 100},
      {"VolumeCommand", 6}, {"VolumeCommand", 10}, {"IndexCommand", 7},
      {"IndexCommand", 12}, {"IndexCommand", 123}, {"IndexCommand", 0xFFFF},
  };
  for (const Row& row : kNumbers) {
    // As a std::string, the comparisons below look at the characters, not at the addresses of two
    // literals.
    const std::string builder = row.builder;
    // The label shows the table's value before any cast, so 0xFFFFFFFF reads 4294967295.
    const std::string call = builder + "(" + std::to_string(row.value) + ")";
    if (builder == "SpeedCommand") {
      CommandLine(out, call, driver.SpeedCommand(row.value));
    } else if (builder == "PitchCommand") {
      // The cast keeps the low 16 bits. The table's pitches fit, but a row with 65536 would be
      // labelled so and passed as 0.
      CommandLine(out, call, driver.PitchCommand(static_cast<std::uint16_t>(row.value)));
    } else if (builder == "VolumeCommand") {
      CommandLine(out, call, driver.VolumeCommand(row.value));
    } else {
      // Every name not matched above lands here, so a row for another builder needs its own branch
      // first. 0xFFFF is the largest value this cast leaves unchanged.
      CommandLine(out, call, driver.IndexCommand(static_cast<std::uint16_t>(row.value)));
    }
  }
  // Names: in any case, a beginning shared by two voices, and one that matches nothing.
  static constexpr const char* kNames[] = {"PAUL", "vader", "r", "ro", "nobody"};
  for (const char* name : kNames) {
    // Starting from a std::string makes each + join text, as two character pointers cannot be
    // added.
    CommandLine(out, std::string("VoiceCommand(\"") + name + "\")", driver.VoiceCommand(name));
  }
}

}  // namespace korvu::host
