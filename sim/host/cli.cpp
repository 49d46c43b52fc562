// The host simulator's command line and the running of its steps.
#include "korvu_host/cli.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string_view>

#include "korvu_host/about.h"
#include "korvu_host/audio.h"
#include "korvu_host/card_watch.h"
#include "korvu_host/check.h"
#include "korvu_host/driver.h"
#include "korvu_host/output.h"
#include "korvu_host/platform.h"
#include "korvu_host/show.h"
#include "korvu_host/steps.h"
#include "korvu_host/text.h"

namespace korvu::host {

namespace hv = hostview;

namespace {

// Open sends the card this many bytes of its own before anything the host speaks.
constexpr std::uint64_t kOpenBytes = 6;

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

// A line of a file that the file step speaks is at most this long: the driver's Speak takes one
// text, so the whole line is held at once. A line that never ends stops here with the reason.
constexpr std::size_t kMaxLineBytes = std::size_t{128} << 20;
// Room behind a long line for what goes into the same text with it (what was composed before,
// the marker), so that the line is never moved to a larger block. Reserved, never touched: only
// the bytes of the line itself take memory.
constexpr std::size_t kLineSlack = std::size_t{64} << 10;
constexpr std::size_t kReadBytes = std::size_t{64} << 10;

bool IsBlank(std::string_view line) {
  return line.find_first_not_of(" \t\n\r\v\f") == std::string_view::npos;
}

// Hands each line of `file` to `on_line` (a callable taking std::string*, which it may change)
// as SplitLines cuts them, one at a time: only one line is held however long the file is, and
// a long line is read straight into a block that has room for the whole text it becomes. False
// when `on_line` returns false (it has said why) or, with the reason in *error, when the file
// cannot be read, a line holds a NUL byte or is longer than kMaxLineBytes.
template <typename OnLine>
bool ForEachLine(std::FILE* file, const std::string& name, OnLine&& on_line, std::string* error) {
  std::vector<char> chunk(kReadBytes);
  std::string line;
  std::uint64_t number = 1;  // of the line being read
  const auto done = [&]() {
    if (!line.empty() && line.back() == '\r') {
      line.pop_back();
    }
    const bool ok = IsBlank(line) || on_line(&line);
    line.clear();
    ++number;
    return ok;
  };
  std::size_t n = 0;
  while ((n = std::fread(chunk.data(), 1, chunk.size(), file)) > 0) {
    std::size_t at = 0;
    while (at < n) {
      const char* const begin = chunk.data() + at;
      const char* const end = static_cast<const char*>(std::memchr(begin, '\n', n - at));
      const std::size_t length = end != nullptr ? static_cast<std::size_t>(end - begin) : n - at;
      if (std::memchr(begin, '\0', length) != nullptr) {
        *error = "line " + std::to_string(number) + " of " + name +
                 " holds a NUL byte, which would end the text there; nothing of the line was "
                 "spoken";
        return false;
      }
      if (length > kMaxLineBytes - line.size()) {
        *error = "line " + std::to_string(number) + " of " + name + " is longer than " +
                 std::to_string(kMaxLineBytes >> 20) +
                 " MiB, the most the host speaks as one text; nothing of it was spoken";
        return false;
      }
      if (line.size() + length > kReadBytes && line.capacity() < kMaxLineBytes + kLineSlack) {
        line.reserve(kMaxLineBytes + kLineSlack);
      }
      line.append(begin, length);
      at += length;
      if (end != nullptr) {
        ++at;
        if (!done()) {
          return false;
        }
      }
    }
  }
  if (std::ferror(file) != 0) {
    *error = "cannot read " + name + ": " + platform::LastFileError();
    return false;
  }
  return line.empty() || done();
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

// The highest marker number a step may give: the card's marker command carries two digits, and
// the driver builds its running index number from them, adding a hundred only when 0 follows 99.
// Markers without a number go past 99 by themselves, numbered as the driver counts.
constexpr std::uint32_t kMaxGivenMarker = 99;

int Failed(const Output& out, const std::string& why) {
  out.Error(why);
  return kExitStepFailed;
}

int Done(bool ok) {
  return ok ? kExitOk : kExitStepFailed;
}

// "Paul, VADER, ..." as ListVoices gives them.
std::string VoiceList(const Driver& driver) {
  std::string list;
  for (const std::string& name : driver.ListVoices()) {
    list += (list.empty() ? "" : ", ") + name;
  }
  return list.empty() ? "none" : list;
}

// The name a voice step means: a name as given, or the nth voice the driver lists. Empty, with
// the reason in *why, when there is no such voice.
std::string VoiceName(const Driver& driver, const std::string& which, std::string* why) {
  if (which.empty()) {
    *why = "an empty name names no voice; the voices are " + VoiceList(driver);
    return "";
  }
  std::string name = which;
  if (IsDigits(which)) {
    const std::vector<std::string> names = driver.ListVoices();
    const std::optional<std::uint32_t> position = ParseNumber32(which);
    if (!position || *position >= names.size()) {
      *why = "there is no voice " + which + ": the driver lists " + Count(names.size(), "voice") +
             " (" + VoiceList(driver) + ")";
      return "";
    }
    name = names[*position];
  }
  if (driver.VoiceCommand(name).empty()) {
    *why = "no voice is called \"" + name + "\"; the voices are " + VoiceList(driver);
    return "";
  }
  return name;
}

// A speed, pitch or volume value: a number, "min", "max" or a voice's own value. Nothing, with
// the reason in *why, when `which` is none of them.
std::optional<std::uint32_t> ParameterValue(const Driver& driver, const std::string& kind,
                                            const std::string& which, std::string* why) {
  const bool pitch = kind == "pitch";
  const bool speed = kind == "speed";
  // The value as the builder's argument takes it: 16 bits for pitch, 32 for the others.
  if (pitch) {
    if (const std::optional<std::uint16_t> number = ParseNumber16(which)) {
      return *number;
    }
    if (which == "min" || which == "max") {
      return driver.U16(which == "min" ? hv::kGetMinPitch : hv::kGetMaxPitch);
    }
    if (const std::int16_t own = driver.VoicePitch(which); own != -1) {
      return static_cast<std::uint16_t>(own);
    }
    *why = "pitch takes a number (the driver's pitch runs from " +
           std::to_string(driver.U16(hv::kGetMinPitch)) + " to " +
           std::to_string(driver.U16(hv::kGetMaxPitch)) + "), min, max or a voice's name; \"" +
           which + "\" is none of them (the voices are " + VoiceList(driver) + ")";
    return std::nullopt;
  }
  if (const std::optional<std::uint32_t> number = ParseNumber32(which)) {
    return *number;
  }
  if (which == "min" || which == "max") {
    const bool min = which == "min";
    return driver.U32(speed ? (min ? hv::kGetMinSpeed : hv::kGetMaxSpeed)
                            : (min ? hv::kGetMinVolume : hv::kGetMaxVolume));
  }
  if (const std::int32_t own = speed ? driver.VoiceSpeed(which) : driver.VoiceVolume(which);
      own != -1) {
    return static_cast<std::uint32_t>(own);
  }
  *why = kind + " takes a number (the driver's " + kind + " runs from " +
         std::to_string(driver.U32(speed ? hv::kGetMinSpeed : hv::kGetMinVolume)) + " to " +
         std::to_string(driver.U32(speed ? hv::kGetMaxSpeed : hv::kGetMaxVolume)) +
         "), min, max or a voice's name; \"" + which + "\" is none of them (the voices are " +
         VoiceList(driver) + ")";
  return std::nullopt;
}

void AddParameter(StepContext& c, const std::string& kind, std::uint32_t value) {
  if (kind == "pitch") {
    c.session.AddCommand("PitchCommand(" + std::to_string(value) + ")",
                         c.driver.PitchCommand(static_cast<std::uint16_t>(value)));
  } else if (kind == "speed") {
    c.session.AddCommand("SpeedCommand(" + std::to_string(value) + ")",
                         c.driver.SpeedCommand(value));
  } else {
    c.session.AddCommand("VolumeCommand(" + std::to_string(value) + ")",
                         c.driver.VolumeCommand(value));
  }
}

int StepAbout(StepContext& c, const Step&) {
  return ShowAbout(c.module, c.out) ? kExitOk : kExitStepFailed;
}

int StepInfo(StepContext& c, const Step&) {
  ShowState(c.module, c.driver, c.out);
  return kExitOk;
}

int StepVoices(StepContext& c, const Step&) {
  ShowVoices(c.driver, c.out);
  return kExitOk;
}

int StepCommands(StepContext& c, const Step&) {
  ShowCommands(c.driver, c.out);
  return kExitOk;
}

int StepOpen(StepContext& c, const Step&) {
  return c.session.Open() ? kExitOk : kExitOpenFailed;
}

int StepClose(StepContext& c, const Step&) {
  c.session.Close();
  return kExitOk;
}

int StepSettings(StepContext& c, const Step& step) {
  // The driver takes the path in 8-bit form; one without an exact form was refused before.
  const std::string path = platform::FullPath(*step.argument);
  const std::optional<std::string> eight_bit = platform::EightBitForm(path);
  if (!eight_bit) {
    return Failed(c.out, "the ANSI code page has no exact form of " + path);
  }
  const std::int32_t status = c.driver.LoadSettings(*eight_bit);
  c.out.Chatter("LoadSettings(\"" + path + "\"): status " + std::to_string(status));
  if (status != 0) {
    return Failed(c.out, "LoadSettings returned status " + std::to_string(status));
  }
  return kExitOk;
}

int StepVoice(StepContext& c, const Step& step) {
  std::string why;
  const std::string name = VoiceName(c.driver, *step.argument, &why);
  if (name.empty()) {
    return Failed(c.out, why);
  }
  c.session.AddCommand("VoiceCommand(\"" + name + "\")", c.driver.VoiceCommand(name));
  return kExitOk;
}

int StepParameter(StepContext& c, const Step& step) {
  std::string why;
  const std::optional<std::uint32_t> value =
      ParameterValue(c.driver, step.name, *step.argument, &why);
  if (!value) {
    return Failed(c.out, why);
  }
  AddParameter(c, step.name, *value);
  return kExitOk;
}

// What a screen reader does after loading a settings file: the commands for the voice, speed,
// pitch and volume the getters report, the voice first.
int StepDefaults(StepContext& c, const Step&) {
  const std::string voice = c.driver.Text(hv::kGetVoiceName);
  const std::string command = c.driver.VoiceCommand(voice);
  if (command.empty()) {
    c.out.Line("defaults: no voice is called \"" + voice + "\"; the voice stays as it is");
  } else {
    c.session.AddCommand("VoiceCommand(\"" + voice + "\")", command);
  }
  AddParameter(c, "speed", c.driver.U32(hv::kGetSpeed));
  AddParameter(c, "pitch", c.driver.U16(hv::kGetPitch));
  AddParameter(c, "volume", c.driver.U32(hv::kGetVolume));
  return kExitOk;
}

int StepWords(StepContext& c, const Step& step) {
  c.session.AddWords(*step.argument);
  return kExitOk;
}

int StepMarker(StepContext& c, const Step& step) {
  std::optional<std::uint16_t> number;
  if (step.argument) {
    number = ParseNumber16(*step.argument);
  }
  c.session.AddMarker(number);
  return kExitOk;
}

int StepSpeak(StepContext& c, const Step&) {
  return Done(c.session.SpeakPending());
}

int StepSay(StepContext& c, const Step& step) {
  return Done(c.session.SpeakSentences(*step.argument) && c.session.Wait());
}

int StepQueue(StepContext& c, const Step& step) {
  return Done(c.session.SpeakSentences(*step.argument));
}

int StepFile(StepContext& c, const Step& step) {
  const std::string& name = *step.argument;
  std::string why;
  std::FILE* const file = name == "-" ? stdin : platform::OpenFile(name, "rb", &why);
  if (file == nullptr) {
    return Failed(c.out, "cannot read " + name + ": " + why);
  }
  bool spoken = true;
  std::size_t lines = 0;
  std::string error;
  const bool read = ForEachLine(
      file, name,
      [&c, &spoken, &lines](std::string* line) {
        ++lines;
        spoken = c.session.SpeakLine(line);
        return spoken;
      },
      &error);
  if (file != stdin) {
    std::fclose(file);
  }
  if (!spoken) {
    return kExitStepFailed;
  }
  if (!read) {
    return Failed(c.out, error);
  }
  if (lines == 0) {
    return Failed(c.out, "no lines to say in " + *step.argument);
  }
  return Done(c.session.Wait());
}

int StepWait(StepContext& c, const Step&) {
  return Done(c.session.Wait());
}

int StepPoll(StepContext& c, const Step& step) {
  return Done(c.session.Poll(ParseNumber32(*step.argument).value_or(0)));
}

// The check's longest wait for its marker, in seconds.
constexpr unsigned kMaxMarkerSeconds = 600;

// The most polls one poll step makes: each is a call of the driver and a read of the card.
constexpr std::uint32_t kMaxPolls = 1000000;

int StepStop(StepContext& c, const Step&) {
  return Done(c.session.Stop());
}

int StepPause(StepContext& c, const Step&) {
  return Done(c.session.Pause());
}

int StepResume(StepContext& c, const Step&) {
  return Done(c.session.Resume());
}

int StepRaise(StepContext& c, const Step& step) {
  c.session.Raise(static_cast<std::int32_t>(ParseNumber32(*step.argument).value_or(0)));
  return kExitOk;
}

int StepSummary(StepContext& c, const Step&) {
  c.out.Plain(SummaryLine(c.session.counts(), c.session.Missing()));
  return kExitOk;
}

// The check loads the driver itself and runs alone (RunPlan hands it the whole plan); as a step
// among others it cannot work, which the command line refuses before this is reached.
int StepCheck(StepContext& c, const Step&) {
  c.out.Error("check runs alone, with no other step");
  return kExitUsage;
}

int StepHeading(StepContext& c, const Step& step) {
  c.out.Plain("== " + *step.argument);
  return kExitOk;
}

// Every step, in the order the usage text shows them.
constexpr StepForm kSteps[] = {
    {"about", Argument::kNone, "", "the file's version fields and exports; opens no card",
     &StepAbout, false},
    {"info", Argument::kNone, "", "interface version and the state every getter reports",
     &StepInfo},
    {"voices", Argument::kNone, "", "list the voices with their commands, speed, volume, pitch",
     &StepVoices},
    {"commands", Argument::kNone, "", "show what each builder returns for a few values",
     &StepCommands},
    {"open", Argument::kNone, "", "Open the card (done first by itself when no step opens)",
     &StepOpen},
    {"close", Argument::kNone, "", "Close the card (done at the end by itself)", &StepClose},
    {"settings", Argument::kText, "FILE", "LoadSettings with FILE's full path (8-bit form)",
     &StepSettings},
    {"defaults", Argument::kNone, "",
     "put commands for the voice, speed, pitch, volume the getters report into the text",
     &StepDefaults},
    {"voice", Argument::kText, "NAME|N", "put the voice's command into the text (N: listed nth)",
     &StepVoice},
    {"speed", Argument::kText, "N|min|max|VOICE", "put a speed command into the text",
     &StepParameter},
    {"pitch", Argument::kText, "N|min|max|VOICE", "put a pitch command into the text",
     &StepParameter},
    {"volume", Argument::kText, "N|min|max|VOICE", "put a volume command into the text",
     &StepParameter},
    {"words", Argument::kText, "TEXT", "put words into the text", &StepWords},
    {"marker", Argument::kOptionalMarker, "[N]",
     "put an index marker (the next number, or N from 0 to 99)", &StepMarker},
    {"speak", Argument::kNone, "", "Speak the text put together so far", &StepSpeak},
    {"say", Argument::kText, "TEXT", "speak TEXT, a marker after each sentence, then wait",
     &StepSay},
    {"queue", Argument::kText, "TEXT", "like say, without waiting", &StepQueue},
    {"file", Argument::kText, "PATH", "speak each line of PATH (- for input) with a marker, wait",
     &StepFile},
    {"wait", Argument::kNone, "", "poll until every marker is reported or polls bring nothing",
     &StepWait},
    {"poll", Argument::kCount, "N", "PollIndex N times (0 to 1000000)", &StepPoll},
    {"stop", Argument::kNone, "", "Stop, then collect what the card still reports", &StepStop},
    {"pause", Argument::kNone, "", "Pause", &StepPause},
    {"resume", Argument::kNone, "", "Resume", &StepResume},
    {"raise", Argument::kNumber32, "N", "RaiseIndex with N", &StepRaise},
    {"summary", Argument::kNone, "", "print the summary line now", &StepSummary},
    {"check", Argument::kNone, "",
     "alone: walk from the driver file to the card's library and a spoken marker, and say which "
     "link fails",
     &StepCheck, false},
    {"heading", Argument::kText, "TEXT", "print \"== TEXT\" (for scripts)", &StepHeading, false},
};

const StepForm* FindStep(std::string_view name) {
  for (const StepForm& form : kSteps) {
    if (name == form.name) {
      return &form;
    }
  }
  return nullptr;
}

// Why a file that a step reads cannot be read, or "" when it can.
std::string Unreadable(const std::string& path) {
  switch (platform::KindOf(path)) {
    case platform::FileKind::kMissing:
      return "there is no file " + path;
    case platform::FileKind::kDirectory:
      return path + " is a folder";
    case platform::FileKind::kRegular:
    case platform::FileKind::kOther:
      break;
  }
  std::string why;
  std::FILE* const file = platform::OpenFile(path, "rb", &why);
  if (file == nullptr) {
    return "cannot read " + path + ": " + why;
  }
  std::fclose(file);
  return "";
}

// Files the steps read are looked at before the driver is loaded, so that a run that cannot work
// makes no driver call: a file to speak that cannot be read, a settings file that is not a
// readable file or whose full path has no exact 8-bit form for the driver. Returns kExitOk or,
// after saying why, kExitUsage.
int CheckFiles(const std::vector<Step>& steps, const Output& out) {
  for (const Step& step : steps) {
    std::string why;
    if (step.name == "file" && *step.argument != "-") {
      why = Unreadable(*step.argument);
    } else if (step.name == "settings") {
      const std::string full = platform::FullPath(*step.argument);
      why = Unreadable(full);
      if (why.empty() && platform::KindOf(full) != platform::FileKind::kRegular) {
        why = full + " is not a regular file";
      }
      if (why.empty() && !platform::EightBitForm(full)) {
        why =
            "the driver takes the settings file's path in 8-bit form, and the ANSI code page "
            "has no exact form of " +
            full +
            " (a look-alike would name another file); "
            "put the file in a folder whose name it has";
      }
    }
    if (!why.empty()) {
      out.Error("step " + step.name + " " + *step.argument + " cannot work: " + why);
      return kExitUsage;
    }
  }
  return kExitOk;
}

bool NamesVoice(const Step& step) {
  return step.name == "voice" ||
         ((step.name == "speed" || step.name == "pitch" || step.name == "volume") &&
          !ParseNumber32(*step.argument) && *step.argument != "min" && *step.argument != "max");
}

// Steps that name a voice are checked after Open, against what the driver has then, before any of
// them runs: the driver fills its voice list when it opens. Checks the steps from `first` on.
// Returns kExitOk or, after saying why, kExitUsage.
int CheckVoices(const std::vector<Step>& steps, std::size_t first, const Driver& driver,
                const Output& out) {
  std::string named;
  for (std::size_t i = first; i < steps.size(); ++i) {
    const Step& step = steps[i];
    if (!NamesVoice(step)) {
      continue;
    }
    std::string why;
    const bool known = step.name == "voice"
                           ? !VoiceName(driver, *step.argument, &why).empty()
                           : ParameterValue(driver, step.name, *step.argument, &why).has_value();
    if (!known) {
      out.Error("step " + step.name + " " + *step.argument + " cannot work: " + why);
      return kExitUsage;
    }
    named += (named.empty() ? "" : ", ") + step.name + " " + *step.argument;
  }
  if (!named.empty()) {
    out.Chatter(
        "the voices the steps name are the driver's (ListVoices, VoiceCommand and the "
        "voice getters asked): " +
        named);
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

std::string SummaryLine(const SessionCounts& counts, const std::vector<std::uint32_t>& missing) {
  std::string line = Count(counts.markers_placed, "marker") + " placed, " +
                     std::to_string(counts.reports - counts.unexpected) + " reported, ";
  if (counts.unexpected > 0) {
    line += Count(counts.unexpected, "report") + " of no marker placed, ";
  }
  line += Count(counts.bytes_sent, "byte") + " sent";
  if (!missing.empty()) {
    std::vector<std::uint32_t> sorted(missing);
    std::sort(sorted.begin(), sorted.end());
    line +=
        std::string("; not reported: marker") + (sorted.size() == 1 ? " " : "s ") + Ranges(sorted);
  }
  return line;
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
      "                          (- : to standard output, not checked); FILE is a regular file\n"
      "  --audio FILE            write what the simulated card speaks to FILE as a WAV, the\n"
      "                          card's pace following the audio; prints each marker's time\n"
      "                          (native build only)\n"
      "  --no-summary            no summary line at the end\n"
      "  --program-folder DIR    check: the screen reader's program folder, which the driver\n"
      "                          searches second (default: korvu-host's own folder)\n"
      "  --marker-seconds N      check: how long to wait for the marker (1 to 600, default 10)\n"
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
      "Options come first, before DRIVER; quote a path that holds spaces.\n"
      "Numbers are decimal; a negative one is taken as its 32 (pitch, marker: 16) bits.\n"
      "A marker's number is 0 to 99: the card carries two digits.\n"
      "The last line is \"N markers placed, N reported, N bytes sent\"; reports of no marker\n"
      "placed are counted there apart, and markers never reported (not dropped by a stop) are\n"
      "named after it.\n"
      "\n"
      "Exit status: 0 done; 1 a callback, marker or byte count was not what the host expected\n"
      "(a marker placed and never reported among them); 2 bad command line, or a step that\n"
      "cannot work (a file, a voice); 3 the driver will not load; 4 an export is missing;\n"
      "5 wrong interface version; 6 no driver object; 7 Open failed; 8 an operation failed, a\n"
      "step could not be done or the output could not be written.\n"
      "\n"
      "The check's exit status: 0 the card spoke and reported its marker; 2 bad command line;\n"
      "8 the output could not be written; 10 there is no driver file; 11 the driver file is not\n"
      "a 32-bit DLL; 12 the driver file will not load; 13 it loads but is not a speech driver;\n"
      "14 no korvudll.dll in any folder the driver searches; 15 the korvudll.dll found is not a\n"
      "DLL; 16 it is a 64-bit DLL; 17 a library it needs is missing; 18 it does not load for\n"
      "another reason; 19 it lacks an entry point; 20 the card's own check says the card cannot\n"
      "be used; 21 Open fails all the same; 22 no marker came back in time; 23 all holds, but\n"
      "the library is beside the --program-folder only, so the spoken test cannot run from here.\n";
  return text;
}

namespace {

// The options the command line knows, for saying that one stands after DRIVER.
bool IsKnownOption(std::string_view argument) {
  constexpr std::string_view kValued[] = {"--callback-value", "--quiet-polls",   "--interval",
                                          "--card-trace",     "--card-record",   "--audio",
                                          "--program-folder", "--marker-seconds"};
  if (argument == "-q" || argument == "--quiet" || argument == "--no-summary" || argument == "-h" ||
      argument == "--help") {
    return true;
  }
  return std::any_of(std::begin(kValued), std::end(kValued),
                     [argument](std::string_view option) { return IsOption(argument, option); });
}

// Steps whose argument names a voice or a value: an empty one can never work.
bool NeedsNonEmpty(std::string_view step) {
  return step == "voice" || step == "speed" || step == "pitch" || step == "volume";
}

// The reason for an argument that is no step, with what the user most likely meant: an option
// that belongs before DRIVER, or a path with spaces that the shell cut into several arguments.
// `path_at` is the argument before it when that is a path (DRIVER, a file's or settings file's
// name), else arguments.size().
std::string NoStep(const std::vector<std::string>& arguments, std::size_t at, std::size_t path_at,
                   bool is_driver) {
  const std::string& argument = arguments[at];
  if (argument.size() > 1 && argument[0] == '-' && !IsDigits(argument.substr(1))) {
    return "\"" + argument + "\" stands after DRIVER, and " +
           (IsKnownOption(argument) ? std::string("options come first: ")
                                    : std::string("is no step; options come first: ")) +
           "korvu-host [OPTION...] DRIVER [STEP...]";
  }
  std::string why = "unknown step \"" + argument + "\"";
  if (path_at >= arguments.size()) {
    return why;
  }
  // The path and what follows it, joined again as the shell cut them.
  std::string joined = arguments[path_at];
  for (std::size_t k = at; k < arguments.size() && k < at + 16; ++k) {
    joined += " " + arguments[k];
    if (platform::KindOf(joined) == platform::FileKind::kRegular) {
      return why + ": the path \"" + joined +
             "\" holds spaces and was not quoted, so it came as several arguments; put it in "
             "quotes";
    }
  }
  if (is_driver && platform::KindOf(arguments[path_at]) == platform::FileKind::kMissing) {
    why += "; the driver was taken to be \"" + arguments[path_at] +
           "\", which is no file: a path that holds spaces must be in quotes";
  }
  return why;
}

}  // namespace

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
    } else if (IsOption(argument, "--card-trace") || IsOption(argument, "--card-record")) {
      const bool trace = IsOption(argument, "--card-trace");
      const char* const option = trace ? "--card-trace" : "--card-record";
      std::string& path = trace ? plan->card_trace : plan->card_record;
      if (!OptionValue(arguments, &i, option, &path, error)) {
        return false;
      }
      if (path.empty()) {
        *error = std::string(option) + " needs a file name, or - for standard output";
        return false;
      }
    } else if (IsOption(argument, "--program-folder")) {
      std::string folder;
      if (!OptionValue(arguments, &i, "--program-folder", &folder, error)) {
        return false;
      }
      if (folder.empty()) {
        *error = "--program-folder needs a folder's name";
        return false;
      }
      plan->program_folder = platform::FullPath(folder);
    } else if (IsOption(argument, "--marker-seconds")) {
      if (!OptionValue(arguments, &i, "--marker-seconds", &value, error) ||
          !UnsignedOption(value, "--marker-seconds", &plan->marker_seconds, error)) {
        return false;
      }
      if (plan->marker_seconds < 1 || plan->marker_seconds > kMaxMarkerSeconds) {
        *error =
            "--marker-seconds takes 1 to " + std::to_string(kMaxMarkerSeconds) + ", not " + value;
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
  std::size_t path_at = i;  // the argument before the next one, when it is a path
  bool path_is_driver = true;
  plan->driver = arguments[i++];

  for (; i < arguments.size(); ++i) {
    const StepForm* form = FindStep(arguments[i]);
    if (form == nullptr) {
      *error = NoStep(arguments, i, path_at == i - 1 ? path_at : arguments.size(), path_is_driver);
      return false;
    }
    Step step{form->name, std::nullopt};
    switch (form->argument) {
      case Argument::kNone:
        break;
      case Argument::kText:
      case Argument::kNumber32:
      case Argument::kCount:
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
        if (form->argument == Argument::kCount &&
            (!IsDigits(*step.argument) || !ParseNumber32(*step.argument) ||
             *ParseNumber32(*step.argument) > kMaxPolls)) {
          *error = std::string("step ") + form->name + " takes a count from 0 to " +
                   std::to_string(kMaxPolls) + ", not \"" + *step.argument + "\"";
          return false;
        }
        if (step.argument->empty() && NeedsNonEmpty(form->name)) {
          *error =
              std::string("step ") + form->name + " needs " + form->usage + ", not an empty text";
          return false;
        }
        if (step.name == "file" || step.name == "settings") {
          path_at = i;
          path_is_driver = false;
        }
        break;
      case Argument::kOptionalMarker:
        // A step name is never a number, so a number behind this step belongs to it.
        if (i + 1 < arguments.size() && FindStep(arguments[i + 1]) == nullptr) {
          const std::optional<std::uint16_t> number = ParseNumber16(arguments[i + 1]);
          if (!number || *number > kMaxGivenMarker || !IsDigits(arguments[i + 1])) {
            *error = std::string("step ") + form->name + " takes a number from 0 to " +
                     std::to_string(kMaxGivenMarker) + ", not \"" + arguments[i + 1] +
                     "\": the card's marker carries two digits, and the driver numbers its " +
                     "reports from them; markers without a number go past 99 by themselves";
            return false;
          }
          step.argument = arguments[++i];
        }
        break;
    }
    plan->steps.push_back(std::move(step));
  }
  const bool checks = std::any_of(plan->steps.begin(), plan->steps.end(),
                                  [](const Step& step) { return step.name == "check"; });
  if (checks && plan->steps.size() > 1) {
    *error = "check runs alone: it loads the driver, opens and closes the card itself";
    return false;
  }
  if (checks && (!plan->card_trace.empty() || !plan->card_record.empty() || !plan->audio.empty())) {
    *error =
        "check takes no --card-trace, --card-record or --audio: it follows the card by "
        "its answers alone, as with the card maker's library";
    return false;
  }
  if (!checks && (plan->program_folder || plan->marker_seconds != kDefaultMarkerSeconds)) {
    *error = "--program-folder and --marker-seconds belong to the check step";
    return false;
  }
  if (plan->steps.empty()) {
    plan->steps = {Step{"info", std::nullopt}, Step{"voices", std::nullopt}};
  }
  return true;
}

int RunPlan(const Plan& plan, std::FILE* out_file, std::FILE* err_file) {
  const Output out(out_file, err_file, plan.quiet);

  if (plan.steps.size() == 1 && plan.steps[0].name == "check") {
    const int status = RunCheck(plan, out);
    if (out.failed()) {
      out.Error("cannot write the output: " + out.failure());
      return kExitStepFailed;
    }
    return status;
  }

  // What the steps read is looked at before anything else: a run that cannot work calls nothing.
  if (const int refused = CheckFiles(plan.steps, out); refused != kExitOk) {
    return refused;
  }

  CardWatch card;
  if (!plan.card_trace.empty() || !plan.card_record.empty()) {
    std::string error;
    if (!card.Start(plan.card_trace, plan.card_record, &error)) {
      out.Error(error);
      return kExitUsage;
    }
  }

  // Before the driver loads the card, so that the host offers it the clock at the first attach.
  std::unique_ptr<AudioRun> audio;
  if (!plan.audio.empty()) {
    std::string error;
    audio = StartAudio(plan.audio, out, &error);
    if (!audio) {
      out.Error(error);
      return kExitStepFailed;
    }
    card.set_clock(audio->clock());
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
  std::vector<std::uint32_t> missing;
  unsigned oddities = 0;
  {
    Session session(driver, out, plan.session, &card);
    bool opens_itself = false;
    bool wants_card = false;
    for (const Step& step : plan.steps) {
      opens_itself = opens_itself || step.name == "open";
      wants_card = wants_card || FindStep(step.name)->wants_card;
    }
    bool voices_checked = false;
    if (!opens_itself && wants_card) {
      if (!session.Open("by the host itself: no step opens")) {
        return kExitOpenFailed;
      }
      voices_checked = true;
      if (CheckVoices(plan.steps, 0, driver, out) != kExitOk) {
        session.Close("by the host itself: the steps cannot all work");
        return kExitUsage;
      }
    }
    StepContext context{*module, driver, session, out};
    for (std::size_t i = 0; i < plan.steps.size(); ++i) {
      const Step& step = plan.steps[i];
      status = FindStep(step.name)->run(context, step);
      if (status == kExitOk && out.failed()) {
        status = kExitStepFailed;
      }
      if (status == kExitOk && step.name == "open" && !voices_checked) {
        voices_checked = true;
        status = CheckVoices(plan.steps, i + 1, driver, out);
      }
      if (status != kExitOk) {
        break;
      }
    }
    if (session.is_open()) {
      session.Close("by the host itself, at the end");
    }
    counts = session.counts();
    missing = session.Missing();
    oddities = session.oddities();
  }

  card.Detach();  // a card the driver left loaded must not reach the audio after it ends
  card.set_clock(nullptr);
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
  if (card.record_to_output()) {
    out.Chatter("the card's record went to standard output; the host does not read it back");
  }
  if (oddities > 0) {
    out.Error(std::to_string(oddities) + " callbacks were not what the host expected");
    if (status == kExitOk) {
      status = kExitUnexpected;
    }
  }
  if (!missing.empty()) {
    std::vector<std::uint32_t> sorted(missing);
    std::sort(sorted.begin(), sorted.end());
    out.Error(Count(sorted.size(), "marker") + " placed and never reported: " + Ranges(sorted));
    if (status == kExitOk) {
      status = kExitUnexpected;
    }
  }
  if (plan.summary) {
    out.Plain(SummaryLine(counts, missing));
  }
  if (out.failed()) {
    out.Error("cannot write the output: " + out.failure());
    if (status == kExitOk) {
      status = kExitStepFailed;
    }
  }
  return status;
}

int HostMain(int argc, char** argv, std::FILE* out, std::FILE* err) {
  const std::vector<std::string> arguments = platform::Arguments(argc, argv);
  Plan plan;
  std::string error;
  if (!ParseCommandLine(arguments, &plan, &error)) {
    std::fprintf(err, "korvu-host: %s\nkorvu-host --help lists the options and steps\n",
                 Printable(error).c_str());
    return kExitUsage;
  }
  if (plan.help) {
    std::fputs(UsageText().c_str(), out);
    return kExitOk;
  }
  return RunPlan(plan, out, err);
}

}  // namespace korvu::host
