// Fuzz target: the settings file. The fuzzer's bytes become the settings file that LoadSettings
// reads into the object's fields; the object is handed an OS-calls table whose profile read gives
// the file to the POSIX profile reader from memory (its in-memory entry, which answers as for a
// file with those bytes), so that no input touches the disk. Missing files and folders go through
// the system's own calls.
//
// Input: the first byte picks the driver's state before the read (bits 1-2) and how the rest is
// used (bit 0): as the file's bytes exactly, or as a recipe for a well-formed file whose every
// value is known (see BuildFile), so that the fields can be checked value by value.
//
// Properties, on any file:
// - LoadSettings returns 0; every text field of the object ends with a NUL within its capacity
//   (VoiceName and Language so hold at most 127 characters); UseInternalVoices is 0 or 1.
// - Only the seventeen settings fields change: every other byte of the object stays as it was.
// - A key whose name appears nowhere in the file (letter case aside, NUL bytes left out so that
//   UTF-16 text counts too), or whose section name appears nowhere, leaves its field as it was
//   (UseInternalVoices becomes 0).
// - In a file without a byte-order mark (ANSI text), a text field afterwards holds either its old
//   text or a piece of the file. A file with a UTF-8 or UTF-16 mark is decoded, and its texts come
//   back converted, so there they need only be NUL-terminated within their capacity.
// - Reading the same file again changes nothing.
// - Reading a file without any of the keys (an empty file, a missing file, a file in a missing
//   folder, a path that cannot name a file) afterwards keeps every field, and sets
//   UseInternalVoices to 0.
// On a well-formed file, in addition, every field holds exactly the value the file gives it.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "fake_card.h"
#include "fuzz_support.h"
#include "posix/profile_reader.h"
#include "settings/settings.h"

namespace vz::fuzz {
namespace {

enum class Width { k32, k16, kText, kFlag };

struct Key {
  const char* section;
  const char* name;
  Width width;
};

// The seventeen keys, in the order the driver reads them.
constexpr Key kKeys[] = {
    {"DefaultValues", "Volume", Width::k32},
    {"DefaultValues", "Speed", Width::k32},
    {"DefaultValues", "Pitch", Width::k32},
    {"DefaultValues", "Punctuation", Width::k16},
    {"DefaultValues", "UpperCasePitchIncrement", Width::k16},
    {"DefaultValues", "VoiceName", Width::kText},
    {"DefaultValues", "Language", Width::kText},
    {"General", "VolumeIncrease", Width::k16},
    {"General", "PitchIncrease", Width::k16},
    {"General", "SpeedIncrease", Width::k16},
    {"General", "MinWordsInClause", Width::k32},
    {"General", "MaxWordsInClause", Width::k32},
    {"General", "MaxIndexDiff", Width::k32},
    {"General", "WordsCapacity", Width::k16},
    {"General", "WordsForceSpeak", Width::k16},
    {"General", "WordsAverageLength", Width::k16},
    {"General", "UseInternalVoices", Width::kFlag},
};
constexpr size_t kKeyCount = std::size(kKeys);
constexpr size_t kTextCapacity = kNameCapacity;

// Where key k lives in the object, and how many bytes it spans.
struct Field {
  unsigned char* address;
  size_t size;
};

Field FieldOf(KorvuDriver& d, size_t k) {
  switch (k) {
    case 0:
      return {reinterpret_cast<unsigned char*>(&d.Volume), sizeof d.Volume};
    case 1:
      return {reinterpret_cast<unsigned char*>(&d.Speed), sizeof d.Speed};
    case 2:
      return {reinterpret_cast<unsigned char*>(&d.Pitch), sizeof d.Pitch};
    case 3:
      return {reinterpret_cast<unsigned char*>(&d.Punctuation), sizeof d.Punctuation};
    case 4:
      return {reinterpret_cast<unsigned char*>(&d.UpperCasePitchIncrement),
              sizeof d.UpperCasePitchIncrement};
    case 5:
      return {reinterpret_cast<unsigned char*>(d.VoiceName), sizeof d.VoiceName};
    case 6:
      return {reinterpret_cast<unsigned char*>(d.Language), sizeof d.Language};
    case 7:
      return {reinterpret_cast<unsigned char*>(&d.VolumeIncrease), sizeof d.VolumeIncrease};
    case 8:
      return {reinterpret_cast<unsigned char*>(&d.PitchIncrease), sizeof d.PitchIncrease};
    case 9:
      return {reinterpret_cast<unsigned char*>(&d.SpeedIncrease), sizeof d.SpeedIncrease};
    case 10:
      return {reinterpret_cast<unsigned char*>(&d.MinWordsInClause), sizeof d.MinWordsInClause};
    case 11:
      return {reinterpret_cast<unsigned char*>(&d.MaxWordsInClause), sizeof d.MaxWordsInClause};
    case 12:
      return {reinterpret_cast<unsigned char*>(&d.MaxIndexDiff), sizeof d.MaxIndexDiff};
    case 13:
      return {reinterpret_cast<unsigned char*>(&d.WordsCapacity), sizeof d.WordsCapacity};
    case 14:
      return {reinterpret_cast<unsigned char*>(&d.WordsForceSpeak), sizeof d.WordsForceSpeak};
    case 15:
      return {reinterpret_cast<unsigned char*>(&d.WordsAverageLength), sizeof d.WordsAverageLength};
    default:
      return {reinterpret_cast<unsigned char*>(&d.UseInternalVoices), sizeof d.UseInternalVoices};
  }
}

// A field's value as the host would see it: numbers in full, texts up to their NUL (held in the
// value itself, so that reading one allocates nothing).
struct Value {
  uint32_t number = 0;
  size_t length = 0;
  char text[kTextCapacity];  // the first length bytes hold the text; the rest is never read

