// The call record of the simulated card library: the format, and reading and writing one line.
//
// When the environment variable KORVU_SIM_RECORD names a file, the simulated korvudll appends one
// line to it for every event, in the order the events happen, and flushes after each line, so the
// record is complete even after the library has been unloaded. Several loads (and several
// processes) append to the same file. Lines are plain ASCII ended by "\n" (no "\r"):
//
//   load                     the library was loaded (POSIX constructor / DLL_PROCESS_ATTACH)
//   unload                   the library is being unloaded (destructor / DLL_PROCESS_DETACH)
//   WriteByte <n>            KORVU_WriteByte called with the 32-bit argument n
//   WriteByteImmediate <n>   KORVU_WriteByteImmediate called with n
//   ReadByte <n>             KORVU_ReadByte called; it returned n
//   CheckVxdStatus <n>       KORVU_CheckVxdStatus called; it returned n
//   ReadyCheck               KORVU_ReadyCheck called
//   PauseSpeech              KORVU_PauseSpeech called
//   ResumeSpeech             KORVU_ResumeSpeech called
//
// <n> is the signed 32-bit value in decimal, exactly as passed or returned: the byte 0xE9 written
// as a negative char arrives as "WriteByte -23", a scripted read of 0x105 as "ReadByte 261". One
// space separates name and number; nothing else is on the line.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace korvu::trace {

enum class EventKind : std::uint8_t {
  kLoad,
  kUnload,
  kWriteByte,
  kWriteByteImmediate,
  kReadByte,
  kCheckVxdStatus,
  kReadyCheck,
  kPauseSpeech,
  kResumeSpeech,
};

struct Event {
  EventKind kind;
  std::int32_t value;  // argument or result for the kinds that carry one; otherwise 0

  friend bool operator==(const Event&, const Event&) = default;
};

// True for the kinds whose line carries a number.
bool HasValue(EventKind kind);

// The line for an event, without the line end: "WriteByte 97", "load".
std::string FormatEvent(const Event& event);

// Reads one line (a trailing "\r" or "\n" is allowed). Returns nothing for a line that is not in
// the format above: unknown name, missing or extra number, number out of the 32-bit range.
std::optional<Event> ParseEvent(std::string_view line);

}  // namespace korvu::trace
