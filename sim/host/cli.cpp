// The host simulator's command line and the running of its steps.
#include "korvu_host/cli.h"

#include <cstdio>
#include <memory>
#include <string_view>

#include "korvu_host/audio.h"
#include "korvu_host/card_watch.h"
#include "korvu_host/driver.h"
#include "korvu_host/output.h"
#include "korvu_host/platform.h"
#include "korvu_host/show.h"
#include "korvu_host/text.h"

namespace korvu::host {

namespace hv = hostview;

namespace {

// Open sends the card this many bytes of its own before anything the host speaks.
constexpr std::uint64_t kOpenBytes = 6;

enum class Argument {
  kNone,            // the step takes nothing
  kText,            // exactly one argument, any text
  kNumber32,        // exactly one decimal number, 32 bits
  kOptionalNumber,  // a 16-bit decimal number may follow
};

struct StepForm {
  const char* name;
  Argument argument;
  const char* usage;  // the argument as shown in the usage text
  const char* help;
};

// Every step, in the order the usage text shows them.
constexpr StepForm kSteps[] = {
    {"info", Argument::kNone, "", "interface version and the state every getter reports"},
    {"voices", Argument::kNone, "", "list the voices with their commands, speed, volume, pitch"},
    {"commands", Argument::kNone, "", "show what each builder returns for a few values"},
    {"open", Argument::kNone, "", "Open the card (done first by itself when no step opens)"},
    {"close", Argument::kNone, "", "Close the card (done at the end by itself)"},
    {"settings", Argument::kText, "FILE", "LoadSettings with FILE's full path"},
    {"voice", Argument::kText, "NAME|N", "put the voice's command into the text (N: listed nth)"},
    {"speed", Argument::kText, "N|min|max|VOICE", "put a speed command into the text"},
    {"pitch", Argument::kText, "N|min|max|VOICE", "put a pitch command into the text"},
    {"volume", Argument::kText, "N|min|max|VOICE", "put a volume command into the text"},
    {"words", Argument::kText, "TEXT", "put words into the text"},
    {"marker", Argument::kOptionalNumber, "[N]", "put an index marker (the next number, or N)"},
    {"speak", Argument::kNone, "", "Speak the text put together so far"},
    {"say", Argument::kText, "TEXT", "speak TEXT, a marker after each sentence, then wait"},
    {"queue", Argument::kText, "TEXT", "like say, without waiting"},
    {"file", Argument::kText, "PATH", "speak each line of PATH (- for input) with a marker, wait"},
    {"wait", Argument::kNone, "", "poll until every marker is reported or polls bring nothing"},
    {"poll", Argument::kNumber32, "N", "PollIndex N times"},
    {"stop", Argument::kNone, "", "Stop, then collect what the card still reports"},
    {"pause", Argument::kNone, "", "Pause"},
    {"resume", Argument::kNone, "", "Resume"},
    {"raise", Argument::kNumber32, "N", "RaiseIndex with N"},
    {"summary", Argument::kNone, "", "print the summary line now"},
    {"heading", Argument::kText, "TEXT", "print \"== TEXT\" (for scripts)"},
};

const StepForm* FindStep(std::string_view name) {
  for (const StepForm& form : kSteps) {
    if (name == form.name) {
      return &form;
    }
  }
  return nullptr;
}

// "--name=value" or "--name value": the value, taking the next argument when needed.
bool OptionValue(const std::vector<std::string>& arguments, std::size_t* i, std::string_view option,
                 std::string* value, std::string* error) {
  const std::string& argument = arguments[*i];
  if (argument.size() > option.size() && argument[option.size()] == '=') {
    *value = argument.substr(option.size() + 1);
    return true;
  }
  if (*i + 1 >= arguments.size()) {
    *error = std::string(option) + " needs a value";
    return false;
  }
  *value = arguments[++*i];
  return true;
}

bool IsOption(std::string_view argument, std::string_view option) {
  return argument == option ||
         (argument.size() > option.size() && argument.substr(0, option.size()) == option &&
          argument[option.size()] == '=');
}

bool UnsignedOption(const std::string& value, std::string_view option, unsigned* out,
                    std::string* error) {
  if (!IsDigits(value)) {
    *error = std::string(option) + " takes a decimal number, not \"" + value + "\"";
    return false;
  }
  const std::optional<std::uint32_t> number = ParseNumber32(value);
  if (!number) {
    *error = std::string(option) + " is out of range: " + value;
    return false;
  }
  *out = *number;
  return true;
}

bool ReadWholeFile(const std::string& path, std::string* contents) {
  std::FILE* file = path == "-" ? stdin : std::fopen(path.c_str(), "rb");
  if (file == nullptr) {
    return false;
  }
  char buffer[4096];
  std::size_t n = 0;
  while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) {
    contents->append(buffer, n);
  }
  const bool ok = std::ferror(file) == 0;
  if (file != stdin) {
    std::fclose(file);
  }
  return ok;
}

int ExitFor(LoadFailure failure) {
  switch (failure) {
    case LoadFailure::kNone:
      return kExitOk;
    case LoadFailure::kCannotLoad:
      return kExitCannotLoad;
    case LoadFailure::kMissingExport:
      return kExitMissingExport;
    case LoadFailure::kWrongVersion:
      return kExitWrongVersion;
    case LoadFailure::kNoObject:
      return kExitNoObject;
  }
  return kExitCannotLoad;
}

// Runs the steps of a plan against one open (or not yet open) driver.
class StepRunner {
 public:
  StepRunner(const DriverModule& module, const Driver& driver, Session& session, const Output& out)
      : module_(module), driver_(driver), session_(session), out_(out) {}