  std::string_view Text() const { return {text, length}; }
  // The first kTextCapacity - 1 characters of t.
  void SetText(std::string_view t) {
    length = std::min(t.size(), kTextCapacity - 1);
    std::memcpy(text, t.data(), length);
  }
  bool operator==(const Value& other) const {
    return number == other.number && Text() == other.Text();
  }
};

Value Read(KorvuDriver& d, size_t k) {
  const Field f = FieldOf(d, k);
  Value v;
  switch (kKeys[k].width) {
    case Width::kText:
      v.SetText({reinterpret_cast<const char*>(f.address),
                 strnlen(reinterpret_cast<const char*>(f.address), f.size)});
      break;
    case Width::k16: {
      uint16_t n;
      std::memcpy(&n, f.address, sizeof n);
      v.number = n;
      break;
    }
    case Width::k32:
    case Width::kFlag: {
      uint32_t n;
      std::memcpy(&n, f.address, sizeof n);
      v.number = n;
      break;
    }
  }
  return v;
}

std::string Describe(size_t k, const Value& v) {
  std::string out = kKeys[k].name;
  out += kKeys[k].width == Width::kText ? " = " + Quoted(std::string(v.Text()))
                                        : " = " + std::to_string(v.number);
  return out;
}

struct Snapshot {
  unsigned char bytes[FreshDriver::size()];
  Value values[kKeyCount];
};

// Fills s with the object as it is now. The snapshots are kept from input to input, so that taking
// one allocates nothing (the object is large).
void Take(FreshDriver& driver, Snapshot& s) {
  std::memcpy(s.bytes, driver.bytes(), FreshDriver::size());
  for (size_t k = 0; k < kKeyCount; ++k)
    s.values[k] = Read(*driver, k);
}

// The states the read starts from: as loaded; as a successful Open leaves it (opened over the fake
// card, which is then forgotten); and one whose texts carry marker bytes behind their NUL and whose
// numbers have every byte set.
void Prepare(KorvuDriver& d, unsigned state) {
  switch (state) {
    case 0:
      return;
    case 1: {
      testing::FakeCard card(d);
      FUZZ_CHECK(card.Open() == 0, "Open over the fake card failed");
      return;
    }
    default:
      for (size_t k = 0; k < kKeyCount; ++k) {
        const Field f = FieldOf(d, k);
        std::memset(f.address, 0xA5, f.size);
      }
      std::memset(d.VoiceName, 0xCC, sizeof d.VoiceName);
      std::memset(d.Language, 0xCC, sizeof d.Language);
      std::strcpy(d.VoiceName, "MIKE");
      std::strcpy(d.Language, "Deutsch");
      d.UseInternalVoices = 1;
      return;
  }
}

// --- The well-formed files -------------------------------------------------------------------

// A value character: printable ASCII but quotes, or a byte above 0x7F. Blanks go only inside.
char ValueChar(uint8_t b) {
  if (b >= 0x80)
    return static_cast<char>(b);
  char c = static_cast<char>(0x21 + b % (0x7F - 0x21));
  if (c == '"' || c == '\'')
    c = '_';
  return c;
}

struct Built {
  std::string file;
  bool present[kKeyCount] = {};
  Value given[kKeyCount];  // what each present key says
};

// The recipe, one step per byte until the input ends:
//   low 3 bits 0..1: a [DefaultValues] / [General] header, each only once (else nothing)
//              2:    a header of another section: [Other], [Defaults], [], [general2]
//              3:    a line that is no key of the driver, or an empty line
//              4..7: a key line: the next byte picks the key; each key at most once in its own
//                    section, and anywhere in other sections; then the value (a decimal number
//                    from four bytes, or a text of 0..300 characters)
//   bit 3: lines end with CR LF instead of LF
// The file is built in b, which the caller keeps from input to input so that its text need not be
// allocated anew.
void BuildFile(Input& in, Built& b) {
  b.file.clear();
  std::fill(std::begin(b.present), std::end(b.present), false);
  enum { kNone, kDefaults, kGeneral, kOther } section = kNone;
  bool seenDefaults = false, seenGeneral = false;
  static const char* const kOtherHeaders[] = {"[Other]", "[Defaults]", "[]", "[general2]"};
  // Lines that name no key of the driver, whatever section they stand in.
  static const char* const kOtherLines[] = {"",           "Speedy=3",          "Volume2=4",
                                            "Voice=MIKE", "; VoiceName=RANDY", "=5",
                                            "Pitched=7",  "VoiceNames=ROBERT"};
  while (!in.empty()) {
    const uint8_t step = in.Byte();
    const char* eol = (step & 8) ? "\r\n" : "\n";
    switch (step & 7) {
      case 0:
        if (!seenDefaults) {
          b.file.append("[DefaultValues]").append(eol);
          seenDefaults = true;
          section = kDefaults;
        }
        break;
      case 1:
        if (!seenGeneral) {
          b.file.append("[General]").append(eol);
          seenGeneral = true;
          section = kGeneral;
        }
        break;
      case 2:
        b.file.append(kOtherHeaders[(step >> 4) % std::size(kOtherHeaders)]).append(eol);
        section = kOther;
        break;
      case 3:
        b.file.append(kOtherLines[(step >> 4) % std::size(kOtherLines)]).append(eol);
        break;
      default: {
        const size_t k = in.Byte() % kKeyCount;
        const bool own = (section == kDefaults && kKeys[k].section[0] == 'D') ||
                         (section == kGeneral && kKeys[k].section[0] == 'G');
        if (own && b.present[k])
          break;  // each key once in its own section
        b.file.append(kKeys[k].name).append("=");
        const size_t at = b.file.size();  // where the value begins
        Value v;
        if (kKeys[k].width == Width::kText) {
          const size_t length = in.Byte() + (in.Byte() & 0x3F);  // 0..318
          for (size_t i = 0; i < length; ++i)
            b.file.push_back(ValueChar(in.Byte()));
          // Blanks only inside: a space in place of every inner '~'.
          for (size_t i = at + 1; i + 1 < b.file.size(); ++i) {
            if (b.file[i] == '~')
              b.file[i] = ' ';
          }
          v.SetText(std::string_view(b.file).substr(at));
        } else {
          v.number = in.U32();
          char digits[16];
          const int n = std::snprintf(digits, sizeof digits, "%u", static_cast<unsigned>(v.number));
          b.file.append(digits, static_cast<size_t>(n));
        }
        b.file.append(eol);
        if (own) {
          b.present[k] = true;
          b.given[k] = v;
        }
        break;
      }
    }
  }
}

// What a well-formed file must leave in field k, given the value before.
Value Expected(const Built& b, size_t k, const Value& before) {
  if (kKeys[k].width == Width::kFlag) {
    Value v;
    v.number = b.present[k] && b.given[k].number == 1 ? 1 : 0;
    return v;
  }
  if (!b.present[k])
    return before;
  Value v = b.given[k];
  if (kKeys[k].width == Width::k16)
    v.number &= 0xFFFF;
  return v;
}

// --- The file, in memory and on disk ----------------------------------------------------------

// The bytes the reader is handed: the file of the input being run.
const std::string* g_file = nullptr;

void ReadFromMemory(const char* /*path*/, platform::ProfileRead* reads, uint32_t count) {
  posix::ReadProfileBytes(reinterpret_cast<const uint8_t*>(g_file->data()), g_file->size(), reads,
                          count);
}

// The system's calls, but for the profile read, which answers from the bytes in memory.
const platform::OsCalls kMemoryCalls = [] {
  platform::OsCalls calls = platform::kSystemCalls;
  calls.ReadProfile = &ReadFromMemory;
  return calls;
}();

// Reads the file's bytes into the object's fields through LoadSettings itself, the object handed
// the table whose profile read answers from memory.
void LoadFile(FreshDriver& driver, const std::string& file) {
  g_file = &file;
  driver->Os = &kMemoryCalls;
  const int32_t status = driver->LoadSettings("settings.ini");
  driver->Os = &platform::kSystemCalls;
  g_file = nullptr;
  FUZZ_CHECK(status == 0, "LoadSettings of the file did not return 0");
}

std::string g_folder;  // a folder of this process's own, for names of files that do not exist

void RemoveFolder() {
  std::remove(g_folder.c_str());
}

const std::string& Folder() {
  if (g_folder.empty()) {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern =
        std::string(tmp != nullptr && tmp[0] != '\0' ? tmp : "/tmp") + "/vz-fuzz-settings-XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    FUZZ_CHECK(mkdtemp(name.data()) != nullptr, "cannot make a folder from %s", pattern.c_str());
    g_folder = name.data();
    std::atexit(RemoveFolder);
  }
  return g_folder;
}

// --- The properties ----------------------------------------------------------------------------

// Whether the file begins with a UTF-8 or UTF-16 byte-order mark.
bool HasByteOrderMark(const std::string& file) {
  return file.rfind("\xEF\xBB\xBF", 0) == 0 || file.rfind("\xFF\xFE", 0) == 0 ||
         file.rfind("\xFE\xFF", 0) == 0;
}

char FoldCase(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
}

// The file without its NUL bytes, letter case folded, into out: every name that any decoding of
// it holds is in there, in order, in lower case.
void FoldLetters(const std::string& file, std::string& out) {
  out.clear();
  for (const char c : file) {
    if (c != '\0')
      out.push_back(FoldCase(c));
  }
}

std::string Folded(const char* name) {
  std::string folded(name);
  for (char& c : folded)
    c = FoldCase(c);
  return folded;
}

// Which keys have their name and their section's name both in the folded letters. A section's name
// is looked for once for all its keys.
struct Mentions {
  bool of[kKeyCount];
};

Mentions Mentioned(const std::string& letters) {
  struct Names {
    std::string key[kKeyCount];
    std::string section[kKeyCount];
  };
  static const Names names = [] {
    Names n;
    for (size_t i = 0; i < kKeyCount; ++i) {
      n.key[i] = Folded(kKeys[i].name);
      n.section[i] = Folded(kKeys[i].section);
    }
    return n;
  }();
  Mentions m;
  bool sectionFound = false;
  for (size_t k = 0; k < kKeyCount; ++k) {
    if (k == 0 || names.section[k] != names.section[k - 1])
      sectionFound = letters.find(names.section[k]) != std::string::npos;
    m.of[k] = sectionFound && letters.find(names.key[k]) != std::string::npos;
  }
  return m;
}

// Whether the field holds a NUL within its capacity. A plain loop: the fields mostly begin with
// their NUL, and this runs some two hundred times an input, where a call of memchr costs more.
bool HasNul(const char* field, size_t capacity) {
  for (size_t i = 0; i < capacity; ++i) {
    if (field[i] == '\0')
      return true;
  }
  return false;
}

void CheckTexts(KorvuDriver& d, const char* when) {
  FUZZ_CHECK(HasNul(d.VoiceName, sizeof d.VoiceName), "%s: VoiceName has no NUL", when);
  FUZZ_CHECK(HasNul(d.Language, sizeof d.Language), "%s: Language has no NUL", when);
  FUZZ_CHECK(
      std::strlen(d.VoiceName) <= kTextCapacity - 1 && std::strlen(d.Language) <= kTextCapacity - 1,
      "%s: a text over 127 characters", when);
  FUZZ_CHECK(HasNul(d.SynthName, sizeof d.SynthName), "%s: SynthName has no NUL", when);
  FUZZ_CHECK(HasNul(d.ModulePath, sizeof d.ModulePath), "%s: ModulePath has no NUL", when);
  FUZZ_CHECK(HasNul(d.ResultText, sizeof d.ResultText), "%s: ResultText has no NUL", when);
  FUZZ_CHECK(HasNul(d.ExtraText, sizeof d.ExtraText), "%s: ExtraText has no NUL", when);
  FUZZ_CHECK(HasNul(SharedText, sizeof SharedText), "%s: SharedText has no NUL", when);
  for (size_t i = 0; i < kVoiceSlots; ++i) {
    const VoiceEntry& slot = d.Voices[i];
    FUZZ_CHECK(HasNul(slot.Name, sizeof slot.Name) &&
                   HasNul(slot.SynthName, sizeof slot.SynthName) &&
                   HasNul(slot.Command, sizeof slot.Command),
               "%s: a text of slot %zu has no NUL", when, i);
  }
  for (size_t i = 0; i < kLanguageRows; ++i)
    FUZZ_CHECK(HasNul(d.Languages[i], kNameCapacity), "%s: Languages[%zu] has no NUL", when, i);
  FUZZ_CHECK(d.UseInternalVoices == 0 || d.UseInternalVoices == 1, "%s: UseInternalVoices is %d",
             when, static_cast<int>(d.UseInternalVoices));
}

// Every byte outside the seventeen fields is as it was. The gaps between the fields are compared
// whole: a loop over every byte would cost the fuzzer most of its time.
void CheckOnlySettingsChanged(FreshDriver& driver, const Snapshot& before, const char* when) {
  struct Range {
    size_t at;
    size_t size;
  };
  struct Ranges {
    Range of[kKeyCount];
  };
  // Where the fields lie in the object, in order: the same in every object, so found once.
  static const Ranges ranges = [&driver] {
    Ranges r;
    for (size_t k = 0; k < kKeyCount; ++k) {
      const Field f = FieldOf(*driver, k);
      r.of[k] = {static_cast<size_t>(f.address - driver.bytes()), f.size};
    }
    std::sort(std::begin(r.of), std::end(r.of),
              [](const Range& a, const Range& b) { return a.at < b.at; });
    return r;
  }();
  const Range* fields = ranges.of;
  size_t from = 0;
  for (size_t k = 0; k <= kKeyCount; ++k) {
    const size_t to = k < kKeyCount ? fields[k].at : FreshDriver::size();
    if (to > from && std::memcmp(driver.bytes() + from, before.bytes + from, to - from) != 0) {
      size_t i = from;
      while (driver.bytes()[i] == before.bytes[i])
        ++i;
      FUZZ_CHECK(false,
                 "%s: byte %zu of the object changed (0x%02X -> 0x%02X), outside the settings",
                 when, i, before.bytes[i], driver.bytes()[i]);
    }
    if (k < kKeyCount)
      from = std::max(from, fields[k].at + fields[k].size);
  }
}

void CheckKeptAll(FreshDriver& driver, const Snapshot& before, const char* when) {
  for (size_t k = 0; k + 1 < kKeyCount; ++k) {
    const Value now = Read(*driver, k);
    FUZZ_CHECK(now == before.values[k], "%s: %s, was %s", when, Describe(k, now).c_str(),
               Describe(k, before.values[k]).c_str());
  }
  FUZZ_CHECK(driver->UseInternalVoices == 0, "%s: UseInternalVoices is %d, not 0", when,
             static_cast<int>(driver->UseInternalVoices));
}

}  // namespace
}  // namespace vz::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vz::fuzz;
  Input in(data, size);
  const uint8_t mode = in.Byte();
  const bool wellFormed = (mode & 1) != 0;

  static Built built;
  if (wellFormed) {
    BuildFile(in, built);
  } else {
    const size_t rest = in.remaining();
    built.file.assign(reinterpret_cast<const char*>(data) + (size - rest), rest);
  }
  FreshDriver driver;
  Prepare(*driver, (mode >> 1) & 3);
  static Snapshot before;
  static Snapshot first;
  Take(driver, before);

  LoadFile(driver, built.file);
  CheckTexts(*driver, "after the file");
  CheckOnlySettingsChanged(driver, before, "after the file");

  Take(driver, first);
  static std::string letters;
  FoldLetters(built.file, letters);
  const bool marked = HasByteOrderMark(built.file);
  const Mentions mentions = Mentioned(letters);
  for (size_t k = 0; k < kKeyCount; ++k) {
    const Value& was = before.values[k];
    const Value& now = first.values[k];
    const bool mentioned = mentions.of[k];
    if (!mentioned) {
      Value expected = was;
      if (kKeys[k].width == Width::kFlag)
        expected.number = 0;
      FUZZ_CHECK(now == expected, "%s not in the file, yet %s, was %s", kKeys[k].name,
                 Describe(k, now).c_str(), Describe(k, was).c_str());
    }
    if (kKeys[k].width == Width::kText && !marked) {
      FUZZ_CHECK(now == was || built.file.find(now.Text()) != std::string::npos,
                 "%s is neither its old text nor a piece of the file", Describe(k, now).c_str());
    }
    if (wellFormed) {
      const Value expected = Expected(built, k, was);
      FUZZ_CHECK(now == expected, "well-formed file: %s, expected %s (was %s)",
                 Describe(k, now).c_str(), Describe(k, expected).c_str(), Describe(k, was).c_str());
    }
  }

  // The same file once more: nothing changes.
  LoadFile(driver, built.file);
  for (size_t k = 0; k < kKeyCount; ++k) {
    const Value again = Read(*driver, k);
    FUZZ_CHECK(again == first.values[k], "reading the file again: %s, first time %s",
               Describe(k, again).c_str(), Describe(k, first.values[k]).c_str());
  }
  CheckOnlySettingsChanged(driver, before, "reading again");

  // Files that hold none of the keys keep every field: an empty one, and through LoadSettings a
  // missing file, a file in a missing folder and an empty path.
  LoadFile(driver, std::string());
  CheckKeptAll(driver, first, "then an empty file");
  CheckTexts(*driver, "then an empty file");
  CheckOnlySettingsChanged(driver, before, "then an empty file");
  static const std::string missing = Folder() + "/missing.ini";
  static const std::string missingFolder = Folder() + "/no-such-folder/settings.ini";
  static const std::string whens[] = {"then \"" + missing + "\"", "then \"" + missingFolder + "\"",
                                      "then \"\""};
  const char* const others[] = {missing.c_str(), missingFolder.c_str(), ""};
  for (size_t i = 0; i < std::size(others); ++i) {
    FUZZ_CHECK(driver->LoadSettings(others[i]) == 0, "LoadSettings did not return 0");
    CheckKeptAll(driver, first, whens[i].c_str());
    CheckTexts(*driver, whens[i].c_str());
    CheckOnlySettingsChanged(driver, before, whens[i].c_str());
  }
  return 0;
}
