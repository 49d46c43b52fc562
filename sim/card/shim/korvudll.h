// The seven entry points of the simulated card library, in the order the driver looks them up.
//
// Names are undecorated in every build: on Windows a .def file exports them (with ordinals 1 to 7
// in this order), on POSIX a version script. KORVU_SIM_CALL is the calling convention the build
// chose (__cdecl or __stdcall on Windows, nothing elsewhere). Every argument and result is a
// 32-bit integer.
#pragma once

#include <cstdint>

#ifndef KORVU_SIM_CALL
#define KORVU_SIM_CALL
#endif

extern "C" {
// Queues the byte in the low 8 bits; 0 closes a piece of text. Returns 1.
std::int32_t KORVU_SIM_CALL KORVU_WriteByte(std::int32_t byte);
// Lets speech go on by one pace and returns the next report: a reached marker 0..99, or 255.
std::int32_t KORVU_SIM_CALL KORVU_ReadByte();
// Takes a byte past the queue; 0x18 stops speech and drops all that is not spoken. Returns 1.
std::int32_t KORVU_SIM_CALL KORVU_WriteByteImmediate(std::int32_t byte);
// Returns 1; the driver only needs it to exist.
std::int32_t KORVU_SIM_CALL KORVU_ReadyCheck();
// Reads the control file afresh and returns its vxd_status (default 1, nonzero = usable).
std::int32_t KORVU_SIM_CALL KORVU_CheckVxdStatus();
// Holds speech until KORVU_ResumeSpeech. Returns 1.
std::int32_t KORVU_SIM_CALL KORVU_PauseSpeech();
// Lets held speech go on. Returns 1.
std::int32_t KORVU_SIM_CALL KORVU_ResumeSpeech();
}
