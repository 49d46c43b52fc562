// The state of one load of the simulated card library: the card, the call record and the trace.
//
// OnLoad runs when the library is loaded and OnUnload when it is unloaded (the platform file calls
// them). In between, each entry point of exports.cpp calls the function of the same name here,
// which records the call, lets the card act and records the result.
//
// Attach lets a host in the same process follow the load (korvu_sim/attach.h): the trace's lines,
// the record's events and, when the host has an audio clock, each read's answer go through it.
//
// Environment, read at load:
//   KORVU_SIM_RECORD   file to append the call record to (format in korvu_language/record.h)
//   KORVU_SIM_TRACE    file to append the readable trace to, or "-" for standard output
//   KORVU_SIM_CONTROL  the control file (korvu_sim/control_file.h); read at load and again, with
//                      the variable itself, at every KORVU_CheckVxdStatus
#pragma once

#include <cstdint>

#include "korvu_sim/attach.h"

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
std::int32_t Attach(const KorvuSimHost* host);

}  // namespace korvu::sim::session