  // Runs one step; on failure returns the exit status it calls for, after saying why.
  int Run(const Step& step);

 private:
  int Failed(const std::string& why) const {
    out_.Error(why);
    return kExitStepFailed;
  }
  static int Done(bool ok) { return ok ? kExitOk : kExitStepFailed; }

  int Voice(const std::string& which);
  // A speed, pitch or volume value: a number, "min", "max" or a voice's own value.
  int Parameter(const std::string& kind, const std::string& which);

  const DriverModule& module_;
  const Driver& driver_;
  Session& session_;
  const Output& out_;
};

int StepRunner::Voice(const std::string& which) {
  std::string name = which;
  if (IsDigits(which)) {
    const std::vector<std::string> names = driver_.ListVoices();
    const std::optional<std::uint32_t> position = ParseNumber32(which);
    if (!position || *position >= names.size()) {
      return Failed("there is no voice " + which + ": the driver lists " +
                    std::to_string(names.size()));
    }
    name = names[*position];
  }
  const std::string command = driver_.VoiceCommand(name);
  if (command.empty()) {
    return Failed("no voice is called \"" + name + "\"");
  }
  session_.AddCommand("VoiceCommand(\"" + name + "\")", command);
  return kExitOk;
}

int StepRunner::Parameter(const std::string& kind, const std::string& which) {
  const bool pitch = kind == "pitch";
  const bool speed = kind == "speed";
  // The value as the builder's argument takes it: 16 bits for pitch, 32 for the others.
  std::uint32_t value = 0;
  if (pitch) {
    if (const std::optional<std::uint16_t> number = ParseNumber16(which)) {
      value = *number;
    } else if (which == "min" || which == "max") {
      value = driver_.U16(which == "min" ? hv::kGetMinPitch : hv::kGetMaxPitch);
    } else if (const std::int16_t own = driver_.VoicePitch(which); own != -1) {
      value = static_cast<std::uint16_t>(own);
    } else {
      return Failed(
          "pitch takes a number from -32768 to 65535, min, max or a voice's name; "
          "no voice is called \"" +
          which + "\"");
    }
  } else if (const std::optional<std::uint32_t> number = ParseNumber32(which)) {
    value = *number;
  } else if (which == "min" || which == "max") {
    const bool min = which == "min";
    value = driver_.U32(speed ? (min ? hv::kGetMinSpeed : hv::kGetMaxSpeed)
                              : (min ? hv::kGetMinVolume : hv::kGetMaxVolume));
  } else if (const std::int32_t own =
                 speed ? driver_.VoiceSpeed(which) : driver_.VoiceVolume(which);
             own != -1) {
    value = static_cast<std::uint32_t>(own);
  } else {
    return Failed(kind + " takes a number from -2147483648 to 4294967295, min, max or a voice's " +
                  "name; no voice is called \"" + which + "\"");
  }

  const char* builder = pitch ? "PitchCommand" : speed ? "SpeedCommand" : "VolumeCommand";
  const std::string command = pitch   ? driver_.PitchCommand(static_cast<std::uint16_t>(value))
                              : speed ? driver_.SpeedCommand(value)
                                      : driver_.VolumeCommand(value);
  session_.AddCommand(std::string(builder) + "(" + std::to_string(value) + ")", command);
  return kExitOk;
}

int StepRunner::Run(const Step& step) {
  const std::string& name = step.name;
  const std::string argument = step.argument.value_or("");
  if (name == "info") {
    ShowState(module_, driver_, out_);
  } else if (name == "voices") {
    ShowVoices(driver_, out_);
  } else if (name == "commands") {
    ShowCommands(driver_, out_);
  } else if (name == "open") {
    return session_.Open() ? kExitOk : kExitOpenFailed;
  } else if (name == "close") {
    session_.Close();
  } else if (name == "settings") {
    const std::string path = platform::FullPath(argument);
    const std::int32_t status = driver_.LoadSettings(path);
    out_.Chatter("LoadSettings(\"" + path + "\"): status " + std::to_string(status));
    if (status != 0) {
      return Failed("LoadSettings returned status " + std::to_string(status));
    }
  } else if (name == "voice") {
    return Voice(argument);
  } else if (name == "speed" || name == "pitch" || name == "volume") {
    return Parameter(name, argument);
  } else if (name == "words") {
    session_.AddWords(argument);
  } else if (name == "marker") {
    std::optional<std::uint16_t> number;
    if (step.argument) {
      number = ParseNumber16(*step.argument);
    }
    session_.AddMarker(number);
  } else if (name == "speak") {
    return Done(session_.SpeakPending());
  } else if (name == "say") {
    return Done(session_.SpeakSentences(argument) && session_.Wait());
  } else if (name == "queue") {
    return Done(session_.SpeakSentences(argument));
  } else if (name == "file") {
    std::string contents;
    if (!ReadWholeFile(argument, &contents)) {
      return Failed("cannot read " + argument);
    }
    return Done(session_.SpeakLines(SplitLines(contents)) && session_.Wait());
  } else if (name == "wait") {
    return Done(session_.Wait());
  } else if (name == "poll") {
    return Done(session_.Poll(ParseNumber32(argument).value_or(0)));
  } else if (name == "stop") {
    return Done(session_.Stop());
  } else if (name == "pause") {
    return Done(session_.Pause());
  } else if (name == "resume") {
    return Done(session_.Resume());
  } else if (name == "raise") {
    session_.Raise(static_cast<std::int32_t>(ParseNumber32(argument).value_or(0)));
  } else if (name == "summary") {
    out_.Plain(SummaryLine(session_.counts()));
  } else if (name == "heading") {
    out_.Plain("== " + argument);
  } else {
    return Failed("unknown step " + name);
  }
  return kExitOk;
}

// Compares the bytes the card's record shows with those the host sent. False when they differ
// or the record cannot be read.
bool CheckRecord(const CardWatch& card, const SessionCounts& counts, const Output& out) {
  RecordCounts record;
  if (!card.ReadRecord(&record)) {
    out.Error("cannot read the card's record");
    return false;
  }
  const std::uint64_t expected = counts.bytes_sent + kOpenBytes * counts.opens;
  bool ok = true;
  if (record.bytes != expected) {
    out.Error("the card's record shows " + std::to_string(record.bytes) + " bytes received; the " +
              "host sent " + std::to_string(counts.bytes_sent) + " and " +
              std::to_string(counts.opens) + " Open sent " +
              std::to_string(kOpenBytes * counts.opens));
    ok = false;
  }
  if (record.bad_lines > 0) {
    out.Error("the card's record holds " + std::to_string(record.bad_lines) + " unreadable lines");
    ok = false;
  }
  if (ok) {
    out.Chatter("the card received " + std::to_string(record.bytes) +
                " bytes: " + std::to_string(counts.bytes_sent) + " from the host, " +
                std::to_string(kOpenBytes * counts.opens) + " from Open");
  }
  return ok;
}

}  // namespace

