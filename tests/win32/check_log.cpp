#include "check_log.h"

#include <cstdarg>
#include <cstdio>

namespace slottest {

namespace {

constexpr std::array<const char*, hostview::kSlotCount> kSlotNames = {
    "GetSpeed",
    "GetVolume",
    "GetPitch",
    "GetPunctuation",
    "GetUpperCasePitchIncrement",
    "GetVoiceName",
    "GetLanguage",
    "GetMaxSpeed",
    "GetMinSpeed",
    "GetMaxPitch",
    "GetMinPitch",
    "GetMaxVolume",
    "GetMinVolume",
    "IndexCommand",
    "VoiceCommand",
    "SpeedCommand",
    "PitchCommand",
    "VolumeCommand",
    "BlankCommand",
    "BlankText",
    "GetSpeedIncrease",
    "GetPitchIncrease",
    "GetVolumeIncrease",
    "GetMinWordsInClause",
    "GetMaxWordsInClause",
    "GetMaxIndexDiff",
    "GetWordsForceSpeak",
    "GetZeroWord",
    "GetWordsAverageLength",
    "Speak",
    "Stop",
    "Pause",
    "Resume",
    "SetIndexCallback",
    "PollIndex",
    "ListVoices",
    "GetVoicePitch",
    "GetVoiceVolume",
    "GetVoiceSpeed",
    "GetSynthName",
    "Open",
    "Close",
    "AlwaysOne",
    "IgnoreThree",
    "ListLanguages",
    "FixedCode",
    "SetOptionA",
    "QueryOptionA",
    "SetOptionB",
    "QueryOptionB",
    "LoadSettings",
    "IgnoreOne",
    "SetRanges",
    "LoadInternalVoices",
    "destructor",
    "GetWordsCapacity",
    "GetInterfaceVersion",
    "RaiseIndex",
};

void PrintLine(const char* prefix, const char* format, va_list args) {
  std::fputs(prefix, stdout);
  std::vfprintf(stdout, format, args);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

}  // namespace

const char* SlotName(int slot) {
  if (slot < 0 || slot >= hostview::kSlotCount)
    return "(no such slot)";
  return kSlotNames[static_cast<size_t>(slot)];
}

bool CheckLog::Count(bool ok) {
  if (ok)
    ++passed_;
  else
    ++failed_;
  return ok;
}

bool CheckLog::Slot(int slot, bool ok, const char* format, ...) {
  ++behaviour_[static_cast<size_t>(slot)];
  if (!ok && !quiet_) {
    char prefix[96];
    std::snprintf(prefix, sizeof prefix, "FAIL slot %d %s: ", slot, SlotName(slot));
    va_list args;
    va_start(args, format);
    PrintLine(prefix, format, args);
    va_end(args);
  }
  return Count(ok);
}

bool CheckLog::Stack(int slot, bool ok, const char* format, ...) {
  if (!ok)
    ++stackFailed_;
  if (!ok && !quiet_) {
    char prefix[96];
    std::snprintf(prefix, sizeof prefix, "FAIL slot %d %s: ", slot, SlotName(slot));
    va_list args;
    va_start(args, format);
    PrintLine(prefix, format, args);
    va_end(args);
  }
  return Count(ok);
}

bool CheckLog::Module(bool ok, const char* format, ...) {
  if (!ok && !quiet_) {
    va_list args;
    va_start(args, format);
    PrintLine("FAIL module: ", format, args);
    va_end(args);
  }
  return Count(ok);
}

bool CheckLog::Pair(int first, int second, bool ok, const char* format, ...) {
  if (!ok && !quiet_) {
    char prefix[160];
    std::snprintf(prefix, sizeof prefix, "FAIL slots %d %s and %d %s: ", first, SlotName(first),
                  second, SlotName(second));
    va_list args;
    va_start(args, format);
    PrintLine(prefix, format, args);
    va_end(args);
  }
  return Count(ok);
}

}  // namespace slottest
