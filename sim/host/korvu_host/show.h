// What the host prints about a driver when asked: its interface version and the state its
// getters report, its voices, and the command strings its builders return.
#pragma once

#include "korvu_host/driver.h"
#include "korvu_host/output.h"

namespace korvu::host {

// The interface version (from the export and from the table) and every getter, name getter and
// constant of the table.
void ShowState(const DriverModule& module, const Driver& driver, const Output& out);

// Every voice ListVoices gives, with its command and its speed, volume and pitch.
void ShowVoices(const Driver& driver, const Output& out);

// The command strings of each builder for a few values, on both sides of the bounds: as bytes,
// readably (^A7S) and decoded ([speed 7]).
void ShowCommands(const Driver& driver, const Output& out);

}  // namespace korvu::host
