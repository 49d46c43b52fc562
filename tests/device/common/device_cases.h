// The cases of the device-link tests, shared by the native tests and the programs run under Wine:
// what the simulated card's record must show for each thing the host does, as the card's own
// record lines ("WriteByte 97", "load", ...).
//
// Only tables and small builders live here; the cases themselves are link_test.cpp, which drives
// the driver through the adapter of link_host.h (dlopen natively, LoadLibrary and the test kit's
// checking thunk under Wine).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "hostview/host_slots.h"

namespace devicecases {

using Lines = std::vector<std::string>;

// The seven entry points, in the order the driver looks them up; each has a card variant that
// lacks it ("no-<name>").
inline const std::vector<std::string>& EntryPointNames() {
  static const std::vector<std::string> names = {
      "KORVU_WriteByte",      "KORVU_ReadByte",    "KORVU_WriteByteImmediate", "KORVU_ReadyCheck",
      "KORVU_CheckVxdStatus", "KORVU_PauseSpeech", "KORVU_ResumeSpeech"};
  return names;
}

inline std::string WriteLine(int32_t value) {
  return "WriteByte " + std::to_string(value);
}

// The record of a text handed to KORVU_WriteByte, one line per value.
inline Lines Writes(const std::vector<int32_t>& values) {
  Lines lines;
  for (int32_t value : values)
    lines.push_back(WriteLine(value));
  return lines;
}

// What a successful Open makes the card see: the status check, then the six initialisation bytes
// (Ctrl-A "@", Ctrl-A "6B", the closing 0) and nothing else.
inline Lines OpenCalls() {
  Lines lines = {"CheckVxdStatus 1"};
  for (int32_t value : {0x01, 0x40, 0x01, 0x36, 0x42, 0x00})
    lines.push_back(WriteLine(value));
  return lines;
}

// The same, for the first Open of a freshly loaded card library.
inline Lines FirstOpenCalls() {
  Lines lines = {"load"};
  for (const std::string& line : OpenCalls())
    lines.push_back(line);
  return lines;
}

// A control file that makes KORVU_ReadByte return `script` in order (then 255).
inline std::string ScriptControl(const std::vector<int32_t>& script) {
  std::string text = "read_script=";
  for (size_t i = 0; i < script.size(); ++i) {
    if (i > 0)
      text += ",";
    text += std::to_string(script[i]);
  }
  return text + "\n";
}

inline const char kUnusableCardControl[] = "vxd_status=0\n";

// --- Speak ------------------------------------------------------------------------------------

struct SpeakCase {
  const char* what;
  std::string text;
  Lines record;
};

inline std::vector<SpeakCase> SpeakCases() {
  return {
      {"plain text", "abc", Writes({0x61, 0x62, 0x63, 0})},
      {"the empty text", "", Writes({0})},
      {"a line feed becomes 0", "a\nb", Writes({0x61, 0, 0x62, 0})},
      {"a final line feed", "a\n", Writes({0x61, 0, 0})},
      {"carriage return stays", "\r\n", Writes({0x0D, 0, 0})},
      {"a byte above 0x7F", "\xE9", Writes({-23, 0})},
      {"the ends of the high range", "\x80\xFF\x7F", Writes({-128, -1, 0x7F, 0})},
      {"a command before words",
       "\x01"
       "7Sabc",
       Writes({0x01, 0x37, 0x53, 0x61, 0x62, 0x63, 0})},
      {"Ctrl-X later is an ordinary byte", "a\x18", Writes({0x61, 0x18, 0})},
      {"Ctrl-X first stops", "\x18", {"WriteByteImmediate 24"}},
      {"Ctrl-X first, text after it",
       "\x18"
       "abc",
       {"WriteByteImmediate 24"}},
  };
}

// A text longer than 65,535 bytes holding every byte value but 0, line feeds included.
inline std::string LongText() {
  std::string text;
  for (size_t i = 0; text.size() < 70000; ++i)
    text.push_back(static_cast<char>(1 + i % 255));
  return text;
}

// What KORVU_WriteByte must see for a text: each byte, a line feed as 0, a byte above 0x7F as a
// negative number, then one closing 0.
inline Lines ExpectedWrites(const std::string& text) {
  Lines lines;
  lines.reserve(text.size() + 1);
  for (char c : text)
    lines.push_back(WriteLine(c == '\n' ? 0 : static_cast<int32_t>(static_cast<int8_t>(c))));
  lines.push_back(WriteLine(0));
  return lines;
}

// --- Index read-back --------------------------------------------------------------------------

struct IndexCase {
  const char* what;
  std::vector<int32_t> script;   // what KORVU_ReadByte returns, one value per PollIndex
  std::vector<int32_t> indexes;  // the index numbers the callback must get, in order
};

inline std::vector<IndexCase> IndexCases() {
  std::vector<IndexCase> cases = {
      {"99 to 0 adds a hundred", {5, 99, 0, 1}, {5, 99, 100, 101}},
      {"every 99 to 0 adds one", {99, 0, 99, 0}, {99, 100, 199, 200}},
      {"a repeated marker is reported again", {3, 3}, {3, 3}},
      {"a decrease clears the hundreds", {99, 0, 50, 30}, {99, 100, 150, 30}},
      {"99 then 5 is a decrease", {99, 5}, {99, 5}},
      {"a byte above 99 is dropped", {99, 200, 0}, {99, 100}},
      {"only the low 8 bits count", {0x105, -1, 0x163, 356}, {5, 99}},
      {"nothing to report", {255, 100, 0x1FF}, {}},
      {"0 first", {0}, {0}},
  };
  // 655 steps from 99 to 0 bring the number to 65,500; 35 then gives 65,535 and 36 wraps to 0.
  IndexCase wrap{"the 16-bit wrap", {}, {}};
  for (int32_t k = 1; k <= 655; ++k) {
    wrap.script.insert(wrap.script.end(), {99, 0});
    wrap.indexes.insert(wrap.indexes.end(), {100 * (k - 1) + 99, 100 * k});
  }
  wrap.script.insert(wrap.script.end(), {35, 36});
  wrap.indexes.insert(wrap.indexes.end(), {65535, 0});
  cases.push_back(wrap);
  return cases;
}

// What the record shows for the reads of a script: one KORVU_ReadByte per PollIndex.
inline Lines ReadLines(const std::vector<int32_t>& script) {
  Lines lines;
  for (int32_t value : script)
    lines.push_back("ReadByte " + std::to_string(value));
  return lines;
}

// --- Defaults after Open ----------------------------------------------------------------------

enum class Width { k16, k32 };

struct NumberDefault {
  hostview::Slot slot;
  Width width;
  uint32_t value;
};

inline std::vector<NumberDefault> NumberDefaults() {
  using W = Width;
  namespace hv = hostview;
  return {
      {hv::kGetSpeed, W::k32, 5},
      {hv::kGetVolume, W::k32, 6},
      {hv::kGetPitch, W::k16, 50},
      {hv::kGetPunctuation, W::k16, 5},
      {hv::kGetUpperCasePitchIncrement, W::k16, 40},
      {hv::kGetMaxSpeed, W::k32, 9},
      {hv::kGetMinSpeed, W::k32, 0},
      {hv::kGetMaxPitch, W::k16, 99},
      {hv::kGetMinPitch, W::k16, 0},
      {hv::kGetMaxVolume, W::k32, 9},
      {hv::kGetMinVolume, W::k32, 0},
      {hv::kGetSpeedIncrease, W::k32, 1},
      {hv::kGetPitchIncrease, W::k16, 1},
      {hv::kGetVolumeIncrease, W::k32, 1},
      {hv::kGetMinWordsInClause, W::k32, 10},
      {hv::kGetMaxWordsInClause, W::k32, 20},
      {hv::kGetMaxIndexDiff, W::k32, 10},
      {hv::kGetWordsForceSpeak, W::k16, 50},
      {hv::kGetWordsAverageLength, W::k16, 20},
      {hv::kGetWordsCapacity, W::k16, 100},
  };
}

struct TextDefault {
  hostview::Slot slot;
  const char* value;
};

inline std::vector<TextDefault> TextDefaults() {
  return {{hostview::kGetVoiceName, "Paul"},
          {hostview::kGetLanguage, "English"},
          {hostview::kGetSynthName, "Korvu"}};
}

inline const std::vector<std::string>& BuiltInVoiceNames() {
  static const std::vector<std::string> names = {"Paul", "VADER", "JIMMY", "MIKE",
                                                 "DAVE", "Kit",   "RANDY", "ROBERT"};
  return names;
}

// A settings file that gives every field read from it a value no Open writes, so that a failing
// Open that touched a field shows.
inline const char kOddSettings[] =
    "[DefaultValues]\n"
    "Volume=3\n"
    "Speed=7\n"
    "Pitch=77\n"
    "Punctuation=2\n"
    "UpperCasePitchIncrement=11\n"
    "VoiceName=Odd\n"
    "Language=Klingon\n"
    "[General]\n"
    "VolumeIncrease=4\n"
    "PitchIncrease=5\n"
    "SpeedIncrease=6\n"
    "MinWordsInClause=31\n"
    "MaxWordsInClause=32\n"
    "MaxIndexDiff=33\n"
    "WordsCapacity=34\n"
    "WordsForceSpeak=35\n"
    "WordsAverageLength=36\n"
    "UseInternalVoices=0\n";

}  // namespace devicecases
