// The check step: from the driver file to a spoken marker, one link at a time.
#include "korvu_host/check.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "hostview/host_slots.h"
#include "korvu_host/about.h"
#include "korvu_host/driver.h"
#include "korvu_host/pe_image.h"
#include "korvu_host/platform.h"

namespace korvu::host {

namespace {

// Walks from the driver file to a spoken marker and stops at the first link that fails, ending
// with one "verdict:" line and the exit status that belongs to it. RunCheck first makes sure this
// build can search for the card, then runs three stages in order: the driver file, the card's
// library, the spoken test. Each stage returns kExitOk to let the next one run, or the status at
// which the check ends. The loaded driver is owned by RunCheck and lent to the later stages, which
// need it for the search order and for speaking. Files are judged by their headers, so that a
// refused one can be explained more closely than by the loader's message alone.
constexpr char kLibraryName[] = "korvudll.dll";

// The seven entry points the driver binds, all or nothing, in the driver's order.
constexpr std::array<const char*, 7> kEntryPoints = {
    "KORVU_WriteByte",      "KORVU_ReadByte",    "KORVU_WriteByteImmediate", "KORVU_ReadyCheck",
    "KORVU_CheckVxdStatus", "KORVU_PauseSpeech", "KORVU_ResumeSpeech",
};

// The card's own check takes nothing and answers a 32-bit number; with no argument the two
// conventions a card library may use are the same call.
using CardCheckFn = std::int32_t (*)();

// How often the driver is polled while the marker is awaited.
constexpr unsigned kPollMilliseconds = 10;

// The text of the spoken test, before its one marker.
constexpr char kTestWords[] = "This is the card check.";

// Prints the closing line and hands the status back unchanged, so that a stage can report and
// leave in one return statement.
int Verdict(const Output& out, int status, const std::string& why) {
  out.Plain("verdict: " + why);
  return status;
}

// Changes only the ASCII letters A to Z, whatever the locale: "KERNEL32.dll" becomes
// "kernel32.dll", while bytes outside that range stay as they are.
std::string Lower(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') {
      c = static_cast<char>(c - 'A' + 'a');
    }
  }
  return text;
}

bool StartsWith(std::string_view text, std::string_view start) {
  return text.size() >= start.size() && text.substr(0, start.size()) == start;
}

// Cuts before the last separator of either kind and drops it: "C:\korvudll.dll" gives "C:", to
// which Joined puts the backslash back. A bare name gives an empty string.
std::string FolderOf(const std::string& path) {
  const std::size_t cut = path.find_last_of("\\/");
  return cut == std::string::npos ? std::string() : path.substr(0, cut);
}

// Adds a backslash only where the folder does not already end in a separator. An empty folder
// gives the bare name, which is then looked up relative to the current folder, so callers that do
// not want that must test for it first.
std::string Joined(const std::string& folder, const std::string& name) {
  if (folder.empty()) {
    return name;
  }
  const char last = folder.back();
  return folder + (last == '\\' || last == '/' ? "" : "\\") + name;
}

// What a file is, read from its header.
enum class FileForm {
  kUnreadable,  // it cannot be read
  kNotImage,    // no MZ and PE header: no program and no DLL
  kProgram,     // a PE image without the DLL characteristic
  kDll32,       // a 32-bit x86 DLL
  kDll64,       // a 64-bit x86 DLL
  kDllOther,    // a DLL for some other processor
};

// The defaults describe a file that cannot be read, so ReadFacts can return them untouched when
// reading fails. A machine of 0 means that no header was read.
struct FileFacts {
  FileForm form = FileForm::kUnreadable;
  std::uint16_t machine = 0;
  std::optional<std::vector<std::string>> imports;  // of a 32-bit DLL; nothing when malformed
};

