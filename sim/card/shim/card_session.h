// The state of one load of the simulated card library: the card, the call record and the trace.
//
// OnLoad runs when the library is loaded and OnUnload when it is unloaded (the platform file calls
// them). In between, each entry point of exports.cpp calls the function of the same name here,
// which records the call, lets the card act and records the result.
//
// When the process offers an audio clock (korvu_sim/card_clock.h), the card's speech is paced by
// it: every call goes to the clock, and each read's answer comes from it.
//
// Environment, read at load:
//   KORVU_SIM_RECORD   file to append the call record to (format in korvu_language/record.h)
//   KORVU_SIM_TRACE    file to append the readable trace to, or "-" for standard output
//   KORVU_SIM_CONTROL  the control file (korvu_sim/control_file.h); read at load and again, with
//                      the variable itself, at every KORVU_CheckVxdStatus
#pragma once

#include <cstdint>

namespace korvu::sim::session {

void OnLoad();
void OnUnload();

std::int32_t WriteByte(std::int32_t byte);
std::int32_t ReadByte();
std::int32_t WriteByteImmediate(std::int32_t byte);
std::int32_t ReadyCheck();
std::int32_t CheckVxdStatus();
std::int32_t PauseSpeech();
std::int32_t ResumeSpeech();

}  // namespace korvu::sim::session
