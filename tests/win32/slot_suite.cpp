/*
 * Drives a loaded driver through one fixed sequence of calls and compares what its getters, lists,
 * lookups and command builders return with a model kept on this side. A step that should change
 * the driver changes the model too, so later checks of the state also cover what earlier steps
 * left behind. Mismatches are reported through the log. Because the model starts at zero, the
 * driver must be freshly loaded when the suite begins. The settings files have to be written
 * first, since the suite receives only their paths, and can be removed once it returns.
 */
#include "slot_suite.h"

#include <windows.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "winkit/slot_call.h"

namespace slottest {

namespace {

namespace hv = hostview;

// ---- What the driver is expected to hold ------------------------------------------------------

// The getters that report one field each, by slot.
constexpr hv::Slot kFieldGetters[] = {
    hv::kGetSpeed,
    hv::kGetVolume,
    hv::kGetPitch,
    hv::kGetPunctuation,
    hv::kGetUpperCasePitchIncrement,
    hv::kGetMaxSpeed,
    hv::kGetMinSpeed,
    hv::kGetMaxPitch,
    hv::kGetMinPitch,
    hv::kGetMaxVolume,
    hv::kGetMinVolume,
    hv::kGetSpeedIncrease,
    hv::kGetPitchIncrease,
    hv::kGetVolumeIncrease,
    hv::kGetMinWordsInClause,
    hv::kGetMaxWordsInClause,
    hv::kGetMaxIndexDiff,
    hv::kGetWordsForceSpeak,
    hv::kGetWordsAverageLength,
    hv::kGetWordsCapacity,
};

// What SetRanges writes, by the getter that reports each field.
struct RangeRow {
  hv::Slot getter;
  uint32_t value;
};
// Nine fields: an upper bound, a lower bound and an increment each for volume, speed and pitch.
// The settings file names only the three increments, so the bounds stay 0 until SetRanges runs and
// then survive later loads, while the increments hold whatever the last of the two steps wrote.
constexpr RangeRow kRanges[] = {
    {hv::kGetMaxVolume, 9},     {hv::kGetMaxSpeed, 9},       {hv::kGetMaxPitch, 99},
    {hv::kGetMinVolume, 0},     {hv::kGetMinSpeed, 0},       {hv::kGetMinPitch, 0},
    {hv::kGetSpeedIncrease, 1}, {hv::kGetVolumeIncrease, 1}, {hv::kGetPitchIncrease, 1},
};

// The settings file: every key holds a value of its own, different in all 32 bits and in the low
// 16 bits from every other value the getters can report, so each getter's answer names its field.
// 32-bit fields get values above 65,535 (a 16-bit result would lose them); the 16-bit fields behind
// the two widened increments and one plain 16-bit getter carry the sign bit of 16 bits; "Pitch" is
// a 32-bit field reported in 16 bits; "VolumeIncrease" exceeds its 16-bit field.
enum class Target { kNumber, kVoiceName, kLanguage, kUnreported };
// One line of the settings file and where its value is expected to show. The same rows write the
// file and update the model, so a changed value needs no second edit, but the numbers must stay
// distinct, which WriteSettingsFiles checks.
struct SettingRow {
  const char* section;
  const char* key;
  const char* value;
  Target target;
  // Holds -1 for the other targets, so it may index the model only after target has been tested
  // for kNumber.
  int getter;          // for kNumber
  unsigned fieldBits;  // width of the field the value is stored in
};
// Pitch is a wide field with a narrow report: 196911 is stored whole, but GetPitch returns 196911
// - 3 * 65536 = 303. SpeedIncrease is the reverse: 33078 is 0x8136 in 16 bits and is read through
// a 32-bit getter, so a driver that extends the sign would answer 0xFFFF8136 and fail.
constexpr SettingRow kSettings[] = {
    {"DefaultValues", "Volume", "70001", Target::kNumber, hv::kGetVolume, 32},
    {"DefaultValues", "Speed", "70002", Target::kNumber, hv::kGetSpeed, 32},
    {"DefaultValues", "Pitch", "196911", Target::kNumber, hv::kGetPitch, 32},
    {"DefaultValues", "Punctuation", "304", Target::kNumber, hv::kGetPunctuation, 16},
    {"DefaultValues", "UpperCasePitchIncrement", "305", Target::kNumber,
     hv::kGetUpperCasePitchIncrement, 16},
    {"DefaultValues", "VoiceName", "VzqVoice06", Target::kVoiceName, -1, 0},
    {"DefaultValues", "Language", "VzqLanguage07", Target::kLanguage, -1, 0},
    {"General", "VolumeIncrease", "70008", Target::kNumber, hv::kGetVolumeIncrease, 16},
    {"General", "PitchIncrease", "309", Target::kNumber, hv::kGetPitchIncrease, 16},
    {"General", "SpeedIncrease", "33078", Target::kNumber, hv::kGetSpeedIncrease, 16},
    {"General", "MinWordsInClause", "70011", Target::kNumber, hv::kGetMinWordsInClause, 32},
    {"General", "MaxWordsInClause", "70012", Target::kNumber, hv::kGetMaxWordsInClause, 32},
    {"General", "MaxIndexDiff", "70013", Target::kNumber, hv::kGetMaxIndexDiff, 32},
    {"General", "WordsCapacity", "314", Target::kNumber, hv::kGetWordsCapacity, 16},
    {"General", "WordsForceSpeak", "315", Target::kNumber, hv::kGetWordsForceSpeak, 16},
    {"General", "WordsAverageLength", "49468", Target::kNumber, hv::kGetWordsAverageLength, 16},
    {"General", "UseInternalVoices", "1", Target::kUnreported, -1, 32},
};

// The text fields hold 127 characters and their NUL: a longer value is cut, one of 127 is kept.
constexpr size_t kTextFieldCapacity = 128;
constexpr size_t kLongVoiceNameLength = 200;
constexpr size_t kLongLanguageLength = kTextFieldCapacity - 1;

// Letters running on from `first` through the alphabet, so that a cut at any place shows.
std::string LongText(size_t length, char first) {
  std::string text;
  // The letters repeat after 26 places, so `first` must be 'a' or 'A' to stay within the alphabet.
  // Character 126, the last one a 127-character text keeps, is then 'w' or 'W'.
  for (size_t i = 0; i < length; ++i)
    text += static_cast<char>(first + static_cast<char>(i % 26));
  return text;
}

// Reduces the number in the file to what its field can hold. VolumeIncrease 70008 goes into 16
// bits and is expected back as 70008 - 65536 = 4472, although its getter returns 32 bits. Rows
// with text values do not belong here: strtoul would turn them into 0.
uint32_t StoredValue(const SettingRow& row) {
  const uint32_t value = static_cast<uint32_t>(std::strtoul(row.value, nullptr, 10));
  return row.fieldBits == 16 ? (value & 0xFFFFu) : value;
}

// The built-in voices in registry order; voice k is selected by Ctrl-A, the digit k, "O".
struct VoiceRow {
  const char* name;
  int32_t speed;
  int32_t volume;
  int16_t pitch;
};
// The order matters: a voice's place is both the digit in its selection command and its rank when
// a short name fits several voices. Only VADER (pitch 48), JIMMY (speed 6) and Kit (pitch 60)
// differ from the common 5, 6, 50, so for the others the selection command alone tells which voice
// was found.
constexpr VoiceRow kVoices[] = {
    {"Paul", 5, 6, 50}, {"VADER", 5, 6, 48}, {"JIMMY", 6, 6, 50}, {"MIKE", 5, 6, 50},
    {"DAVE", 5, 6, 50}, {"Kit", 5, 6, 60},   {"RANDY", 5, 6, 50}, {"ROBERT", 5, 6, 50},
};
constexpr size_t kRegistrySlots = 50;

// Names asked of the four lookups.
constexpr const char* kAskedNames[] = {
    "Paul", "pa",  "PAUL",  "Paulx", "",   "r",   "ro",      "vader",
    "kit",  "KIT", "jimmy", "dave",  "mi", "zzz", "ROBERTO", "Kit ",
};

// Changes A-Z alone, so the result does not depend on the C locale as that of tolower would.
char LowerAscii(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// The first voice whose name begins with the asked name, letters A-Z matched without case.
int MatchVoice(const std::string& asked) {
  // The first match wins: "r" finds RANDY at 6 although ROBERT also begins with it, while "ro"
  // finds ROBERT at 7. An empty name is the beginning of every voice's name and so yields Paul at
  // 0.
  for (size_t k = 0; k < std::size(kVoices); ++k) {
    const std::string name = kVoices[k].name;
    // An asked name longer than the voice's name cannot be its beginning, so "ROBERTO" and "Kit "
    // find nothing. The test also keeps name[i] below within the text.
    if (name.size() < asked.size())
      continue;
    bool same = true;
    for (size_t i = 0; i < asked.size() && same; ++i)
      same = LowerAscii(name[i]) == LowerAscii(asked[i]);
    if (same)
      return static_cast<int>(k);
  }
  return -1;
}

// Writes the position as a single digit, which works for 0 to 9 and so covers the eight voices:
// position 7 gives Ctrl-A, "7O". The caller must sort out -1 before.
std::string VoiceSelection(int position) {
  return std::string("\x01") + static_cast<char>('0' + position) + "O";
}

// The state the driver should be in, advanced by the suite next to each call that changes it. The
// array has a place for every slot, but only the places of the field getters are used.
struct Model {
  std::array<uint32_t, hv::kSlotCount> field{};  // by getter slot: the value the field holds
  std::string voiceName;
  std::string language;
  // No step of the suite expects Open to succeed, so this stays empty for the whole run.
  std::string synthName;  // only a successful Open sets it
  bool voicesLoaded = false;

  uint32_t Bound(hv::Slot getter) const { return field[static_cast<size_t>(getter)]; }
};

// ---- Texts handed out by the driver ------------------------------------------------------------

bool Readable(const void* address) {
  MEMORY_BASIC_INFORMATION info;
  // State is tested before Protect because Protect has a meaning only for committed pages.
  if (VirtualQuery(address, &info, sizeof info) == 0 || info.State != MEM_COMMIT)
    return false;
  // PAGE_GUARD is a modifier set together with a protection such as PAGE_READWRITE, so it has to
  // be ruled out before the mask below, which would accept the page.
  if ((info.Protect & (PAGE_GUARD | PAGE_NOACCESS)) != 0)
    return false;
  return (info.Protect & (PAGE_READONLY | PAGE_READWRITE | PAGE_WRITECOPY | PAGE_EXECUTE_READ |
                          PAGE_EXECUTE_READWRITE | PAGE_EXECUTE_WRITECOPY)) != 0;
}

// Reads a NUL-ended text at an address the driver returned, without trusting the address.
bool ReadText(const char* text, std::string* out) {
  // Cleared first, so a failed read leaves no older text behind. It may still leave the part that
  // was read before the failure.
  out->clear();
  if (text == nullptr)
    return false;
  constexpr size_t kLimit = 4096;
  // Asks about the first byte and again at each 4 KB boundary, since a text can begin at the end
  // of one page and run into one that is not committed. A text at page offset 0xFFE is asked about
  // at i = 0 and i = 2. Without a NUL in the first 4096 bytes the read fails.
  for (size_t i = 0; i < kLimit; ++i) {
    const char* at = text + i;
    if ((i == 0 || (reinterpret_cast<uintptr_t>(at) & 0xFFFu) == 0) && !Readable(at))
      return false;
    if (*at == '\0')
      return true;
    out->push_back(*at);
  }
  return false;
}

// A text for a failure line, control bytes as \xNN.
std::string Shown(const std::string& text) {
  std::string shown = "\"";
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    // The byte is unsigned, so characters from 0x80 up are escaped even where char is signed.
    // Quotes and backslashes are escaped too, so that the shown form has one reading: Ctrl-A
    // followed by 7S appears as "\x017S".
    if (byte < 0x20 || byte >= 0x7F || c == '"' || c == '\\') {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
      shown += escaped;
    } else {
      shown += c;
    }
  }
  return shown + "\"";
}

// ---- The host's index callback
// -------------------------------------------------------------------

struct CallbackRecord {
  int calls = 0;
  int32_t data = 0;
  int32_t index = 0;
};
// Global because the driver calls a plain function that has no way to reach the suite. The checks
// either reset it before the call they watch or compare the count before and after.
CallbackRecord g_callback;

// What the callback answers; a value that depends on both arguments.
int32_t CallbackAnswer(int32_t data, int32_t index) {
  // Computed in unsigned arithmetic, so that INT32_MIN, INT32_MAX and large data values wrap
  // instead of overflowing a signed type. Data 3 and index 4 give 3 * 7 + 4 + 3 = 28, while
  // exchanged arguments would give 4 * 7 + 3 + 3 = 34, so the exchange shows.
  return static_cast<int32_t>(static_cast<uint32_t>(data) * 7u + static_cast<uint32_t>(index) + 3u);
}

int32_t Record(int32_t data, int32_t index) {
  // Counts as well as stores, so that a callback reached twice with the same arguments is noticed.
  ++g_callback.calls;
  g_callback.data = data;
  g_callback.index = index;
  return CallbackAnswer(data, index);
}

HOST_CDECL int32_t RecordingCallback(int32_t data, int32_t index) {
  return Record(data, index);
}

// The same callback as a host may also write it: the slot's type says __cdecl, but a __stdcall
// function (which pops its own two arguments) is registered through it as well.
__attribute__((stdcall)) int32_t RecordingStdcallCallback(int32_t data, int32_t index) {
  return Record(data, index);
}

struct HostCallback {
  const char* convention;
  hv::IndexCallback function;
};

// Both functions find their arguments at the same stack places but differ in who removes them:
// after the __stdcall one the 8 bytes are already gone. The driver must come back with its stack
// and registers intact after either, which SlotCaller checks around RaiseIndex. The cast only fits
// the second function to the slot's declared type.
const HostCallback kHostCallbacks[] = {
    {"__cdecl", &RecordingCallback},
    {"__stdcall", reinterpret_cast<hv::IndexCallback>(&RecordingStdcallCallback)},
};

// Expected from Speak, Stop, Pause, Resume and PollIndex while no connection is open. Run expects
// the same number from a failing Open.
constexpr int32_t kStatusFailed = 122;
constexpr int32_t kFixedCodeValue = 119;
// Recognised by its address, not its letters: an entry counts as untouched while it still holds
// this very pointer. One named array gives one address for all comparisons, which repeated
// literals need not do.
const char kSentinelText[] = "sentinel";

// ---- Expected command texts ------------------------------------------------------------------

// The command a builder must return, worked out from its argument and the bounds in force: the
// argument in the builder's width, above the upper bound the upper bound, below the lower bound
// (tested on the argument itself, last) the lower bound; unsigned throughout.
std::string ParameterCommand(uint32_t argument, uint32_t lower, uint32_t upper, bool twoDigits,
                             char letter) {
  // With bounds 0 and 9, argument 12 gives Ctrl-A, "9S", and 0x80000000 gives 9 as well, where a
  // signed comparison would take it for a negative number and give 0. Before SetRanges both bounds
  // are 0, so every argument ends as 0.
  uint32_t value = argument > upper ? upper : argument;
  // Testing the argument makes a difference only if the bounds are crossed: with lower 5 and upper
  // 3, argument 10 stays at 3, while a test of the clipped value would raise it to 5.
  if (argument < lower)
    value = lower;
  char text[32];
  std::snprintf(text, sizeof text, twoDigits ? "\x01%02lu%c" : "\x01%lu%c",
                static_cast<unsigned long>(value), letter);
  return text;
}

std::string IndexMarker(uint32_t word) {
  // Only the low half counts: 0x00010007 gives "07". From 100 on the last two digits remain: 123
  // gives 23, 100 gives 00, and 0xFFFF, which is 65535, gives 35.
  uint32_t number = word & 0xFFFFu;
  if (number > 99)
    number %= 100;
  char text[16];
  std::snprintf(text, sizeof text, "\x01%02luI", static_cast<unsigned long>(number));
  return text;
}

// ---- The suite ---------------------------------------------------------------------------------

class Suite {
 public:
  // Keeps references to all three arguments, which must outlive the suite.
  Suite(const LoadedDriver& driver, const SettingsFiles& files, winkit::CheckLog& log)
      : driver_(driver), files_(files), log_(log), call_(driver.object, log) {}

