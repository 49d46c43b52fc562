// The host simulator's command line: options, the steps it runs in order, and its exit statuses.
//
//   korvu-host [OPTION...] DRIVER [STEP...]
//
// The usage text (korvu-host --help) lists every option and step.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "korvu_host/session.h"

namespace korvu::host {

// Each way of failing has its own status, so that a script can tell them apart.
enum ExitStatus : int {
  kExitOk = 0,
  kExitUnexpected = 1,     // the driver or card did something the host did not expect, or a
                           // marker placed was never reported
  kExitUsage = 2,          // the command line is wrong, or a step cannot work
  kExitCannotLoad = 3,     // the driver file will not load
  kExitMissingExport = 4,  // GetTTSInterface or GetTTSInterfaceVersion is missing
  kExitWrongVersion = 5,   // the interface version is not 0x03000000
  kExitNoObject = 6,       // GetTTSInterface handed out no driver object
  kExitOpenFailed = 7,     // Open did not return 0
  kExitStepFailed = 8,     // an operation returned a failure status, a step could not be done,
                           // or the output could not be written
  // The check step's verdicts, one for each link of the chain that can break.
  kExitCheckNoDriver = 10,         // there is no driver file by that name
  kExitCheckDriverNotDll = 11,     // the driver file is not a 32-bit DLL
  kExitCheckDriverWontLoad = 12,   // the system will not load the driver file
  kExitCheckNotDriver = 13,        // it loads, but is not a speech driver this host can use
  kExitCheckNoLibrary = 14,        // no korvudll.dll in any folder the driver searches
  kExitCheckLibraryNotDll = 15,    // the korvudll.dll found is not a DLL
  kExitCheckLibrary64 = 16,        // it is a 64-bit DLL (or one for another processor)
  kExitCheckLibraryNeeds = 17,     // a library it needs is neither beside it nor in the system
                                   // folder
  kExitCheckLibraryWontLoad = 18,  // it does not load for another reason, which is given
  kExitCheckEntryMissing = 19,     // it lacks one of the seven entry points
  kExitCheckCardUnusable = 20,     // KORVU_CheckVxdStatus answers that the card cannot be used
  kExitCheckOpenFailed = 21,       // all of that holds, and Open still fails
  kExitCheckNoMarker = 22,         // the card spoke no marker back in time
  kExitCheckNotSpoken = 23,        // all holds, but the library is beside the screen reader
                                   // given by --program-folder only, where the driver loaded
                                   // here does not look: no spoken test
};

// One step of the command line, with its argument when it takes one.
struct Step {
  std::string name;
  std::optional<std::string> argument;
};

// How long the check waits for its marker unless told otherwise, in seconds.
constexpr unsigned kDefaultMarkerSeconds = 10;

// Everything the command line asks for.
struct Plan {
  std::string driver;  // path of the driver file
  SessionOptions session;
  bool quiet = false;       // no commentary on each call
  bool summary = true;      // the summary line at the end
  std::string card_trace;   // file for the simulated card's trace; "" for none
  std::string card_record;  // file for the simulated card's call record; "" for none
  std::string audio;        // WAV file for what the simulated card speaks; "" for none
  std::optional<std::string> program_folder;        // check: the host program's folder, if not ours
  unsigned marker_seconds = kDefaultMarkerSeconds;  // check: how long to wait for the marker
  std::vector<Step> steps;                          // in order; "info voices" when none are given
  bool help = false;
};

// Reads the arguments after the program name. False, with the reason in *error, when they are
// not a valid command line; a step's argument is checked here when it must be a number.
bool ParseCommandLine(const std::vector<std::string>& arguments, Plan* plan, std::string* error);

// The usage text, one line per option and step.
std::string UsageText();

// Runs the plan: loads the driver, registers the callback, opens (unless a step does), runs the
// steps, closes, checks the card's record when there is one, prints the summary line and returns
// the exit status.
int RunPlan(const Plan& plan, std::FILE* out, std::FILE* err);

// The whole program: parse, then run. Returns the exit status.
int HostMain(int argc, char** argv, std::FILE* out, std::FILE* err);

// "N markers placed, N reported, N bytes sent", singular where N is 1; reports that were of no
// marker placed are not among the reported and are counted apart before the bytes. Markers placed
// and never reported follow as "; not reported: markers 0 to 1".
std::string SummaryLine(const SessionCounts& counts,
                        const std::vector<std::uint32_t>& missing = {});

}  // namespace korvu::host