// Works on the file's bytes and never loads it, so a DLL for another processor can be recognised
// too.
FileFacts ReadFacts(const std::string& path) {
  FileFacts facts;
  const auto bytes = ReadImageFile(path);
  if (!bytes) {
    return facts;
  }
  Image image(*bytes);
  if (!image.ReadHeaders()) {
    facts.form = FileForm::kNotImage;
    return facts;
  }
  facts.machine = image.machine();
  // The DLL flag is tested before the processor, so a 64-bit program counts as a program and not
  // as a 64-bit DLL.
  if ((image.characteristics() & kCharacteristicDll) == 0) {
    facts.form = FileForm::kProgram;
  } else if (image.machine() == kMachineI386) {
    facts.form = FileForm::kDll32;
    // Filled for this form alone. An empty list means that the DLL imports nothing; no list means
    // a malformed table, but only when the form is kDll32.
    facts.imports = image.Imports();
  } else if (image.machine() == kMachineAmd64) {
    facts.form = FileForm::kDll64;
  } else {
    facts.form = FileForm::kDllOther;
  }
  return facts;
}

std::string Hex16(std::uint16_t value) {
  // "0x", four digits and the closing NUL take 7 of the 8 bytes; 0x14C comes out as "0x014C".
  char text[8];
  std::snprintf(text, sizeof text, "0x%04X", static_cast<unsigned>(value));
  return text;
}

// Step 1. Returns kExitOk with the loaded driver in *module, or the verdict's status.
int CheckDriverFile(const Plan& plan, const Output& out, std::unique_ptr<DriverModule>* module) {
  // The one full name is used for the look at the file, the load, the version resource and the
  // messages, so they all speak of the same file.
  const std::string path = platform::FullPath(plan.driver);
  switch (platform::KindOf(path)) {
    case platform::FileKind::kMissing:
      out.Plain("driver file " + path + ": not there");
      return Verdict(out, kExitCheckNoDriver,
                     "there is no driver file " + path + "; give the full name of vazaver.jls");
    case platform::FileKind::kDirectory:
      out.Plain("driver file " + path + ": a folder, not a file");
      return Verdict(out, kExitCheckNoDriver,
                     path + " is a folder; give the full name of vazaver.jls in it");
    case platform::FileKind::kRegular:
    case platform::FileKind::kOther:
      break;
  }
  out.Plain("driver file " + path + ": there");
  // The header is read before the load, so that a damaged file or one for the wrong processor gets
  // its own verdict instead of a general refusal by the system.
  const FileFacts facts = ReadFacts(path);
  switch (facts.form) {
    case FileForm::kUnreadable:
      return Verdict(out, kExitCheckDriverWontLoad, "the driver file " + path + " cannot be read");
    case FileForm::kNotImage:
    case FileForm::kProgram:
      out.Plain("the driver file is not a DLL");
      return Verdict(out, kExitCheckDriverNotDll,
                     "the driver file is not a DLL; copy vazaver.jls again from the archive");
    case FileForm::kDll64:
    case FileForm::kDllOther:
      out.Plain("the driver file is a DLL for another processor (machine " + Hex16(facts.machine) +
                "), not a 32-bit one");
      return Verdict(out, kExitCheckDriverNotDll,
                     "the driver file is not the 32-bit DLL the screen reader loads; copy "
                     "vazaver.jls again from the archive");
    case FileForm::kDll32:
      break;
  }
  out.Plain("the driver file is a 32-bit DLL");
  LoadFailure failure = LoadFailure::kNone;
  std::string message;
  *module = DriverModule::Load(path, &failure, &message);
  // A driver the system refuses and a DLL that loads without being a known speech driver get
  // different verdicts. Any failure other than kCannotLoad, such as a missing export or a wrong
  // interface version, counts as the second.
  if (!*module) {
    out.Plain(message);
    if (failure == LoadFailure::kCannotLoad) {
      return Verdict(out, kExitCheckDriverWontLoad, "the system will not load the driver file");
    }
    return Verdict(out, kExitCheckNotDriver,
                   "the driver file loads, but it is not a speech driver this check knows");
  }
  out.Plain("the driver loads, and hands out its driver object");
  // The versions are for the reader only; a driver without a version resource still passes this
  // step.
  if (const std::optional<DriverVersions> versions = ReadDriverVersions(path)) {
    out.Plain("driver file version " + (versions->file.empty() ? "not given" : versions->file));
    out.Plain("driver product version " +
              (versions->product.empty() ? "not given" : versions->product));
  } else {
    out.Plain("the driver file holds no version resource");
  }
  return kExitOk;
}

