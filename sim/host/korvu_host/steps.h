// The steps of korvu-host's command line: each is a row of one table (cli.cpp), its name, the
// argument it takes, its usage and help text, the function that runs it and whether it needs the
// card open. A new step is one more row and its function, which may live in a file of its own.
#pragma once

#include <string>

#include "korvu_host/cli.h"
#include "korvu_host/driver.h"
#include "korvu_host/output.h"
#include "korvu_host/session.h"

namespace korvu::host {

// What a step works with.
struct StepContext {
  const DriverModule& module;
  const Driver& driver;
  Session& session;
  const Output& out;
};

// Runs one step; returns kExitOk or, after saying why, the exit status the failure calls for.
using StepFunction = int (*)(StepContext& context, const Step& step);

enum class Argument {
  kNone,            // the step takes nothing
  kText,            // exactly one argument, any text
  kNumber32,        // exactly one decimal number, 32 bits
  kCount,           // exactly one count: digits only, 0 to the step's most
  kOptionalMarker,  // a marker number 0..99 may follow
};

struct StepForm {
  const char* name;
  Argument argument;
  const char* usage;  // the argument as shown in the usage text
  const char* help;
  StepFunction run;
  // The card is opened before the first step (unless a step opens it itself) when any step of
  // the command line wants it.
  bool wants_card = true;
};

}  // namespace korvu::host
