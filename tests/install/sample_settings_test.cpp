// The sample settings file that ships with the driver (packaging/vazaver.ini) and the README's
// developer list of its keys, checked against the driver itself:
//   - the README lists every key of the driver's key table once, in the table's order, with its
//     section, the width the table reads it with, its value after Open and the getter that
//     reports it (or that none does);
//   - the sample holds every key of the table in that key's section, each exactly once, in the
//     table's order, and nothing else; each key's value is its value after Open, and a comment
//     for the listener, beginning with the key's name, sits above it; the comments leave getters
//     and widths to the README and are plain short lines;
//   - loaded into the staged driver (with the simulated card) after a successful Open, the sample
//     changes no getter's value; loaded before any Open, every getter the README names reports
//     the sample's value;
//   - a copy with one key's value changed, loaded after Open, changes exactly the getter the
//     README names, by the width the README states.
// The driver is loaded as a host loads it and called by slot position; of the driver's own
// sources only the key table (sections, names and how each key is read) is used.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <map>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "hostview/host_slots.h"
#include "settings/settings_keys.h"

namespace {

namespace hv = hostview;

// Every getter of the table whose value a settings file could change, or that must stay as it is.
enum class Width { k16, k32, kText };
struct Getter {
  const char* name;
  hv::Slot slot;
  Width width;
};
constexpr Getter kGetters[] = {
    {"GetSpeed", hv::kGetSpeed, Width::k32},
    {"GetVolume", hv::kGetVolume, Width::k32},
    {"GetPitch", hv::kGetPitch, Width::k16},
    {"GetPunctuation", hv::kGetPunctuation, Width::k16},
    {"GetUpperCasePitchIncrement", hv::kGetUpperCasePitchIncrement, Width::k16},
    {"GetVoiceName", hv::kGetVoiceName, Width::kText},
    {"GetLanguage", hv::kGetLanguage, Width::kText},
    {"GetMaxSpeed", hv::kGetMaxSpeed, Width::k32},
    {"GetMinSpeed", hv::kGetMinSpeed, Width::k32},
    {"GetMaxPitch", hv::kGetMaxPitch, Width::k16},
    {"GetMinPitch", hv::kGetMinPitch, Width::k16},
    {"GetMaxVolume", hv::kGetMaxVolume, Width::k32},
    {"GetMinVolume", hv::kGetMinVolume, Width::k32},
    {"GetSpeedIncrease", hv::kGetSpeedIncrease, Width::k32},
    {"GetPitchIncrease", hv::kGetPitchIncrease, Width::k16},
    {"GetVolumeIncrease", hv::kGetVolumeIncrease, Width::k32},
    {"GetMinWordsInClause", hv::kGetMinWordsInClause, Width::k32},
    {"GetMaxWordsInClause", hv::kGetMaxWordsInClause, Width::k32},
    {"GetMaxIndexDiff", hv::kGetMaxIndexDiff, Width::k32},
    {"GetWordsForceSpeak", hv::kGetWordsForceSpeak, Width::k16},
    {"GetZeroWord", hv::kGetZeroWord, Width::k16},
    {"GetWordsAverageLength", hv::kGetWordsAverageLength, Width::k16},
    {"GetSynthName", hv::kGetSynthName, Width::kText},
    {"GetWordsCapacity", hv::kGetWordsCapacity, Width::k16},
    {"GetInterfaceVersion", hv::kGetInterfaceVersion, Width::k32},
};

const Getter* FindGetter(const std::string& name) {
  for (const Getter& getter : kGetters) {
    if (name == getter.name) {
      return &getter;
    }
  }
  return nullptr;
}

// One key of the sample file, with the comment lines directly above it.
struct SampleKey {
  std::string section;
  std::string name;
  std::string value;
  std::vector<std::string> comment;  // without the leading "; "
  int line;                          // of the key, from 1
};

struct Sample {
  std::vector<std::string> sections;  // in order, as written
  std::vector<SampleKey> keys;
  std::vector<std::string> lines;  // the whole file
};

Sample ReadSample(const std::string& path) {
  Sample sample;
  std::ifstream file(path, std::ios::binary);
  std::string line;
  std::vector<std::string> comment;
  std::string section;
  int number = 0;
  while (std::getline(file, line)) {
    ++number;
    if (!line.empty() && line.back() == '\r') {
      line.pop_back();
    }
    sample.lines.push_back(line);
    if (line.rfind(";", 0) == 0) {
      comment.push_back(line.size() > 2 ? line.substr(2) : "");
      continue;
    }
    if (line.empty()) {
      comment.clear();
      continue;
    }
    if (line.front() == '[' && line.back() == ']') {
      section = line.substr(1, line.size() - 2);
      sample.sections.push_back(section);
      comment.clear();
      continue;
    }
    const std::size_t equals = line.find('=');
    SampleKey key;
    key.section = section;
    key.name = line.substr(0, equals);
    key.value = equals == std::string::npos ? std::string() : line.substr(equals + 1);
    key.comment = comment;
    key.line = number;
    sample.keys.push_back(key);
    comment.clear();
  }
  return sample;
}

// One key as the README's developer list gives it, in an entry that may run on over indented
// lines: "- `<Key>` in `[<Section>]`: <width>, <value> after Open, reported by `<Getter>`..." or
// "..., <value> after Open; ... no getter reports it ...".
struct ListedKey {
  std::string section;
  std::string name;
  std::optional<vz::settings::KeyKind> kind;  // from the width
  std::string after_open;
  std::string getter;          // empty: no getter reports it
  bool states_getter = false;  // names a getter, or says that none reports it
  std::string entry;           // the whole entry, on one line
};

std::optional<vz::settings::KeyKind> KindOfWidth(const std::string& width) {
  using vz::settings::KeyKind;
  if (width == "32-bit") {
    return KeyKind::kNumber32;
  }
  if (width == "16-bit") {
    return KeyKind::kNumber16;
  }
  if (width == "text of up to 127 characters") {
    return KeyKind::kText;
  }
  if (width == "a flag") {
    return KeyKind::kFlag;
  }
  return std::nullopt;
}

ListedKey ReadEntry(const std::string& entry) {
  ListedKey key;
  key.entry = entry;
  const std::size_t name_end = entry.find('`', 3);
  const std::size_t section_at = entry.find(" in `[", name_end);
  const std::size_t section_end = entry.find("]`: ", section_at);
  if (name_end == std::string::npos || section_at == std::string::npos ||
      section_end == std::string::npos) {
    return key;
  }
  key.name = entry.substr(3, name_end - 3);
  key.section = entry.substr(section_at + 6, section_end - section_at - 6);
  const std::string rest = entry.substr(section_end + 4);
  const std::size_t width_end = rest.find(", ");
  if (width_end == std::string::npos) {
    return key;
  }
  key.kind = KindOfWidth(rest.substr(0, width_end));
  const std::size_t after = rest.find(" after Open", width_end);
  if (after != std::string::npos) {
    key.after_open = rest.substr(width_end + 2, after - width_end - 2);
  }
  const std::string reported = "reported by `";
  if (const std::size_t at = rest.find(reported); at != std::string::npos) {
    const std::size_t getter_end = rest.find('`', at + reported.size());
    if (getter_end != std::string::npos) {
      key.getter = rest.substr(at + reported.size(), getter_end - at - reported.size());
      key.states_getter = !key.getter.empty();
    }
  } else {
    key.states_getter = rest.find("no getter reports it") != std::string::npos;
  }
  return key;
}

// The entries of the README's part "The settings file's keys", in order.
std::vector<ListedKey> ReadReadmeKeys(const std::string& path) {
  std::ifstream readme(path, std::ios::binary);
  std::string line;
  bool inside = false;
  std::vector<std::string> entries;
  while (std::getline(readme, line)) {
    if (!line.empty() && line.back() == '\r') {
      line.pop_back();
    }
    if (line == "### The settings file's keys") {
      inside = true;
    } else if (inside && line.rfind("#", 0) == 0) {
      break;
    } else if (inside && line.rfind("- `", 0) == 0) {
      entries.push_back(line);
    } else if (inside && !entries.empty() && line.rfind("  ", 0) == 0 &&
               entries.back().back() != '.') {
      entries.back() += " " + line.substr(line.find_first_not_of(' '));
    }
  }
  std::vector<ListedKey> keys;
  for (const std::string& entry : entries) {
    keys.push_back(ReadEntry(entry));
  }
  return keys;
}

// Every getter's answer, as text.
using Answers = std::map<std::string, std::string>;

class StagedDriver {
 public:
  StagedDriver() {
    handle_ = dlopen(VZ_SAMPLE_STAGE "/vazaver.so", RTLD_NOW | RTLD_LOCAL);
    if (handle_ == nullptr) {
      return;
    }
    auto* get = reinterpret_cast<hv::GetTTSInterfaceFn>(dlsym(handle_, "GetTTSInterface"));
    if (get != nullptr) {
      get(&object_);
    }
  }
  ~StagedDriver() {
    if (handle_ != nullptr) {
      dlclose(handle_);
    }
  }
  StagedDriver(const StagedDriver&) = delete;
  StagedDriver& operator=(const StagedDriver&) = delete;