// Whether the loader takes this library by its own means, whatever the folders hold.
bool LoaderResolves(const std::string& name, const std::vector<std::string>& known) {
  // Only the name is lowered here, so the entries of `known` must already be in lower case to
  // match.
  const std::string lower = Lower(name);
  // These prefixes mark API sets, which the Windows loader maps to real libraries by itself; a
  // file of that name need not exist in any folder.
  if (StartsWith(lower, "api-ms-win-") || StartsWith(lower, "ext-ms-")) {
    return true;
  }
  return std::find(known.begin(), known.end(), lower) != known.end();
}

// What went wrong with one library found that does not load, said, with the verdict's status.
struct Refusal {
  int status;
  std::string why;
};

Refusal ExplainRefusal(const std::string& path, const std::string& system_reason,
                       const Output& out) {
  // A folder can get this far because the search counts everything that is not missing as found.
  if (platform::KindOf(path) == platform::FileKind::kDirectory) {
    out.Plain(path + " is a folder, not a file");
    return {kExitCheckLibraryNotDll, "the korvudll.dll found is a folder, not the card's library"};
  }
  const FileFacts facts = ReadFacts(path);
  switch (facts.form) {
    case FileForm::kUnreadable:
      out.Plain(path + " cannot be read");
      return {kExitCheckLibraryWontLoad, "the korvudll.dll found cannot be read"};
    case FileForm::kNotImage:
      out.Plain(path + " is not a DLL: it has no program header");
      return {kExitCheckLibraryNotDll,
              "the korvudll.dll found is not a DLL; install the card's software again"};
    case FileForm::kProgram:
      out.Plain(path + " is a program, not a DLL");
      return {kExitCheckLibraryNotDll,
              "the korvudll.dll found is not a DLL; install the card's software again"};
    case FileForm::kDll64:
      out.Plain(path + " is a 64-bit DLL; the driver is 32-bit and needs a 32-bit one");
      return {kExitCheckLibrary64,
              "the korvudll.dll found is a 64-bit DLL; the driver needs the card's 32-bit "
              "korvudll.dll"};
    case FileForm::kDllOther:
      out.Plain(path + " is a DLL for another processor (machine " + Hex16(facts.machine) +
                "); the driver needs a 32-bit x86 one");
      // Shares its status with the 64-bit case: both mean a DLL for the wrong processor, and only
      // the text tells them apart.
      return {kExitCheckLibrary64,
              "the korvudll.dll found is not a 32-bit DLL; the driver needs the card's 32-bit "
              "korvudll.dll"};
    case FileForm::kDll32:
      break;
  }
  out.Plain(path + " is a 32-bit DLL");
  // Without an import list no missing library can be named, so the system's own reason has to do.
  if (!facts.imports) {
    out.Plain(path + " has a malformed import table");
    return {kExitCheckLibraryWontLoad, "the korvudll.dll found does not load: " + system_reason};
  }
  const std::vector<std::string> known = platform::KnownLibraries();
  const std::string beside = FolderOf(path);
  const std::string system = platform::SystemFolder();
  std::vector<std::string> missing;
  for (const std::string& name : *facts.imports) {
    // An import counts as present when the loader supplies it or when a regular file of that name
    // lies beside the library or in the system folder. The test for an empty system folder
    // matters: Joined would otherwise return the bare name, and a file in the current folder would
    // count.
    if (LoaderResolves(name, known) ||
        platform::KindOf(Joined(beside, name)) == platform::FileKind::kRegular ||
        (!system.empty() &&
         platform::KindOf(Joined(system, name)) == platform::FileKind::kRegular)) {
      continue;
    }
    // A name that the import table holds twice is reported once.
    if (std::find(missing.begin(), missing.end(), name) == missing.end()) {
      missing.push_back(name);
      out.Plain(path + " needs " + name + ", which is neither beside it nor in the system folder");
    }
  }
  if (!missing.empty()) {
    std::string names;
    for (const std::string& name : missing) {
      names += (names.empty() ? "" : ", ") + name;
    }
    return {kExitCheckLibraryNeeds, "the korvudll.dll found needs " + names +
                                        ", which is missing; install the card's software again"};
  }
  // Only the library's direct imports were looked at. If one of those lacks a library in its turn,
  // the case ends here, with the system's reason.
  out.Plain("every library it imports is there");
  return {kExitCheckLibraryWontLoad, "the korvudll.dll found does not load: " + system_reason};
}