  void Run();

 private:
  // Checks on the state as a whole; `after` names what was done last.
  int CheckState(const char* after);
  // These four return how many of their comparisons failed, so that a caller can tie a changed
  // state to the step before it. Each list counts as one at most, however many entries differ.
  int CheckFieldGetters(const char* after);
  int CheckNameGetters(const char* after);
  int CheckVoiceList(const char* after);
  int CheckLanguageList(const char* after);
  // These report for themselves and return nothing. They take their expectations from the model,
  // which must be up to date for the step that `after` names.
  void CheckConstants(const char* after);
  void CheckBlanks(const char* after);
  void CheckBuilders(const char* after);
  void CheckLookups(const char* after);
  void CheckDeviceOperations(const char* after);
  void CheckSharedBuffers(const char* after);
  void CheckCallbacks();
  // Ties a difference seen by any getter to `slot`, the operation made just before.
  void CheckNothingChanged(int slot, const char* after);

  // One step that returns a status, with the status it must return.
  void Status(int slot, int32_t status, int32_t expected, const char* what);
  // With `present` false the model is left alone: the driver must still answer 0 and keep every
  // value.
  void LoadSettings(const std::string& path, bool present);
  void SetRanges();

  bool SameResultBuffer(int slot, const char* address, const char* after);
  bool SameSharedBuffer(int slot, const char* address, const char* after);

