// The check step: the whole way from the driver file to a spoken marker, walked one link at a
// time, for a user whose card does not speak. The driver answers every failed Open with one
// status and no message; the check tells which link is broken.
//
//   1. the driver file: there, a 32-bit DLL, loads as a speech driver, its versions;
//   2. each folder the driver searches for korvudll.dll, in the driver's order, made by the
//      driver's own platform code: whether the library is there;
//   3. each library found, until one loads: whether it loads, and if not why (not a DLL, a 64-bit
//      DLL, a library it needs that is missing);
//   4. the seven entry points of the library that loads, each present or missing;
//   5. what the card's own check (KORVU_CheckVxdStatus) answers;
//   6. through the driver's slots: Open, one short text with one marker, the marker's report.
//
// Steps 2 to 5 load the library as the driver would and release it before step 6; nothing reads
// the driver's memory. A text that brings no marker back is stopped, and the card is closed.
// Each line says one thing; the last is the verdict, and each kind of failure has its own exit
// status (cli.h).
#pragma once

#include "korvu_host/cli.h"
#include "korvu_host/output.h"

namespace korvu::host {

// Runs the check for plan.driver, with plan.program_folder as the host program's folder when it
// is given and plan.marker_seconds as the wait for the marker. Returns the exit status.
int RunCheck(const Plan& plan, const Output& out);

}  // namespace korvu::host
