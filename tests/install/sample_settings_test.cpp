// The sample settings file that ships with the driver (packaging/vazaver.ini), checked against the
// driver itself:
//   - it holds every key of the driver's key table in that key's section, each exactly once, and
//     nothing else; a comment block above each key names the key, the getter that reports it (or
//     that none does), its width and its value after Open, and that value is the one in the file;
//   - loaded into the staged driver (with the simulated card) after a successful Open, it changes
//     no getter's value; loaded before any Open, every getter it names reports the file's value;
//   - a copy with one key's value changed, loaded after Open, changes exactly the getter the
//     comment names, by the width the comment states.
// The README's list of the keys is held to the key table too.
// The driver is loaded as a host loads it and called by slot position; of the driver's own
// sources only the key table's section and key names are used.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <map>
#include <optional>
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

// What a key's comment says: "<Key>: reported by <Getter>. <width>. <value> after Open." or
// "<Key>: no getter reports it. ..."
struct Claim {
  std::string getter;  // empty: no getter reports it
  std::optional<Width> width;
  std::string after_open;
};

std::optional<Claim> ReadClaim(const SampleKey& key) {
  if (key.comment.empty()) {
    return std::nullopt;
  }
  const std::string& first = key.comment.front();
  const std::string head = key.name + ": ";
  if (first.rfind(head, 0) != 0) {
    return std::nullopt;
  }
  Claim claim;
  std::string rest = first.substr(head.size());
  const std::string reported = "reported by ";
  if (rest.rfind(reported, 0) == 0) {
    const std::size_t end = rest.find('.');
    claim.getter = rest.substr(reported.size(), end - reported.size());
  } else if (rest.rfind("no getter reports it.", 0) != 0) {
    return std::nullopt;
  }
  if (rest.find("16-bit") != std::string::npos) {
    claim.width = Width::k16;
  } else if (rest.find("32-bit") != std::string::npos) {
    claim.width = Width::k32;
  } else if (rest.find("Text of at most 127 characters") != std::string::npos) {
    claim.width = Width::kText;
  }
  const std::string after = " after Open.";
  const std::size_t at = rest.rfind(after);
  if (at == std::string::npos || at + after.size() != rest.size()) {
    return std::nullopt;
  }
  const std::size_t start = rest.rfind(". ", at);
  claim.after_open = rest.substr(start == std::string::npos ? 0 : start + 2,
                                 at - (start == std::string::npos ? 0 : start + 2));
  return claim;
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

class SampleSettings : public ::testing::Test {
 protected:
  void SetUp() override {
    sample_ = ReadSample(VZ_SAMPLE_INI);
    ASSERT_FALSE(sample_.keys.empty()) << "cannot read " << VZ_SAMPLE_INI;
  }
  Sample sample_;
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
}

// The README's list of keys: each key of the table once, in the table's order, with its
// section.
TEST(ReadmeSettingsKeys, ListEveryKeyOfTheTableInOrder) {
  std::ifstream readme(VZ_README, std::ios::binary);
  ASSERT_TRUE(readme) << "cannot read " << VZ_README;
  std::string line;
  bool inside = false;
  std::vector<std::string> listed;
  while (std::getline(readme, line)) {
    if (line == "### The settings file's keys") {
      inside = true;
    } else if (inside && line.rfind("#", 0) == 0) {
      break;
    } else if (inside && line.rfind("- `", 0) == 0) {
      const std::size_t name_end = line.find('`', 3);
      const std::size_t section_at = line.find(" in `[", name_end);
      const std::size_t section_end = line.find("]`", section_at);
      ASSERT_NE(section_end, std::string::npos) << line;
      listed.push_back(line.substr(section_at + 6, section_end - section_at - 6) + "/" +
                       line.substr(3, name_end - 3));
    }
  }
  std::vector<std::string> table;
  for (const auto& row : vz::settings::kKeys) {
    table.push_back(std::string(row.section) + "/" + row.name);
  }
  EXPECT_EQ(listed, table);
}

TEST_F(SampleSettings, EveryKeyHasACommentThatMatchesItsValue) {
  for (const SampleKey& key : sample_.keys) {
    const std::optional<Claim> claim = ReadClaim(key);
    ASSERT_TRUE(claim) << "line " << key.line << ": " << key.name
                       << " lacks a comment line above it of the form \"; " << key.name
                       << ": reported by GetX. <width>. <value> after Open.\"";
    EXPECT_TRUE(claim->width) << "line " << key.line << ": the comment gives no width";
    EXPECT_EQ(claim->after_open, key.value)
        << "line " << key.line << ": the comment's value after Open is not the file's";
    if (!claim->getter.empty()) {
      EXPECT_NE(FindGetter(claim->getter), nullptr)
          << "line " << key.line << ": no getter " << claim->getter;
    }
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
    const std::optional<Claim> claim = ReadClaim(key);
    ASSERT_TRUE(claim) << key.name;
    if (!claim->getter.empty()) {
      expected[claim->getter] = key.value;
    }
  }
  EXPECT_EQ(driver.All(), expected);
}

// One key at a time changed to a value that tells the widths apart: a 32-bit key keeps all of
// 65,536 + n, a 16-bit one only n, and a text is a new text. Only the named getter may change.
TEST_F(SampleSettings, EachKeyChangesExactlyTheGetterItsCommentNames) {
  StagedDriver driver;
  ASSERT_TRUE(driver.loaded()) << dlerror();
  ASSERT_EQ(driver.Open(), 0);
  const Answers opened = driver.All();
  int n = 0;
  for (const SampleKey& key : sample_.keys) {
    ++n;
    const std::optional<Claim> claim = ReadClaim(key);
    ASSERT_TRUE(claim && claim->width) << key.name;
    const bool text = *claim->width == Width::kText;
    const uint32_t number = 65536u + 100u + static_cast<uint32_t>(n);
    const std::string value = text ? "Changed text " + std::to_string(n) : std::to_string(number);
    const std::string path = WriteCopy(sample_, key.line, key.name + "=" + value, key.name);
    ASSERT_EQ(driver.LoadSettings(path), 0);
    Answers expected = opened;
    if (const Getter* getter = FindGetter(claim->getter)) {
      if (text) {
        expected[getter->name] = value;
      } else {
        const bool narrow = *claim->width == Width::k16 || getter->width == Width::k16;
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