bool SameName(const std::string& a, const std::string& b) {
  return Lower(a) == Lower(b);
}

// Whether the driver, loaded here by korvu-host, would take its card from `path`: the place a
// screen reader's folder given with --program-folder holds is searched only when the driver is
// loaded by a program in that folder.
bool ReachableFromHere(const DriverModule& module, const std::string& path) {
  // Searches again without the program folder from the command line, which gives the places as
  // they are for korvu-host itself. A library found only in the folder given with --program-folder
  // is absent from this list, so the answer is false.
  const std::optional<std::vector<platform::CardPlace>> places =
      platform::CardSearch(module.library(), std::nullopt);
  if (!places) {
    return false;
  }
  return std::any_of(places->begin(), places->end(), [&path](const platform::CardPlace& place) {
    return place.state == platform::CardPlace::State::kSearched && SameName(place.path, path);
  });
}

// Steps 2 to 5. Returns kExitOk when the card's library is usable, or the verdict's status.
int CheckCardLibrary(const Plan& plan, const DriverModule& module, const Output& out) {
  const std::optional<std::vector<platform::CardPlace>> places =
      platform::CardSearch(module.library(), plan.program_folder);
  std::vector<std::string> found;
  // When the search gives no list, the loop runs over an empty one and the step ends with the
  // verdict that no library was found.
  for (const platform::CardPlace& place : places.value_or(std::vector<platform::CardPlace>{})) {
    switch (place.state) {
      case platform::CardPlace::State::kSearched: {
        // Anything that exists under the name is taken along, even a folder, so that
        // ExplainRefusal can say what is wrong with it instead of the library being reported as
        // absent.
        const bool there = platform::KindOf(place.path) != platform::FileKind::kMissing;
        out.Plain(place.where + ", " + place.folder + ": " +
                  (there ? std::string(kLibraryName) + " found" : "no korvudll.dll here"));
        if (there) {
          found.push_back(place.path);
        }
        break;
      }
      case platform::CardPlace::State::kNoFolder:
        out.Plain(place.where + ": not searched, the folder's name cannot be had");
        break;
      case platform::CardPlace::State::kNotFullPath:
        out.Plain(place.where + ", " + place.folder +
                  ": not searched, the folder's name is no full path");
        break;
      case platform::CardPlace::State::kTooLong:
        out.Plain(place.where + ", " + place.folder +
                  ": not searched, korvudll.dll's full name there would be longer than Windows "
                  "takes");
        break;
    }
  }
  if (found.empty()) {
    return Verdict(out, kExitCheckNoLibrary,
                   "no korvudll.dll in any folder the driver searches; install the card's "
                   "software, which puts it into the system folder");
  }

  // The driver takes the first that loads.
  platform::LibraryHandle library = nullptr;
  std::string loaded;
  std::optional<Refusal> first_refusal;
  // A library that does not load is explained, then the next one is tried. With a 64-bit DLL in
  // the first place and a good one in the second, the check goes on with the second and merely
  // notes that the first is passed over.
  for (const std::string& path : found) {
    std::string reason;
    library = platform::LoadCardLibraryAt(path, &reason);
    if (library != nullptr) {
      out.Plain(path + " loads");
      loaded = path;
      break;
    }
    out.Plain(path + " does not load: " + reason);
    Refusal refusal = ExplainRefusal(path, reason, out);
    // Only the first refusal is kept for the verdict, as it concerns the library that comes first
    // in the search order; later ones are still printed.
    if (!first_refusal) {
      first_refusal = std::move(refusal);
    }
  }
  if (library == nullptr) {
    // `found` is not empty here and each failed load leaves a refusal, so first_refusal holds a
    // value.
    return Verdict(out, first_refusal->status, first_refusal->why);
  }
  if (first_refusal) {
    out.Plain("the driver passes over the libraries that do not load and uses " + loaded);
  }

  std::vector<std::string> missing;
  // All the names are looked up before the verdict, so that one run lists every missing entry
  // point.
  for (const char* name : kEntryPoints) {
    const bool present = platform::FindExport(library, name) != nullptr;
    out.Plain(std::string(name) + (present ? ": present" : ": missing"));
    if (!present) {
      missing.push_back(name);
    }
  }
  if (!missing.empty()) {
    // The handle is a plain one that nothing releases by itself: each way out after a successful
    // load has to unload it.
    platform::UnloadLibrary(library);
    std::string names;
    for (const std::string& name : missing) {
      names += (names.empty() ? "" : ", ") + name;
    }
    return Verdict(out, kExitCheckEntryMissing,
                   loaded + " lacks " + names +
                       "; the driver needs all seven entry points, so this is not the card's "
                       "own korvudll.dll or not one the driver can use");
  }

  // The loop above has just found this export, so the pointer is not null.
  const auto card_check =
      reinterpret_cast<CardCheckFn>(platform::FindExport(library, "KORVU_CheckVxdStatus"));
  const std::int32_t answer = card_check();
  // The answer is already copied; card_check must not be called after this line.
  platform::UnloadLibrary(library);
  if (answer == 0) {
    out.Plain("KORVU_CheckVxdStatus answers 0: the card or its system driver cannot be used now");
    return Verdict(out, kExitCheckCardUnusable,
                   "the card's own check says the card cannot be used; see that the card is in "
                   "place and its own software is installed and running");
  }
  out.Plain("KORVU_CheckVxdStatus answers " + std::to_string(answer) +
            ": the card and its system driver can be used");
  // Comes last, so that the library has been fully judged even when it cannot be spoken through
  // from here. The status differs from kExitOk, which keeps RunCheck from starting the spoken
  // test.
  if (!ReachableFromHere(module, loaded)) {
    out.Plain(
        "the spoken test is left out: the driver loaded by korvu-host looks beside "
        "korvu-host, not beside " +
        plan.program_folder.value_or(std::string("the screen reader")));
    return Verdict(out, kExitCheckNotSpoken,
                   "the card's library is in order for the screen reader; for the spoken test, "
                   "run the check with a copy of korvu-host in the screen reader's folder");
  }
  return kExitOk;
}