std::string SummaryLine(const SessionCounts& counts) {
  return std::to_string(counts.markers_placed) + " markers placed, " +
         std::to_string(counts.reports) + " reported, " + std::to_string(counts.bytes_sent) +
         " bytes sent";
}

std::string UsageText() {
  std::string text =
      "usage: korvu-host [OPTION...] DRIVER [STEP...]\n"
      "\n"
      "Plays the screen reader: loads the speech driver DRIVER by its full path, takes its two\n"
      "exports, checks the interface version, registers an index callback, opens the card\n"
      "(unless a step does), runs the steps in order and closes. Without steps: info voices.\n"
      "Every other call goes through the driver's operation table by position.\n"
      "\n"
      "Options:\n"
      "  -q, --quiet             no commentary on each call; reports and callbacks stay\n"
      "  --callback-value N      the value registered with the callback (default 4242)\n"
      "  --quiet-polls N         polls without a report after which waiting ends (default 500)\n"
      "  --interval MS           milliseconds between two polls (default 0)\n"
      "  --card-trace FILE       have the simulated card write its trace to FILE and show it\n"
      "                          (- : the card writes it to standard output)\n"
      "  --card-record FILE      have the simulated card record its calls in FILE; at the end\n"
      "                          the bytes it received are checked against those sent\n"
      "  --audio FILE            write what the simulated card speaks to FILE as a WAV, the\n"
      "                          card's pace following the audio; prints each marker's time\n"
      "                          (native build only)\n"
      "  --no-summary            no summary line at the end\n"
      "  -h, --help              this text\n"
      "\n"
      "Steps:\n";
  for (const StepForm& form : kSteps) {
    std::string left = std::string("  ") + form.name;
    if (*form.usage != '\0') {
      left += std::string(" ") + form.usage;
    }
    left.resize(left.size() < 26 ? 26 : left.size() + 1, ' ');
    text += left + form.help + "\n";
  }
  text +=
      "\n"
      "Numbers are decimal; a negative one is taken as its 32 (pitch, marker: 16) bits.\n"
      "The last line is \"N markers placed, N reported, N bytes sent\".\n"
      "\n"
      "Exit status: 0 done; 1 a callback, marker or byte count was not what the host expected;\n"
      "2 bad command line; 3 the driver will not load; 4 an export is missing; 5 wrong interface\n"
      "version; 6 no driver object; 7 Open failed; 8 an operation failed or a step could not be\n"
      "done.\n";
  return text;
}