  bool loaded() const { return object_ != nullptr; }
  int32_t Open() { return hv::Call<hv::kOpen>(object_, 0u, 0u, 0u, 0u); }
  int32_t Close() { return hv::Call<hv::kClose>(object_); }
  int32_t LoadSettings(const std::string& path) {
    return hv::Call<hv::kLoadSettings>(object_, path.c_str());
  }
  std::string Answer(const Getter& getter) {
    switch (getter.width) {
      case Width::k16:
        return std::to_string(hv::Call<hv::U16Fn>(object_, getter.slot));
      case Width::k32:
        return std::to_string(hv::Call<hv::U32Fn>(object_, getter.slot));
      case Width::kText:
        return hv::Call<hv::TextFn>(object_, getter.slot);
    }
    return {};
  }
  Answers All() {
    Answers answers;
    for (const Getter& getter : kGetters) {
      answers[getter.name] = Answer(getter);
    }
    return answers;
  }

 private:
  void* handle_ = nullptr;
  hv::Object* object_ = nullptr;
};

std::string WriteCopy(const Sample& sample, int line, const std::string& replacement,
                      const std::string& name) {
  const std::string path = std::string(VZ_SAMPLE_WORK) + "/" + name + ".ini";
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  for (std::size_t i = 0; i < sample.lines.size(); ++i) {
    out << (static_cast<int>(i) + 1 == line ? replacement : sample.lines[i]) << "\r\n";
  }
  return path;
}

// The sample, and the README's list of the keys by section and name.
class SampleSettings : public ::testing::Test {
 protected:
  void SetUp() override {
    sample_ = ReadSample(VZ_SAMPLE_INI);
    ASSERT_FALSE(sample_.keys.empty()) << "cannot read " << VZ_SAMPLE_INI;
    for (const ListedKey& key : ReadReadmeKeys(VZ_README)) {
      listed_[{key.section, key.name}] = key;
    }
    ASSERT_FALSE(listed_.empty()) << "no list of keys in " << VZ_README;
  }
  // The README's entry for a key of the sample, or null.
  const ListedKey* Listed(const SampleKey& key) const {
    const auto found = listed_.find({key.section, key.name});
    return found == listed_.end() ? nullptr : &found->second;
  }
  Sample sample_;
  std::map<std::pair<std::string, std::string>, ListedKey> listed_;
};

TEST_F(SampleSettings, HoldsEveryKeyOfTheTableInItsSectionOnceAndNothingElse) {
  std::map<std::pair<std::string, std::string>, int> table;
  std::vector<std::string> table_sections;
  for (const auto& row : vz::settings::kKeys) {
    ++table[{row.section, row.name}];
    if (std::find(table_sections.begin(), table_sections.end(), row.section) ==
        table_sections.end()) {
      table_sections.push_back(row.section);
    }
  }
  std::map<std::pair<std::string, std::string>, int> file;
  for (const SampleKey& key : sample_.keys) {
    EXPECT_EQ(table.count({key.section, key.name}), 1u)
        << "line " << key.line << ": [" << key.section << "] " << key.name
        << " is not a key the driver reads";
    ++file[{key.section, key.name}];
  }
  for (const auto& [key, count] : table) {
    EXPECT_EQ(file[key], 1) << "[" << key.first << "] " << key.second << " appears " << file[key]
                            << " times";
  }
  EXPECT_EQ(sample_.sections, table_sections) << "each section once, in the table's order";
  std::vector<std::string> table_order;
  for (const auto& row : vz::settings::kKeys) {
    table_order.push_back(std::string(row.section) + "/" + row.name);
  }
  std::vector<std::string> file_order;
  for (const SampleKey& key : sample_.keys) {
    file_order.push_back(key.section + "/" + key.name);
  }
  EXPECT_EQ(file_order, table_order) << "the keys in the table's order";
}

// The README's list of keys: each key of the table once, in the table's order, with its
// section.
TEST(ReadmeSettingsKeys, ListEveryKeyOfTheTableInOrder) {
  const std::vector<ListedKey> keys = ReadReadmeKeys(VZ_README);
  ASSERT_FALSE(keys.empty()) << "no list of keys in " << VZ_README;
  std::vector<std::string> listed;
  for (const ListedKey& key : keys) {
    ASSERT_FALSE(key.name.empty()) << "an entry without a key and its section: " << key.entry;
    listed.push_back(key.section + "/" + key.name);
  }
  std::vector<std::string> table;
  for (const auto& row : vz::settings::kKeys) {
    table.push_back(std::string(row.section) + "/" + row.name);
  }
  EXPECT_EQ(listed, table);
}

// Each entry gives the width the table reads the key with, a value after Open, and a getter of
// the table or that none reports the key: the sample's tests below take all three from here.
TEST(ReadmeSettingsKeys, GiveEachKeysWidthValueAfterOpenAndGetter) {
  const std::vector<ListedKey> keys = ReadReadmeKeys(VZ_README);
  ASSERT_EQ(keys.size(), vz::settings::kKeyCount);
  for (std::size_t i = 0; i < keys.size(); ++i) {
    const ListedKey& key = keys[i];
    const auto& row = vz::settings::kKeys[i];
    EXPECT_TRUE(key.kind) << "no width of the four forms: " << key.entry;
    if (key.kind) {
      EXPECT_EQ(*key.kind, row.kind) << "not the width the table reads it with: " << key.entry;
    }
    EXPECT_FALSE(key.after_open.empty()) << "no value after Open: " << key.entry;
    EXPECT_TRUE(key.states_getter) << "names no getter, nor that none reports it: " << key.entry;
    if (!key.getter.empty()) {
      EXPECT_NE(FindGetter(key.getter), nullptr) << "no getter " << key.getter << ": " << key.entry;
    }
  }
}

// Above each key, a comment for the listener that begins with the key's name; the key's value is
// the one the README gives after Open.
TEST_F(SampleSettings, EveryKeyHasACommentAboveItAndItsValueAfterOpen) {
  for (const SampleKey& key : sample_.keys) {
    ASSERT_FALSE(key.comment.empty())
        << "line " << key.line << ": " << key.name << " has no comment line directly above it";
    const std::string head = key.name + ": ";
    EXPECT_TRUE(key.comment.front().rfind(head, 0) == 0 && key.comment.front().size() > head.size())
        << "line " << key.line << ": the comment above " << key.name << " does not begin \"; "
        << head << "<what it does>\"";
    const ListedKey* listed = Listed(key);
    ASSERT_NE(listed, nullptr) << "line " << key.line << ": " << key.name
                               << " is not in the README's list of keys";
    EXPECT_EQ(key.value, listed->after_open)
        << "line " << key.line << ": " << key.name << " is not at its value after Open";
  }
}

// Getters and widths are the developer's: the README gives them, the sample does not.
TEST_F(SampleSettings, LeavesGettersAndWidthsToTheReadme) {
  const std::regex developer(R"(\bGet[A-Z]|\b(8|16|32|64)-bit\b|\bslot\b)");
  for (std::size_t i = 0; i < sample_.lines.size(); ++i) {
    EXPECT_FALSE(std::regex_search(sample_.lines[i], developer))
        << "line " << i + 1 << " names a getter, a slot or a width: " << sample_.lines[i];
  }
}

// Notes a screen reader reads well: plain ASCII, short lines, no tabs, no tables.
TEST_F(SampleSettings, IsPlainShortLines) {
  for (std::size_t i = 0; i < sample_.lines.size(); ++i) {
    const std::string& line = sample_.lines[i];
    EXPECT_LE(line.size(), 72u) << "line " << i + 1 << " is long: " << line;
    EXPECT_TRUE(std::all_of(line.begin(), line.end(), [](char c) { return c >= ' ' && c <= '~'; }))
        << "line " << i + 1 << " holds a character other than printable ASCII: " << line;
    EXPECT_EQ(line.find('|'), std::string::npos) << "line " << i + 1 << " looks like a table";
  }
}

TEST_F(SampleSettings, LoadedAfterOpenItChangesNoGetter) {
  StagedDriver driver;
  ASSERT_TRUE(driver.loaded()) << dlerror();
  ASSERT_EQ(driver.Open(), 0) << "Open with the simulated card beside the driver";
  const Answers opened = driver.All();
  EXPECT_EQ(driver.LoadSettings(VZ_SAMPLE_INI), 0);
  EXPECT_EQ(driver.All(), opened);
  EXPECT_EQ(driver.Close(), 0);
}

TEST_F(SampleSettings, LoadedBeforeOpenEveryNamedGetterReportsTheFilesValue) {
  StagedDriver driver;
  ASSERT_TRUE(driver.loaded()) << dlerror();
  const Answers fresh = driver.All();
  EXPECT_EQ(driver.LoadSettings(VZ_SAMPLE_INI), 0);
  Answers expected = fresh;
  for (const SampleKey& key : sample_.keys) {
    const ListedKey* listed = Listed(key);
    ASSERT_NE(listed, nullptr) << key.name;
    if (!listed->getter.empty()) {
      ASSERT_NE(FindGetter(listed->getter), nullptr) << key.name << ": " << listed->getter;
      expected[listed->getter] = key.value;
    }
  }
  EXPECT_EQ(driver.All(), expected);
}

// One key at a time changed to a value that tells the widths apart: a 32-bit key keeps all of
// 65,536 + n, a 16-bit one only n, and a text is a new text. Only the getter the README names may
// change, by the width it states.
TEST_F(SampleSettings, EachKeyChangesExactlyTheGetterTheReadmeNames) {
  StagedDriver driver;
  ASSERT_TRUE(driver.loaded()) << dlerror();
  ASSERT_EQ(driver.Open(), 0);
  const Answers opened = driver.All();
  int n = 0;
  for (const SampleKey& key : sample_.keys) {
    ++n;
    const ListedKey* listed = Listed(key);
    ASSERT_TRUE(listed && listed->kind) << key.name;
    const bool text = *listed->kind == vz::settings::KeyKind::kText;
    const uint32_t number = 65536u + 100u + static_cast<uint32_t>(n);
    const std::string value = text ? "Changed text " + std::to_string(n) : std::to_string(number);
    const std::string path = WriteCopy(sample_, key.line, key.name + "=" + value, key.name);
    ASSERT_EQ(driver.LoadSettings(path), 0);
    Answers expected = opened;
    if (!listed->getter.empty()) {
      const Getter* getter = FindGetter(listed->getter);
      ASSERT_NE(getter, nullptr) << key.name << ": " << listed->getter;
      if (text) {
        expected[getter->name] = value;
      } else {
        const bool narrow =
            *listed->kind == vz::settings::KeyKind::kNumber16 || getter->width == Width::k16;
        expected[getter->name] = std::to_string(narrow ? number & 0xFFFFu : number);
      }
    }
    EXPECT_EQ(driver.All(), expected) << "line " << key.line << ": " << key.name << "=" << value;
    // Back to the sample's values for the next key.
    ASSERT_EQ(driver.LoadSettings(VZ_SAMPLE_INI), 0);
    ASSERT_EQ(driver.All(), opened);
  }
  EXPECT_EQ(driver.Close(), 0);
}

}  // namespace