// The spoken test's state, for the driver's callback.
struct MarkerWatch {
  bool reported = false;
  std::int32_t index = -1;
};
// The callback receives nothing but two numbers, so it reaches the test's state through this
// pointer. It is null except while CheckSpeech runs.
MarkerWatch* g_watch = nullptr;

std::int32_t HOST_CDECL OnIndex(std::int32_t, std::int32_t index) {
  // Only the first report is kept, and a call that comes while no test is running is ignored.
  if (g_watch != nullptr && !g_watch->reported) {
    g_watch->reported = true;
    g_watch->index = index;
  }
  return 0;
}

// Cuts to hundredths without rounding: 1239 ms gives 1 and 239 / 10 = 23, so "1.23". The padding
// keeps 1050 ms at "1.05".
std::string Seconds(std::chrono::steady_clock::duration elapsed) {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count();
  char text[32];
  std::snprintf(text, sizeof text, "%lld.%02lld", static_cast<long long>(ms / 1000),
                static_cast<long long>(ms % 1000 / 10));
  return text;
}

// Step 6, through the driver's slots.
int CheckSpeech(const Plan& plan, const DriverModule& module, const Output& out) {
  const Driver driver(module.object());
  MarkerWatch watch;
  // Set before the callback is registered, so that even the first call finds the state.
  g_watch = &watch;
  driver.SetIndexCallback(&OnIndex, 0);
  const std::int32_t opened = driver.Open();
  if (opened != 0) {
    // The callback is withdrawn before the pointer is cleared, and both must happen before the
    // return, because `watch` is a local that ends with this function.
    driver.SetIndexCallback(nullptr, 0);
    g_watch = nullptr;
    out.Plain("Open returns " + std::to_string(opened));
    return Verdict(out, kExitCheckOpenFailed,
                   "Open fails although the card's library and its own check are in order; the "
                   "card may have gone away in between, or another program holds it");
  }
  out.Plain("Open returns 0");
  // Words and marker go in a single text with the marker last, so its report stands for the end of
  // the words.
  const std::int32_t spoken = driver.Speak(std::string(kTestWords) + driver.IndexCommand(0));
  // The wait is timed from the return of Speak. The steady clock keeps the deadline right when the
  // system's time is changed meanwhile.
  const auto start = std::chrono::steady_clock::now();
  const auto deadline = start + std::chrono::seconds(plan.marker_seconds);
  std::chrono::steady_clock::duration elapsed{};
  if (spoken == 0) {
    out.Plain(std::string("spoken: \"") + kTestWords + "\" with one marker");
    while (!watch.reported) {
      driver.PollIndex();
      elapsed = std::chrono::steady_clock::now() - start;
      // Tested after the poll, so at least one poll is made and a report brought by the last one
      // still counts. With a limit of 10 s and a pause of 10 ms there are at most about 1000
      // polls.
      if (watch.reported || std::chrono::steady_clock::now() >= deadline) {
        break;
      }
      platform::SleepMilliseconds(kPollMilliseconds);
    }
  } else {
    out.Plain("Speak returns " + std::to_string(spoken));
  }
  // Fixed before Stop and Close, so that a report arriving during those calls cannot turn a missed
  // deadline into a success.
  const bool reported = watch.reported;
  if (spoken == 0) {
    out.Plain(reported
                  ? "marker reported after " + Seconds(elapsed) + " s"
                  : "no marker came back within " + std::to_string(plan.marker_seconds) + " s");
  }
  // Also reached when Speak refused the text and no marker came.
  if (!reported) {
    driver.Stop();  // the card is not left talking
    out.Plain("Stop sent, so that the card does not go on talking");
  }
  // Close runs while the callback and its state are still in place; both are taken away only
  // afterwards. Its status is printed but does not change the verdict.
  const std::int32_t closed = driver.Close();
  driver.SetIndexCallback(nullptr, 0);
  g_watch = nullptr;
  out.Plain("Close returns " + std::to_string(closed));
  // Tested before the missing marker, since a refused text brings none either and would otherwise
  // get the wrong explanation. Both cases return the same status.
  if (spoken != 0) {
    return Verdict(out, kExitCheckNoMarker, "the driver did not take the test's text");
  }
  if (!reported) {
    return Verdict(out, kExitCheckNoMarker,
                   "the card took the text but reported no marker; listen whether it spoke, and "
                   "record a session with korvu-tap");
  }
  return Verdict(out, kExitOk, "the card speaks: every link from the driver to the card works");
}

}  // namespace

int RunCheck(const Plan& plan, const Output& out) {
  // Only a probe: the places are not used, just whether this build can give any list at all. It
  // comes first, so that no driver is loaded for a check that cannot be finished.
  if (!platform::CardSearch(nullptr, std::nullopt)) {
    out.Error(
        "check walks the Windows driver's card search, which this build of korvu-host "
        "does not hold; run the Windows tools");
    return kExitUsage;
  }
  // Lives until RunCheck returns, since both later steps use the loaded driver by reference.
  // Dereferencing it below relies on CheckDriverFile returning kExitOk only with a driver loaded.
  std::unique_ptr<DriverModule> module;
  if (const int status = CheckDriverFile(plan, out, &module); status != kExitOk) {
    return status;
  }
  if (const int status = CheckCardLibrary(plan, *module, out); status != kExitOk) {
    return status;
  }
  return CheckSpeech(plan, *module, out);
}

}  // namespace korvu::host