bool ParseCommandLine(const std::vector<std::string>& arguments, Plan* plan, std::string* error) {
  *plan = Plan{};
  std::size_t i = 0;
  // Options first, up to the driver's path.
  for (; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    std::string value;
    if (argument == "--") {
      ++i;
      break;
    }
    if (argument.empty() || argument[0] != '-' || argument == "-") {
      break;
    }
    if (argument == "-h" || argument == "--help") {
      plan->help = true;
      return true;
    } else if (argument == "-q" || argument == "--quiet") {
      plan->quiet = true;
    } else if (argument == "--no-summary") {
      plan->summary = false;
    } else if (IsOption(argument, "--callback-value")) {
      if (!OptionValue(arguments, &i, "--callback-value", &value, error)) {
        return false;
      }
      const std::optional<std::uint32_t> number = ParseNumber32(value);
      if (!number) {
        *error = "--callback-value takes a 32-bit decimal number, not \"" + value + "\"";
        return false;
      }
      plan->session.callback_value = static_cast<std::int32_t>(*number);
    } else if (IsOption(argument, "--quiet-polls")) {
      if (!OptionValue(arguments, &i, "--quiet-polls", &value, error) ||
          !UnsignedOption(value, "--quiet-polls", &plan->session.quiet_polls, error)) {
        return false;
      }
    } else if (IsOption(argument, "--interval")) {
      if (!OptionValue(arguments, &i, "--interval", &value, error) ||
          !UnsignedOption(value, "--interval", &plan->session.interval_ms, error)) {
        return false;
      }
    } else if (IsOption(argument, "--card-trace")) {
      if (!OptionValue(arguments, &i, "--card-trace", &plan->card_trace, error)) {
        return false;
      }
    } else if (IsOption(argument, "--card-record")) {
      if (!OptionValue(arguments, &i, "--card-record", &plan->card_record, error)) {
        return false;
      }
    } else if (IsOption(argument, "--audio")) {
      if (!OptionValue(arguments, &i, "--audio", &plan->audio, error)) {
        return false;
      }
      if (plan->audio.empty()) {
        *error = "--audio needs a file name";
        return false;
      }
    } else {
      *error = "unknown option " + argument;
      return false;
    }
  }
  if (i >= arguments.size() || arguments[i].empty()) {
    *error = "no driver given";
    return false;
  }
  plan->driver = arguments[i++];

  for (; i < arguments.size(); ++i) {
    const StepForm* form = FindStep(arguments[i]);
    if (form == nullptr) {
      *error = "unknown step \"" + arguments[i] + "\"";
      return false;
    }
    Step step{form->name, std::nullopt};
    switch (form->argument) {
      case Argument::kNone:
        break;
      case Argument::kText:
      case Argument::kNumber32:
        if (i + 1 >= arguments.size()) {
          *error = std::string("step ") + form->name + " needs " + form->usage;
          return false;
        }
        step.argument = arguments[++i];
        if (form->argument == Argument::kNumber32 && !ParseNumber32(*step.argument)) {
          *error = std::string("step ") + form->name + " takes a 32-bit decimal number, not \"" +
                   *step.argument + "\"";
          return false;
        }
        break;
      case Argument::kOptionalNumber:
        // A step name is never a number, so a number behind this step belongs to it.
        if (i + 1 < arguments.size() && FindStep(arguments[i + 1]) == nullptr) {
          if (!ParseNumber16(arguments[i + 1])) {
            *error = std::string("step ") + form->name + " takes a 16-bit decimal number, not \"" +
                     arguments[i + 1] + "\"";
            return false;
          }
          step.argument = arguments[++i];
        }
        break;
    }
    plan->steps.push_back(std::move(step));
  }
  if (plan->steps.empty()) {
    plan->steps = {Step{"info", std::nullopt}, Step{"voices", std::nullopt}};
  }
  return true;
}