  const LoadedDriver& driver_;
  const SettingsFiles& files_;
  winkit::CheckLog& log_;
  winkit::SlotCaller call_;
  // Must move together with the driver. A step that changes only one of them makes later checks
  // fail at getters that have nothing to do with the cause.
  Model model_;
  // These addresses are learned from the first result and then hold for the rest of the run, even
  // across the destructor slot.
  const char* resultText_ = nullptr;     // the builders' buffer, once seen
  const char* sharedText_ = nullptr;     // the name getters' buffer, once seen
  const char* blankText_ = nullptr;      // what BlankText returns, once seen
  std::vector<const char*> voiceNames_;  // the addresses ListVoices hands out, once seen
};

void Suite::Status(int slot, int32_t status, int32_t expected, const char* what) {
  log_.Slot(slot, status == expected, "%s: returned %ld, expected %ld", what,
            static_cast<long>(status), static_cast<long>(expected));
}

bool Suite::SameResultBuffer(int slot, const char* address, const char* after) {
  // The first address sets the standard for later calls. A null result fails the check and leaves
  // the member null, so the next call can still set it.
  if (resultText_ == nullptr)
    resultText_ = address;
  return log_.Slot(slot, address == resultText_ && address != nullptr,
                   "%s: returned %p, expected the builders' one buffer %p", after,
                   static_cast<const void*>(address), static_cast<const void*>(resultText_));
}

bool Suite::SameSharedBuffer(int slot, const char* address, const char* after) {
  // Works as SameResultBuffer does, for the buffer behind GetVoiceName, GetLanguage and
  // GetSynthName. The two addresses are kept separately so that other checks can tell the buffers
  // from each other.
  if (sharedText_ == nullptr)
    sharedText_ = address;
  return log_.Slot(slot, address == sharedText_ && address != nullptr,
                   "%s: returned %p, expected the name getters' one buffer %p", after,
                   static_cast<const void*>(address), static_cast<const void*>(sharedText_));
}

// Reads all twenty fields on every call. A value stored in the wrong field therefore shows twice,
// at the getter that should have reported it and at the one that does.
int Suite::CheckFieldGetters(const char* after) {
  int wrong = 0;
  for (size_t row = 0; row < std::size(kFieldGetters); ++row) {
    const hv::Slot slot = kFieldGetters[row];
    const uint32_t field = model_.field[static_cast<size_t>(slot)];
    // The declared result picks the call type, because CallAs ends the program when the shapes
    // differ. The other branch compares all of EAX, which is what exposes a 16-bit field widened
    // the wrong way.
    if (winkit::ShapeOf(slot).result == 'h') {
      const uint16_t got = call_.CallAs<hv::U16Fn>(slot).value;
      const auto want = static_cast<uint16_t>(field & 0xFFFFu);
      wrong +=
          log_.Slot(slot, got == want, "row %zu, %s: AX is %u, expected %u", row, after, got, want)
              ? 0
              : 1;
    } else {
      const uint32_t got = call_.CallAs<hv::U32Fn>(slot).value;
      wrong += log_.Slot(slot, got == field, "row %zu, %s: EAX is %lu, expected %lu", row, after,
                         static_cast<unsigned long>(got), static_cast<unsigned long>(field))
                   ? 0
                   : 1;
    }
  }
  return wrong;
}

int Suite::CheckNameGetters(const char* after) {
  struct NameRow {
    hv::Slot slot;
    const std::string* expected;
  };
  const NameRow rows[] = {
      {hv::kGetVoiceName, &model_.voiceName},
      {hv::kGetLanguage, &model_.language},
      {hv::kGetSynthName, &model_.synthName},
  };
  int wrong = 0;
  const char* previous = nullptr;
  for (size_t row = 0; row < std::size(rows); ++row) {
    const char* address = call_.CallAs<hv::TextFn>(rows[row].slot).value;
    std::string text;
    const bool readable = ReadText(address, &text);
    // Later checks are combined as `check && ok`, with the check on the left, so that they run and
    // log even after an earlier one has failed.
    bool ok = log_.Slot(rows[row].slot, readable && text == *rows[row].expected,
                        "row %zu, %s: returned %s, expected %s", row, after,
                        readable ? Shown(text).c_str() : "an unreadable address",
                        Shown(*rows[row].expected).c_str());
    ok = SameSharedBuffer(rows[row].slot, address, after) && ok;
    // The text an earlier getter returned is gone: its address now holds this getter's text.
    if (previous != nullptr && readable) {
      // Reads through the older pointer, which must now show the newer text. On a fresh driver all
      // three texts are empty, and there only the address check can tell separate buffers apart.
      std::string earlier;
      ok = log_.Slot(rows[row].slot, ReadText(previous, &earlier) && earlier == text,
                     "row %zu, %s: the text returned before is still %s, not replaced by %s", row,
                     after, Shown(earlier).c_str(), Shown(text).c_str()) &&
           ok;
    }
    previous = address;
    wrong += ok ? 0 : 1;
  }
  return wrong;
}

int Suite::CheckVoiceList(const char* after) {
  std::array<const char*, kRegistrySlots + 1> names;  // one more than the registry: a guard
  // The array and the count start with marks, so that what the driver leaves unwritten can be told
  // from a result.
  names.fill(kSentinelText);
  uint16_t count = 0xBEEF;
  const int32_t status =
      call_.Call<hv::kListVoices>(names.data(), winkit::Word{0xFFFFFFFFu}, &count).value;
  const size_t expected = model_.voicesLoaded ? std::size(kVoices) : 0;
  bool ok = log_.Slot(hv::kListVoices, status == 0 && count == expected,
                      "%s: returned %ld with the count %u, expected 0 with %zu", after,
                      static_cast<long>(status), count, expected);
  for (size_t i = 0; i < names.size(); ++i) {
    // Compares the entries that both the model and the driver claim to exist. Those at or past the
    // reported count must still hold the sentinel. An entry past the expected number but below the
    // count is not examined, as the count check has failed already.
    if (i < expected && i < count) {
      std::string text;
      const bool readable = ReadText(names[i], &text);
      ok = log_.Slot(hv::kListVoices, readable && text == kVoices[i].name,
                     "%s: entry %zu is %s, expected %s", after, i,
                     readable ? Shown(text).c_str() : "an unreadable address",
                     Shown(kVoices[i].name).c_str()) &&
           ok;
      // Entries are visited from 0 upwards, so the size equals i only when this entry is seen for
      // the first time. The push keeps voiceNames_[i] in range just below, and from then on the
      // address must not change.
      if (voiceNames_.size() == i)
        voiceNames_.push_back(names[i]);
      ok =
          log_.Slot(hv::kListVoices, voiceNames_[i] == names[i],
                    "%s: entry %zu moved from %p to %p", after, i,
                    static_cast<const void*>(voiceNames_[i]), static_cast<const void*>(names[i])) &&
          ok;
    } else if (i >= count) {
      ok = log_.Slot(hv::kListVoices, names[i] == kSentinelText,
                     "%s: entry %zu past the count was written", after, i) &&
           ok;
    }
  }
  return ok ? 0 : 1;
}

int Suite::CheckLanguageList(const char* after) {
  std::array<const char*, kRegistrySlots + 1> names;
  names.fill(kSentinelText);
  // Starts from a value other than 0, so that the expected count of 0 shows the driver wrote it.
  uint16_t count = 0xBEEF;
  const int32_t status =
      call_.Call<hv::kListLanguages>(names.data(), winkit::Word{0u}, &count).value;
  size_t untouched = 0;
  for (const char* entry : names)
    untouched += entry == kSentinelText ? 1 : 0;
  const bool ok =
      log_.Slot(hv::kListLanguages, status == 0 && count == 0 && untouched == names.size(),
                "%s: returned %ld with the count %u and %zu of %zu entries untouched, "
                "expected 0, the count 0 and the array untouched",
                after, static_cast<long>(status), count, untouched, names.size());
  return ok ? 0 : 1;
}

int Suite::CheckState(const char* after) {
  // All four run, since + does not stop at a failure. C++ leaves their order open, and none of
  // them relies on another.
  return CheckFieldGetters(after) + CheckNameGetters(after) + CheckVoiceList(after) +
         CheckLanguageList(after);
}

void Suite::CheckNothingChanged(int slot, const char* after) {
  // The getters log their own differences first. The extra line names the operation that came
  // before them.
  const int wrong = CheckState(after);
  log_.Slot(slot, wrong == 0, "%s: the driver's state changed (%d getters differ, lines above)",
            after, wrong);
}

// Covers the slots whose answers must not depend on the state, which is why Run repeats it after
// the settings, the options and the destructor slot.
void Suite::CheckConstants(const char* after) {
  log_.Slot(hv::kGetZeroWord, call_.Call<hv::kGetZeroWord>().value == 0, "%s: AX is not 0", after);
  for (const hv::Slot slot : {hv::kAlwaysOne, hv::kQueryOptionA, hv::kQueryOptionB}) {
    const int32_t got = call_.CallAs<hv::StatusFn>(slot).value;
    log_.Slot(slot, got == 1, "%s: returned %ld, expected 1", after, static_cast<long>(got));
  }
  // Values with and without the top bit. An answer copied from the argument shows in the other
  // rows, even though 119 equals the expected answer.
  const uint32_t arguments[] = {0u, 7u, 119u, 0x80000000u, 0xFFFFFFFFu};
  for (size_t row = 0; row < std::size(arguments); ++row) {
    const int32_t fixed = call_.Call<hv::kFixedCode>(arguments[row]).value;
    log_.Slot(hv::kFixedCode, fixed == kFixedCodeValue, "row %zu, %s: returned %ld, expected %ld",
              row, after, static_cast<long>(fixed), static_cast<long>(kFixedCodeValue));
    const int32_t ignored = call_.Call<hv::kIgnoreOne>(arguments[row]).value;
    log_.Slot(hv::kIgnoreOne, ignored == 0, "row %zu, %s: returned %ld, expected 0", row, after,
              static_cast<long>(ignored));
  }
  const uint32_t version = call_.Call<hv::kGetInterfaceVersion>().value;
  log_.Slot(hv::kGetInterfaceVersion, version == hv::kInterfaceVersion,
            "%s: returned %08lx, expected %08lx", after, static_cast<unsigned long>(version),
            static_cast<unsigned long>(hv::kInterfaceVersion));
  // The export asks the object through the table.
  const uint32_t exported = CallVersionExport(driver_, log_);
  log_.Slot(hv::kGetInterfaceVersion, exported == hv::kInterfaceVersion,
            "%s: GetTTSInterfaceVersion returned %08lx, expected %08lx", after,
            static_cast<unsigned long>(exported),
            static_cast<unsigned long>(hv::kInterfaceVersion));
}

void Suite::CheckBlanks(const char* after) {
  const uint32_t arguments[] = {0u, 1u, 0x80000000u, 0xFFFFFFFFu};
  for (size_t row = 0; row < std::size(arguments); ++row) {
    const char* blank = call_.Call<hv::kBlankCommand>(arguments[row]).value;
    std::string text = "?";
    log_.Slot(hv::kBlankCommand, ReadText(blank, &text) && text.empty(),
              "row %zu, %s: returned %p holding %s, expected a valid empty text", row, after,
              static_cast<const void*>(blank), Shown(text).c_str());
    // Needs addresses learned earlier. The first CheckState has set sharedText_, but on the first
    // pass no builder has run and resultText_ is still null. The builders' buffer is therefore
    // really compared on the pass after LoadSettings.
    log_.Slot(hv::kBlankCommand, blank != resultText_ && blank != sharedText_,
              "row %zu, %s: returned one of the result buffers", row, after);
  }
  for (size_t row = 0; row < 2; ++row) {
    const char* blank = call_.Call<hv::kBlankText>().value;
    std::string text = "?";
    log_.Slot(hv::kBlankText, ReadText(blank, &text) && text.empty(),
              "row %zu, %s: returned %p holding %s, expected a valid empty text", row, after,
              static_cast<const void*>(blank), Shown(text).c_str());
    if (blankText_ == nullptr)
      blankText_ = blank;
    log_.Slot(hv::kBlankText, blank == blankText_ && blank != sharedText_ && blank != resultText_,
              "row %zu, %s: returned %p, expected the same constant text %p every time, apart "
              "from the result buffers",
              row, after, static_cast<const void*>(blank), static_cast<const void*>(blankText_));
  }
}

// Checks the text and then the buffer address of the four numeric builders. It runs first with all
// bounds 0 and later with 0 to 9 and 0 to 99, so the same rows yield different texts.
void Suite::CheckBuilders(const char* after) {
  struct BuilderRow {
    hv::Slot slot;
    uint32_t word;  // pushed as it is: for the 16-bit builders the upper half is not part of it
  };
  // Words with an upper half separate the widths. With the bounds set, 0x00010005 is 65541 to
  // SpeedCommand and is clipped to 9, while PitchCommand sees 0xABCD0032 as 0x32 and gives 50.
  // 0x8000 and 0x80000000 would fall to the lower bound if a builder compared signed numbers.
  const BuilderRow rows[] = {
      {hv::kSpeedCommand, 0},
      {hv::kSpeedCommand, 5},
      {hv::kSpeedCommand, 7},
      {hv::kSpeedCommand, 9},
      {hv::kSpeedCommand, 10},
      {hv::kSpeedCommand, 12},
      {hv::kSpeedCommand, 0x00010005u},
      {hv::kSpeedCommand, 0x7FFFFFFFu},
      {hv::kSpeedCommand, 0x80000000u},
      {hv::kSpeedCommand, 0xFFFFFFFFu},
      {hv::kVolumeCommand, 0},
      {hv::kVolumeCommand, 6},
      {hv::kVolumeCommand, 9},
      {hv::kVolumeCommand, 10},
      {hv::kVolumeCommand, 0x00010003u},
      {hv::kVolumeCommand, 0x80000000u},
      {hv::kVolumeCommand, 0xFFFFFFFFu},
      {hv::kPitchCommand, 0},
      {hv::kPitchCommand, 5},
      {hv::kPitchCommand, 50},
      {hv::kPitchCommand, 99},
      {hv::kPitchCommand, 100},
      {hv::kPitchCommand, 0x7FFFu},
      {hv::kPitchCommand, 0x8000u},
      {hv::kPitchCommand, 0xFFFFu},
      {hv::kPitchCommand, 0xABCD0032u},
      {hv::kPitchCommand, 0xFFFF0005u},
      {hv::kIndexCommand, 0},
      {hv::kIndexCommand, 7},
      {hv::kIndexCommand, 12},
      {hv::kIndexCommand, 99},
      {hv::kIndexCommand, 100},
      {hv::kIndexCommand, 123},
      {hv::kIndexCommand, 0xFFFFu},
      {hv::kIndexCommand, 0x00010007u},
      {hv::kIndexCommand, 0xFFFF0063u},
  };
  for (size_t row = 0; row < std::size(rows); ++row) {
    const BuilderRow& r = rows[row];
    std::string expected;
    const char* address = nullptr;
    switch (r.slot) {
      case hv::kSpeedCommand:
        expected = ParameterCommand(r.word, model_.Bound(hv::kGetMinSpeed),
                                    model_.Bound(hv::kGetMaxSpeed), false, 'S');
        address = call_.Call<hv::kSpeedCommand>(winkit::Word{r.word}).value;
        break;
      case hv::kVolumeCommand:
        expected = ParameterCommand(r.word, model_.Bound(hv::kGetMinVolume),
                                    model_.Bound(hv::kGetMaxVolume), false, 'V');
        address = call_.Call<hv::kVolumeCommand>(winkit::Word{r.word}).value;
        break;
      case hv::kPitchCommand:
        // Argument and bounds are cut to 16 bits alike. The number is padded to two digits, so 5
        // becomes "05P" after Ctrl-A once the bounds are set.
        expected = ParameterCommand(r.word & 0xFFFFu, model_.Bound(hv::kGetMinPitch) & 0xFFFFu,
                                    model_.Bound(hv::kGetMaxPitch) & 0xFFFFu, true, 'P');
        address = call_.Call<hv::kPitchCommand>(winkit::Word{r.word}).value;
        break;
      // Only IndexCommand arrives here. A further builder in the rows needs a case of its own, or
      // it would be checked as an index marker.
      default:
        expected = IndexMarker(r.word);
        address = call_.Call<hv::kIndexCommand>(winkit::Word{r.word}).value;
        break;
    }
    std::string text;
    const bool readable = ReadText(address, &text);
    log_.Slot(r.slot, readable && text == expected,
              "row %zu, %s: argument word %08lx gave %s, expected %s", row, after,
              static_cast<unsigned long>(r.word),
              readable ? Shown(text).c_str() : "an unreadable address", Shown(expected).c_str());
    SameResultBuffer(r.slot, address, after);
  }
}

// Asks four slots about the same name, and all must settle on the same voice. Before
// LoadInternalVoices no name matches, so every row takes the path of an unknown name.
void Suite::CheckLookups(const char* after) {
  for (size_t row = 0; row < std::size(kAskedNames); ++row) {
    const char* asked = kAskedNames[row];
    const int position = model_.voicesLoaded ? MatchVoice(asked) : -1;
    const VoiceRow* voice = position >= 0 ? &kVoices[position] : nullptr;

    const char* address = call_.Call<hv::kVoiceCommand>(asked).value;
    // An unknown name is expected to give an empty text and not a null pointer, and that text must
    // still lie in the builders' buffer.
    const std::string command = voice != nullptr ? VoiceSelection(position) : std::string();
    std::string text;
    const bool readable = ReadText(address, &text);
    log_.Slot(hv::kVoiceCommand, readable && text == command,
              "row %zu, %s: %s gave %s, expected %s", row, after, Shown(asked).c_str(),
              readable ? Shown(text).c_str() : "an unreadable address", Shown(command).c_str());
    SameResultBuffer(hv::kVoiceCommand, address, after);

    const int32_t speed = call_.Call<hv::kGetVoiceSpeed>(asked).value;
    const int32_t wantSpeed = voice != nullptr ? voice->speed : -1;
    log_.Slot(hv::kGetVoiceSpeed, speed == wantSpeed, "row %zu, %s: %s gave %ld, expected %ld", row,
              after, Shown(asked).c_str(), static_cast<long>(speed), static_cast<long>(wantSpeed));
    const int32_t volume = call_.Call<hv::kGetVoiceVolume>(asked).value;
    const int32_t wantVolume = voice != nullptr ? voice->volume : -1;
    log_.Slot(hv::kGetVoiceVolume, volume == wantVolume, "row %zu, %s: %s gave %ld, expected %ld",
              row, after, Shown(asked).c_str(), static_cast<long>(volume),
              static_cast<long>(wantVolume));
    const int16_t pitch = call_.Call<hv::kGetVoicePitch>(asked).value;
    const int16_t wantPitch = voice != nullptr ? voice->pitch : int16_t{-1};
    log_.Slot(hv::kGetVoicePitch, pitch == wantPitch, "row %zu, %s: %s gave AX %d, expected %d",
              row, after, Shown(asked).c_str(), pitch, wantPitch);
  }
}

void Suite::CheckDeviceOperations(const char* after) {
  // Remembered instead of reset, so the check works with or without a registered callback. The
  // whole method requires that no connection is open.
  const int callsBefore = g_callback.calls;
  const char* texts[] = {"Hello", "\x18stop", ""};
  for (size_t row = 0; row < std::size(texts); ++row) {
    const int32_t status = call_.Call<hv::kSpeak>(texts[row]).value;
    log_.Slot(hv::kSpeak, status == kStatusFailed,
              "row %zu, %s, no connection: %s returned %ld, expected %ld", row, after,
              Shown(texts[row]).c_str(), static_cast<long>(status),
              static_cast<long>(kStatusFailed));
  }
  for (const hv::Slot slot : {hv::kStop, hv::kPause, hv::kResume, hv::kPollIndex}) {
    const int32_t status = call_.CallAs<hv::StatusFn>(slot).value;
    log_.Slot(slot, status == kStatusFailed, "%s, no connection: returned %ld, expected %ld", after,
              static_cast<long>(status), static_cast<long>(kStatusFailed));
  }
  log_.Slot(hv::kPollIndex, g_callback.calls == callsBefore,
            "%s, no connection: the index callback was called", after);
}

// Follows one address through several calls, so the order of the calls is the test itself. Another
// getter or builder put in between would replace the text being watched.
void Suite::CheckSharedBuffers(const char* after) {
  // Builders: one buffer, each call replaces the text of the one before.
  const char* speed = call_.Call<hv::kSpeedCommand>(7u).value;
  // On a fresh driver the bounds turn 7 into 0 and the text is "0S" after Ctrl-A. Once SetRanges
  // has run it is "7S".
  const std::string speedText = ParameterCommand(7, model_.Bound(hv::kGetMinSpeed),
                                                 model_.Bound(hv::kGetMaxSpeed), false, 'S');
  std::string text;
  log_.Slot(hv::kSpeedCommand, ReadText(speed, &text) && text == speedText,
            "%s: SpeedCommand 7 gave %s, expected %s", after, Shown(text).c_str(),
            Shown(speedText).c_str());
  // Neither blank result touches the builders' buffer.
  call_.Call<hv::kBlankCommand>(5u);
  call_.Call<hv::kBlankText>();
  log_.Slot(hv::kBlankCommand, ReadText(speed, &text) && text == speedText,
            "%s: the speed command became %s after BlankCommand and BlankText", after,
            Shown(text).c_str());
  const char* pitch = call_.Call<hv::kPitchCommand>(uint16_t{50}).value;
  // Even with both bounds at 0 the pitch text "00P" differs from "0S", so a buffer that was not
  // rewritten cannot pass.
  const std::string pitchText = ParameterCommand(50, model_.Bound(hv::kGetMinPitch),
                                                 model_.Bound(hv::kGetMaxPitch), true, 'P');
  log_.Slot(hv::kPitchCommand, pitch == speed && ReadText(speed, &text) && text == pitchText,
            "%s: after PitchCommand 50 the speed command's address %p holds %s (returned %p), "
            "expected %s there",
            after, static_cast<const void*>(speed), Shown(text).c_str(),
            static_cast<const void*>(pitch), Shown(pitchText).c_str());
  log_.Slot(hv::kPitchCommand, speed != sharedText_,
            "%s: the builders and the name getters share a buffer", after);

  // Name getters: one buffer; BlankText and the builders leave it alone.
  const char* voice = call_.Call<hv::kGetVoiceName>().value;
  call_.Call<hv::kBlankText>();
  call_.Call<hv::kVolumeCommand>(3u);
  log_.Slot(hv::kBlankText, ReadText(voice, &text) && text == model_.voiceName,
            "%s: the voice name became %s after BlankText and VolumeCommand", after,
            Shown(text).c_str());
  const char* language = call_.Call<hv::kGetLanguage>().value;
  log_.Slot(hv::kGetLanguage,
            language == voice && ReadText(voice, &text) && text == model_.language,
            "%s: after GetLanguage the voice name's address %p holds %s (returned %p), expected "
            "%s there",
            after, static_cast<const void*>(voice), Shown(text).c_str(),
            static_cast<const void*>(language), Shown(model_.language).c_str());
  // The expected synthesizer name is empty, so after a load the shared buffer must go from the
  // language to an empty text.
  const char* synth = call_.Call<hv::kGetSynthName>().value;
  log_.Slot(hv::kGetSynthName, synth == voice && ReadText(voice, &text) && text == model_.synthName,
            "%s: after GetSynthName the voice name's address %p holds %s (returned %p), expected "
            "%s there",
            after, static_cast<const void*>(voice), Shown(text).c_str(),
            static_cast<const void*>(synth), Shown(model_.synthName).c_str());
}

// Ends with a null callback, so nothing is registered afterwards. Run registers one again when it
// needs it.
void Suite::CheckCallbacks() {
  const char* after = "with a callback";
  constexpr int32_t kData = 0x5EED1234;
  // The negative and extreme values show that the index passes through as a full signed 32-bit
  // number, and 0 shows that it is reported like any other.
  const int32_t values[] = {5, 77, 0, -5, INT32_MIN, INT32_MAX};
  for (const HostCallback& callback : kHostCallbacks) {
    Status(hv::kSetIndexCallback, call_.Call<hv::kSetIndexCallback>(callback.function, kData).value,
           0, "registering the callback");
    for (size_t row = 0; row < std::size(values); ++row) {
      // Reset for each value, so that a count of 1 speaks of this call alone.
      g_callback = {};
      const int32_t got = call_.Call<hv::kRaiseIndex>(values[row]).value;
      const int32_t want = CallbackAnswer(kData, values[row]);
      log_.Slot(hv::kRaiseIndex,
                g_callback.calls == 1 && g_callback.data == kData &&
                    g_callback.index == values[row] && got == want,
                "%s callback, row %zu: %ld gave %ld with %d callback calls (last %ld, %ld), "
                "expected %ld with one call (%ld, %ld)",
                callback.convention, row, static_cast<long>(values[row]), static_cast<long>(got),
                g_callback.calls, static_cast<long>(g_callback.data),
                static_cast<long>(g_callback.index), static_cast<long>(want),
                static_cast<long>(kData), static_cast<long>(values[row]));
    }
  }
  g_callback = {};
  // The __stdcall callback, the last one of the loop, is still registered here. The device
  // operations must fail without reaching it.
  CheckDeviceOperations(after);

  // A new value replaces the old one.
  constexpr int32_t kOtherData = -7;
  Status(hv::kSetIndexCallback,
         call_.Call<hv::kSetIndexCallback>(&RecordingCallback, kOtherData).value, 0,
         "registering the callback again");
  g_callback = {};
  // A driver that kept the old data value gives itself away: the answer must be -7 * 7 + 9 + 3 =
  // -37.
  const int32_t again = call_.Call<hv::kRaiseIndex>(9).value;
  log_.Slot(hv::kSetIndexCallback,
            g_callback.calls == 1 && g_callback.data == kOtherData && g_callback.index == 9 &&
                again == CallbackAnswer(kOtherData, 9),
            "the callback received %ld, %ld (%d calls), expected %ld, 9 once",
            static_cast<long>(g_callback.data), static_cast<long>(g_callback.index),
            g_callback.calls, static_cast<long>(kOtherData));

  // A null callback switches the reports off.
  Status(hv::kSetIndexCallback, call_.Call<hv::kSetIndexCallback>(nullptr, 42).value, 0,
         "registering no callback");
  g_callback = {};
  const int32_t none = call_.Call<hv::kRaiseIndex>(5).value;
  log_.Slot(hv::kRaiseIndex, none == 0 && g_callback.calls == 0,
            "with no callback: returned %ld after %d callback calls, expected 0 and none",
            static_cast<long>(none), g_callback.calls);
}

void Suite::LoadSettings(const std::string& path, bool present) {
  Status(hv::kLoadSettings, call_.Call<hv::kLoadSettings>(path.c_str()).value, 0,
         present ? "the settings file" : "a path that names no file");
  if (!present)
    return;
  // The model takes over the rows even when the status was wrong, so a failed load shows up at the
  // getters as well.
  for (const SettingRow& row : kSettings) {
    switch (row.target) {
      case Target::kNumber:
        model_.field[static_cast<size_t>(row.getter)] = StoredValue(row);
        break;
      case Target::kVoiceName:
        model_.voiceName = row.value;
        break;
      case Target::kLanguage:
        model_.language = row.value;
        break;
      // UseInternalVoices is in the file, but no getter reports it. The voice list must stay as it
      // was, so voicesLoaded is not touched.
      case Target::kUnreported:
        break;
    }
  }
}

void Suite::SetRanges() {
  Status(hv::kSetRanges, call_.Call<hv::kSetRanges>().value, 0, "SetRanges");
  // Changes only the nine listed fields. What a settings file put into the others is still
  // expected.
  for (const RangeRow& row : kRanges)
    model_.field[static_cast<size_t>(row.getter)] = row.value;
}

// The steps build on each other. The fresh checks must come before anything that changes the
// driver, and each later step is checked against all that came before, so a step moved elsewhere
// needs its expectations worked out again.
void Suite::Run() {
  g_callback = {};

  // Freshly loaded: every field 0 or empty, no voices, bounds 0.
  const char* after = "freshly loaded";
  // Comes first also because it records the name getters' buffer, which the checks of blanks and
  // shared buffers compare with.
  CheckState(after);
  CheckConstants(after);
  CheckBlanks(after);
  CheckBuilders(after);
  CheckLookups(after);
  CheckSharedBuffers(after);
  log_.Slot(hv::kRaiseIndex, call_.Call<hv::kRaiseIndex>(5).value == 0 && g_callback.calls == 0,
            "%s, no callback registered: did not return 0", after);
  CheckDeviceOperations(after);
  // Holds only where the driver finds no card library. The device checks further down rest on this
  // failure too.
  Status(hv::kOpen, call_.Call<hv::kOpen>(0u, 0u, 0u, 0u).value, 122,
         "freshly loaded, no card library");
  CheckNothingChanged(hv::kOpen, "after a failed Open on the fresh driver");
  LoadSettings(files_.missingPath, false);
  CheckNothingChanged(hv::kLoadSettings, "freshly loaded, after LoadSettings of a missing file");

  // SetRanges: bounds and increments; twice gives the same.
  SetRanges();
  after = "after SetRanges";
  log_.Slot(hv::kSetRanges, CheckState(after) == 0, "%s: the state is not as expected", after);
  CheckBuilders(after);
  SetRanges();
  log_.Slot(hv::kSetRanges, CheckState("after SetRanges twice") == 0,
            "a second SetRanges changed the state");

  // LoadInternalVoices: the eight voices, nothing else.
  Status(hv::kLoadInternalVoices, call_.Call<hv::kLoadInternalVoices>().value, 0,
         "LoadInternalVoices");
  // Set between the call and the check, so lists and lookups expect eight voices from here on.
  // Nothing in the run clears it, neither Close nor the destructor slot.
  model_.voicesLoaded = true;
  after = "after LoadInternalVoices";
  log_.Slot(hv::kLoadInternalVoices, CheckState(after) == 0, "%s: the state is not as expected",
            after);
  CheckLookups(after);

  // LoadSettings: every getter now reports its own key's value.
  LoadSettings(files_.path, true);
  after = "after LoadSettings";
  log_.Slot(hv::kLoadSettings, CheckState(after) == 0, "%s: the state is not as expected", after);
  CheckSharedBuffers(after);
  CheckBuilders(after);
  CheckLookups(after);
  CheckConstants(after);
  CheckBlanks(after);

  // SetRanges resets the three increments and nothing else; the file brings them back.
  SetRanges();
  // The volume, pitch and speed increments go from the file's 4472, 309 and 33078 back to 1, while
  // the bounds already had their values. Everything else must still be what the file gave.
  log_.Slot(hv::kSetRanges, CheckState("after LoadSettings, then SetRanges") == 0,
            "after LoadSettings: the state is not as expected");
  LoadSettings(files_.path, true);
  log_.Slot(hv::kLoadSettings, CheckState("after LoadSettings again") == 0,
            "again: the state is not as expected");
  LoadSettings(files_.missingPath, false);
  CheckNothingChanged(hv::kLoadSettings, "after LoadSettings of a missing file");

  // Texts: one longer than its field is cut to 127 characters, one of 127 is kept whole; the
  // other keys are absent from this file and keep their values.
  Status(hv::kLoadSettings, call_.Call<hv::kLoadSettings>(files_.longPath.c_str()).value, 0,
         "the file of long texts");
  // Updated by hand, because the suite's LoadSettings would put all rows of kSettings into the
  // model, and this file holds only two texts. The 200 letters are expected as their first 127.
  model_.voiceName = LongText(kLongVoiceNameLength, 'a').substr(0, kTextFieldCapacity - 1);
  model_.language = LongText(kLongLanguageLength, 'A');
  log_.Slot(hv::kLoadSettings, CheckState("after LoadSettings of long texts") == 0,
            "long texts: the state is not as expected");
  // Brings the usual texts back. The state is compared after the failed Open that follows.
  LoadSettings(files_.path, true);

  // Open without a card library fails and changes nothing.
  Status(hv::kOpen, call_.Call<hv::kOpen>(1u, 2u, 3u, 4u).value, 122, "no card library");
  CheckNothingChanged(hv::kOpen, "after a failed Open");
  Status(hv::kOpen, call_.Call<hv::kOpen>(0xFFFFFFFFu, 0x80000000u, 0u, 0xFFFFFFFFu).value, 122,
         "no card library, other arguments");
  after = "after a failed Open";
  CheckDeviceOperations(after);
  CheckNothingChanged(hv::kOpen, after);
  CheckBuilders(after);

  // The operations that ignore their arguments or keep a value nothing reads.
  call_.Call<hv::kIgnoreThree>(1u, 2u, 3u);
  call_.Call<hv::kIgnoreThree>(0xFFFFFFFFu, 0u, 0x80000000u);
  CheckNothingChanged(hv::kIgnoreThree, "after IgnoreThree");
  call_.Call<hv::kSetOptionA>(0);
  CheckConstants("after SetOptionA 0");
  CheckNothingChanged(hv::kSetOptionA, "after SetOptionA 0");
  call_.Call<hv::kSetOptionB>(0);
  CheckConstants("after SetOptionB 0");
  CheckNothingChanged(hv::kSetOptionB, "after SetOptionB 0");
  call_.Call<hv::kSetOptionA>(-1);
  call_.Call<hv::kSetOptionB>(12345);
  CheckConstants("after SetOptionA -1 and SetOptionB 12345");

  CheckCallbacks();
  CheckNothingChanged(hv::kSetIndexCallback, "after the callback checks");

  // Close: nothing to release; the voices stay.
  Status(hv::kClose, call_.Call<hv::kClose>().value, 0, "no connection");
  after = "after Close";
  CheckNothingChanged(hv::kClose, after);
  CheckLookups(after);
  Status(hv::kClose, call_.Call<hv::kClose>().value, 0, "a second Close");

  // The destructor slot closes, hands back the object and leaves it usable.
  for (const uint32_t flags : {1u, 0u}) {
    // In the usual convention the low flag asks such a slot to free the object's memory. Here the
    // same object must come back for 1 and for 0, and the checks below go on calling through it,
    // so it has to remain valid either way.
    void* self = call_.Call<hv::kDestructor>(flags).value;
    log_.Slot(hv::kDestructor, self == driver_.object,
              "flags %lu: returned %p, expected the object %p", static_cast<unsigned long>(flags),
              self, static_cast<void*>(driver_.object));
    after = flags == 1 ? "after the destructor slot" : "after the destructor slot again";
    CheckNothingChanged(hv::kDestructor, after);
    CheckConstants(after);
    CheckDeviceOperations(after);
    CheckBuilders(after);
    CheckLookups(after);
    CheckSharedBuffers(after);
  }
  Status(hv::kClose, call_.Call<hv::kClose>().value, 0, "after the destructor slot");
  // A load must still reach every field after two passes through the destructor slot, and the
  // voices are expected without being loaded again.
  LoadSettings(files_.path, true);
  log_.Slot(hv::kLoadSettings, CheckState("after the destructor slot, LoadSettings") == 0,
            "after the destructor slot: the state is not as expected");
  Status(hv::kSetIndexCallback, call_.Call<hv::kSetIndexCallback>(&RecordingCallback, 3).value, 0,
         "after the destructor slot");
  g_callback = {};
  // Data 3 and index 4 must give 28, the answer worked out in CallbackAnswer.
  const int32_t raised = call_.Call<hv::kRaiseIndex>(4).value;
  log_.Slot(hv::kRaiseIndex,
            raised == CallbackAnswer(3, 4) && g_callback.calls == 1 && g_callback.data == 3 &&
                g_callback.index == 4,
            "after the destructor slot: the callback was not reached as registered");
}

}  // namespace

namespace {

bool WriteText(const std::string& path, const std::string& text) {
  // Binary mode keeps the line ends as the caller gives them. Text mode would add a second \r
  // before each \n.
  FILE* file = std::fopen(path.c_str(), "wb");
  const bool written =
      file != nullptr && std::fwrite(text.data(), 1, text.size(), file) == text.size();
  // Closes the file whether or not the write succeeded. The result counts because buffered bytes
  // may be written only now, so a full disk can first show here.
  const bool closed = file != nullptr && std::fclose(file) == 0;
  if (!written || !closed) {
    std::printf("test error: cannot write %s\n", path.c_str());
    return false;
  }
  return true;
}

}  // namespace

bool WriteSettingsFiles(SettingsFiles* files) {
  char folder[MAX_PATH];
  char name[MAX_PATH];
  const DWORD length = GetTempPathA(sizeof folder, folder);
  // GetTempPathA returns the size it needs, not the length, when the buffer is too small, hence
  // the test against sizeof folder. GetTempFileNameA called with 0 picks an unused name and
  // creates the file.
  if (length == 0 || length >= sizeof folder || GetTempFileNameA(folder, "vzs", 0, name) == 0) {
    std::printf("test error: no temporary file (error %lu)\n",
                static_cast<unsigned long>(GetLastError()));
    return false;
  }
  // The paths are set before the later steps can fail, so RemoveSettingsFiles can be given them
  // even if one does.
  files->path = name;
  files->longPath = files->path + ".long";
  files->missingPath = files->path + ".absent";
  // A leftover file of that name would turn the missing-file checks into real loads. When there is
  // none the call fails, which does not matter.
  DeleteFileA(files->missingPath.c_str());

  // The file's values must tell the getters apart: distinct in all 32 bits and in the low 16, and
  // apart from what SetRanges writes.
  std::vector<uint32_t> seen;
  // The range values go in without being compared with each other, as 9, 0 and 1 repeat among
  // them. The 0 also keeps every setting apart from a field that was never written.
  for (const RangeRow& row : kRanges)
    seen.push_back(row.value);
  for (const SettingRow& row : kSettings) {
    if (row.target != Target::kNumber)
      continue;
    const uint32_t value = StoredValue(row);
    for (const uint32_t other : seen) {
      // The second test serves the getters that return 16 bits: 70001 and 4465 differ as 32-bit
      // numbers but share the low half 4465.
      if (other == value || (other & 0xFFFFu) == (value & 0xFFFFu)) {
        std::printf("test error: the settings value of %s is not distinct\n", row.key);
        return false;
      }
    }
    seen.push_back(value);
  }

  std::string text;
  const char* section = nullptr;
  for (const SettingRow& row : kSettings) {
    // Starts a section when its name differs from that of the row before, so the rows of one
    // section must stay together in kSettings for its header to appear once.
    if (section == nullptr || std::strcmp(section, row.section) != 0) {
      section = row.section;
      text += std::string("[") + section + "]\r\n";
    }
    text += std::string(row.key) + "=" + row.value + "\r\n";
  }
  const std::string longText = std::string("[DefaultValues]\r\nVoiceName=") +
                               LongText(kLongVoiceNameLength, 'a') +
                               "\r\nLanguage=" + LongText(kLongLanguageLength, 'A') + "\r\n";
  return WriteText(files->path, text) && WriteText(files->longPath, longText);
}

// Ignores the results, so it can also follow a WriteSettingsFiles that got only part of the way.
void RemoveSettingsFiles(const SettingsFiles& files) {
  DeleteFileA(files.path.c_str());
  DeleteFileA(files.longPath.c_str());
}

// The temporary Suite lasts until Run returns. Each call needs a fresh driver, as a second run on
// the same one would meet values that the new model does not expect.
void RunSlotSuite(const LoadedDriver& driver, const SettingsFiles& files, winkit::CheckLog& log) {
  Suite(driver, files, log).Run();
}

}  // namespace slottest