int RunPlan(const Plan& plan, std::FILE* out_file, std::FILE* err_file) {
  const Output out(out_file, err_file, plan.quiet);

  CardWatch card;
  if (!plan.card_trace.empty() || !plan.card_record.empty()) {
    std::string error;
    if (!card.Start(plan.card_trace, plan.card_record, &error)) {
      out.Error(error);
      return kExitStepFailed;
    }
  }

  // Before the driver loads the card, so that the card finds the audio clock.
  std::unique_ptr<AudioRun> audio;
  if (!plan.audio.empty()) {
    std::string error;
    audio = StartAudio(plan.audio, out, &error);
    if (!audio) {
      out.Error(error);
      return kExitStepFailed;
    }
  }

  LoadFailure failure = LoadFailure::kNone;
  std::string message;
  const std::unique_ptr<DriverModule> module = DriverModule::Load(plan.driver, &failure, &message);
  if (!module) {
    out.Error(message);
    return ExitFor(failure);
  }
  out.Chatter("driver " + module->path());
  const Driver driver(module->object());

  int status = kExitOk;
  SessionCounts counts;
  unsigned oddities = 0;
  {
    Session session(driver, out, plan.session, &card);
    bool opens_itself = false;
    for (const Step& step : plan.steps) {
      opens_itself = opens_itself || step.name == "open";
    }
    if (!opens_itself && !session.Open()) {
      return kExitOpenFailed;
    }
    StepRunner runner(*module, driver, session, out);
    for (const Step& step : plan.steps) {
      status = runner.Run(step);
      if (status != kExitOk) {
        break;
      }
    }
    if (session.is_open()) {
      session.Close();
    }
    counts = session.counts();
    oddities = session.oddities();
  }

  if (audio) {
    std::string summary;
    std::string error;
    if (audio->Finish(&summary, &error)) {
      out.Line(summary);
    } else {
      out.Error(error);
      status = status == kExitOk ? kExitStepFailed : status;
    }
  }
  if (card.has_record() && !CheckRecord(card, counts, out) && status == kExitOk) {
    status = kExitUnexpected;
  }
  if (oddities > 0) {
    out.Error(std::to_string(oddities) + " callbacks were not what the host expected");
    if (status == kExitOk) {
      status = kExitUnexpected;
    }
  }
  if (plan.summary) {
    out.Plain(SummaryLine(counts));
  }
  return status;
}

int HostMain(int argc, char** argv, std::FILE* out, std::FILE* err) {
  std::vector<std::string> arguments;
  for (int i = 1; i < argc; ++i) {
    arguments.emplace_back(argv[i]);
  }
  Plan plan;
  std::string error;
  if (!ParseCommandLine(arguments, &plan, &error)) {
    std::fprintf(err, "korvu-host: %s\nkorvu-host --help lists the options and steps\n",
                 error.c_str());
    return kExitUsage;
  }
  if (plan.help) {
    std::fputs(UsageText().c_str(), out);
    return kExitOk;
  }
  return RunPlan(plan, out, err);
}

}  // namespace korvu::host
