// LoadSettings: the seventeen keys onto their fields in their widths, absent keys keeping their
// field, the flag set only by an exact 1, texts cut to 127 characters, and nothing else touched.
// The fixtures are INI files written by each test into a folder of its own. A path that cannot name
// a file makes every key absent without a read, and the keys are read in one call of the reader.
#include "settings/settings.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "fake_card.h"
#include "fresh_driver.h"
#include "platform/os_calls.h"
#include "temp_folder.h"

namespace vz {
namespace {

using namespace std::string_literals;

// One settings field, shown as text so that numbers and texts sit in one table.
struct Field {
  const char* section;
  const char* key;
  std::string (*shown)(const KorvuDriver&);
  enum Kind { kWide, kNarrow, kText, kFlag } kind;
};

template <typename T>
std::string Number(T value) {
  return std::to_string(value);
}

// The keys and fields, stated here on their own (not taken from the driver's key table).
const Field kFields[] = {
    {"DefaultValues", "Volume", [](const KorvuDriver& d) { return Number(d.Volume); },
     Field::kWide},
    {"DefaultValues", "Speed", [](const KorvuDriver& d) { return Number(d.Speed); }, Field::kWide},
    {"DefaultValues", "Pitch", [](const KorvuDriver& d) { return Number(d.Pitch); }, Field::kWide},
    {"DefaultValues", "Punctuation", [](const KorvuDriver& d) { return Number(d.Punctuation); },
     Field::kNarrow},
    {"DefaultValues", "UpperCasePitchIncrement",
     [](const KorvuDriver& d) { return Number(d.UpperCasePitchIncrement); }, Field::kNarrow},
    {"DefaultValues", "VoiceName", [](const KorvuDriver& d) { return std::string(d.VoiceName); },
     Field::kText},
    {"DefaultValues", "Language", [](const KorvuDriver& d) { return std::string(d.Language); },
     Field::kText},
    {"General", "VolumeIncrease", [](const KorvuDriver& d) { return Number(d.VolumeIncrease); },
     Field::kNarrow},
    {"General", "PitchIncrease", [](const KorvuDriver& d) { return Number(d.PitchIncrease); },
     Field::kNarrow},
    {"General", "SpeedIncrease", [](const KorvuDriver& d) { return Number(d.SpeedIncrease); },
     Field::kNarrow},
    {"General", "MinWordsInClause", [](const KorvuDriver& d) { return Number(d.MinWordsInClause); },
     Field::kWide},
    {"General", "MaxWordsInClause", [](const KorvuDriver& d) { return Number(d.MaxWordsInClause); },
     Field::kWide},
    {"General", "MaxIndexDiff", [](const KorvuDriver& d) { return Number(d.MaxIndexDiff); },
     Field::kWide},
    {"General", "WordsCapacity", [](const KorvuDriver& d) { return Number(d.WordsCapacity); },
     Field::kNarrow},
    {"General", "WordsForceSpeak", [](const KorvuDriver& d) { return Number(d.WordsForceSpeak); },
     Field::kNarrow},
    {"General", "WordsAverageLength",
     [](const KorvuDriver& d) { return Number(d.WordsAverageLength); }, Field::kNarrow},
    {"General", "UseInternalVoices",
     [](const KorvuDriver& d) { return Number(d.UseInternalVoices); }, Field::kFlag},
};
constexpr size_t kFieldCount = std::size(kFields);
constexpr size_t kFlagIndex = kFieldCount - 1;

using Values = std::vector<std::string>;  // by field, in the order of kFields

Values Snapshot(const KorvuDriver& d) {
  Values values;
  for (const Field& field : kFields) {
    values.push_back(field.shown(d));
  }
  return values;
}

// The object as a successful Open leaves it: opened over the fake card, which is then forgotten,
// so that the settings are read with the system's own calls.
void Open(KorvuDriver& d) {
  testing::FakeCard card(d);
  ASSERT_EQ(card.Open(), 0);
}

// States LoadSettings may run in.
enum class State { kFresh, kOpened };
constexpr State kStates[] = {State::kFresh, State::kOpened};

const char* Name(State state) {
  return state == State::kFresh ? "fresh" : "opened";
}

void Prepare(KorvuDriver& d, State state) {
  if (state == State::kOpened) {
    Open(d);
  }
}

// A file's lines, section by section, each key with the given value.
std::string FileOf(const std::vector<std::pair<size_t, std::string>>& entries,
                   const std::string& lineEnd = "\n") {
  std::string text;
  std::string section;
  for (const auto& [index, value] : entries) {
    if (section != kFields[index].section) {
      section = kFields[index].section;
      text += "[" + section + "]" + lineEnd;
    }
    text += kFields[index].key + "="s + value + lineEnd;
  }
  return text;
}

// Every field a value of its own, numbers 101 to 116 and two texts, the flag set.
Values DistinctValues() {
  Values values;
  for (size_t i = 0; i < kFieldCount; ++i) {
    switch (kFields[i].kind) {
      case Field::kText:
        values.push_back("Text of " + std::string(kFields[i].key));
        break;
      case Field::kFlag:
        values.push_back("1");
        break;
      default:
        values.push_back(std::to_string(101 + i));
    }
  }
  return values;
}

// The distinct values written with the sections in reverse and the keys of each reversed, so that
// nothing depends on the file following the reading order.
std::string DistinctFile(const std::string& lineEnd = "\n") {
  const Values values = DistinctValues();
  std::vector<std::pair<size_t, std::string>> entries;
  for (size_t i = kFieldCount; i-- > 0;) {
    entries.emplace_back(i, values[i]);
  }
  return FileOf(entries, lineEnd);
}

std::string Letters(size_t length) {
  std::string text;
  for (size_t i = 0; i < length; ++i) {
    text += static_cast<char>('a' + i % 26);
  }
  return text;
}

void ExpectValues(const KorvuDriver& d, const Values& expected, const std::string& where) {
  const Values actual = Snapshot(d);
  for (size_t i = 0; i < kFieldCount; ++i) {
    EXPECT_EQ(actual[i], expected[i]) << where << ": field " << kFields[i].key;
  }
}

class SettingsTest : public TempFolderTest {};

TEST_F(SettingsTest, EveryKeyFillsItsOwnField) {
  const std::string files[] = {DistinctFile("\n"), DistinctFile("\r\n")};
  for (size_t f = 0; f < std::size(files); ++f) {
    const std::string path = Write("distinct.ini", files[f]);
    for (State state : kStates) {
      testing::FreshDriver driver;
      Prepare(*driver, state);
      EXPECT_EQ(driver->LoadSettings(path.c_str()), 0);
      ExpectValues(*driver, DistinctValues(), "file " + std::to_string(f) + " " + Name(state));
      // The getters report what was stored.
      EXPECT_EQ(driver->GetVolume(), 101u);
      EXPECT_EQ(driver->GetPitch(), 103u);
      EXPECT_EQ(driver->GetWordsAverageLength(), 116u);
      EXPECT_STREQ(driver->GetVoiceName(), "Text of VoiceName");
      EXPECT_STREQ(driver->GetLanguage(), "Text of Language");
    }
  }
}

TEST_F(SettingsTest, AbsentFileOrKeysKeepEveryFieldAndClearTheFlag) {
  ASSERT_TRUE(std::filesystem::create_directory(PathOf("folder.ini")));
  // Each key under the other section, and under names near the right ones.
  std::string swapped;
  for (const Field& field : kFields) {
    const bool defaults = std::strcmp(field.section, "DefaultValues") == 0;
    swapped += std::string("[") + (defaults ? "General" : "DefaultValues") + "]\n" + field.key +
               "=77\n[" + field.section + "s]\n" + field.key + "=78\n[ " + field.section + "x]\n" +
               field.key + "=79\n";
  }
  std::string nearKeys = "[DefaultValues]\n[General]\n";
  for (const Field& field : kFields) {
    nearKeys += "[" + std::string(field.section) + "]\n" + field.key + "s=1\n;" + field.key +
                "=2\n" + field.key + "\n";
  }
  const std::string paths[] = {
      PathOf("missing.ini"),
      PathOf("folder.ini"),
      PathOf("no-such-folder/settings.ini"),
      Write("empty.ini", ""),
      Write("other.ini", "[Other]\nVolume=3\nUseInternalVoices=1\n"),
      Write("before.ini", "Volume=3\nUseInternalVoices=1\n[DefaultValues]\n"),
      Write("swapped.ini", swapped),
      Write("near.ini", nearKeys),
  };
  for (size_t i = 0; i < std::size(paths); ++i) {
    for (State state : kStates) {
      testing::FreshDriver driver;
      Prepare(*driver, state);
      Values expected = Snapshot(*driver);
      expected[kFlagIndex] = "0";
      EXPECT_EQ(driver->LoadSettings(paths[i].c_str()), 0) << paths[i];
      ExpectValues(*driver, expected, "path " + std::to_string(i) + " " + Name(state));
    }
  }
}

TEST_F(SettingsTest, FreshDriverWithoutKeysStaysZeroAndEmpty) {
  const std::string path = Write("none.ini", "[DefaultValues]\n[General]\n");
  testing::FreshDriver driver;
  driver->UseInternalVoices = 1;
  EXPECT_EQ(driver->LoadSettings(path.c_str()), 0);
  const Values expected = {"0", "0", "0", "0", "0", "",  "",  "0", "0",
                           "0", "0", "0", "0", "0", "0", "0", "0"};
  ExpectValues(*driver, expected, "fresh");
}

TEST_F(SettingsTest, OneSectionAloneLeavesTheOtherSectionsFields) {
  const Values distinct = DistinctValues();
  for (const char* only : {"DefaultValues", "General"}) {
    std::vector<std::pair<size_t, std::string>> entries;
    for (size_t i = 0; i < kFieldCount; ++i) {
      if (std::strcmp(kFields[i].section, only) == 0) {
        entries.emplace_back(i, distinct[i]);
      }
    }
    const std::string path = Write("only.ini", FileOf(entries));
    for (State state : kStates) {
      testing::FreshDriver driver;
      Prepare(*driver, state);
      Values expected = Snapshot(*driver);
      for (size_t i = 0; i < kFieldCount; ++i) {
        if (std::strcmp(kFields[i].section, only) == 0) {
          expected[i] = distinct[i];
        }
      }
      expected[kFlagIndex] = std::strcmp(only, "General") == 0 ? "1" : "0";
      EXPECT_EQ(driver->LoadSettings(path.c_str()), 0);
      ExpectValues(*driver, expected, std::string("only ") + only + " " + Name(state));
    }
  }
}

// An integer value as every integer field (the flag aside) reads it.
struct IntegerRow {
  std::string value;
  std::optional<uint32_t> expected;  // none: the field keeps its value
};

TEST_F(SettingsTest, IntegerValuesAreStoredInTheFieldsWidth) {
  const std::vector<IntegerRow> rows = {
      {"7", 7},
      {" 7 \t", 7},
      {"+5", 5},
      {"-1", 4294967295u},
      {"-5", 4294967291u},
      {"12abc", 12},
      {"abc", 0},
      {"1.5", 1},
      {"0x10", 16},
      {"0X10", 0},
      {"0xBEEF", 0xBEEF},
      {"0o17", 15},
      {"0O17", 0},
      {"0b101", 5},
      {"017", 17},
      {"65535", 65535},
      {"65536", 65536},
      {"70000", 70000},
      {"0x12345", 0x12345},
      {"4294967295", 4294967295u},
      {"4294967296", 0},
      {"99999999999", 1215752191u},
      {"\"12\"", 12},
      {"'12'", 12},
      {"\"12", 0},
      {"", std::nullopt},
      {"   ", std::nullopt},
      {"\"\"", std::nullopt},
  };
  for (size_t r = 0; r < rows.size(); ++r) {
    std::vector<std::pair<size_t, std::string>> entries;
    for (size_t i = 0; i < kFieldCount; ++i) {
      if (kFields[i].kind == Field::kWide || kFields[i].kind == Field::kNarrow) {
        entries.emplace_back(i, rows[r].value);
      }
    }
    const std::string path = Write("integers.ini", FileOf(entries));
    testing::FreshDriver driver;
    Open(*driver);
    Values expected = Snapshot(*driver);
    for (size_t i = 0; i < kFieldCount; ++i) {
      if (!rows[r].expected.has_value()) {
        continue;
      }
      const uint32_t value = *rows[r].expected;
      if (kFields[i].kind == Field::kWide) {
        expected[i] = std::to_string(value);
      } else if (kFields[i].kind == Field::kNarrow) {
        expected[i] = std::to_string(value & 0xFFFFu);  // the low 16 bits
      }
    }
    expected[kFlagIndex] = "0";
    EXPECT_EQ(driver->LoadSettings(path.c_str()), 0);
    ExpectValues(*driver, expected, "row " + std::to_string(r) + " '" + rows[r].value + "'");
  }
}

TEST_F(SettingsTest, PitchIsStoredWholeAndReportedInSixteenBits) {
  const std::string path =
      Write("pitch.ini", "[DefaultValues]\nPitch=0x12345\n[General]\nWordsCapacity=0x12345\n");
  testing::FreshDriver driver;
  Open(*driver);
  driver->LoadSettings(path.c_str());
  EXPECT_EQ(driver->Pitch, 0x12345u);
  EXPECT_EQ(driver->GetPitch(), 0x2345u);
  EXPECT_EQ(driver->WordsCapacity, 0x2345u);
  EXPECT_EQ(driver->GetWordsCapacity(), 0x2345u);
}

struct FlagRow {
  std::optional<std::string> value;  // none: no such key in the file
  int32_t expected;
};

TEST_F(SettingsTest, FlagIsSetOnlyByAnExactOne) {
  const std::vector<FlagRow> rows = {
      {"1", 1},           {"01", 1},    {"+1", 1},  {"0x1", 1},        {"0b1", 1},
      {"1abc", 1},        {"\"1\"", 1}, {" 1 ", 1}, {"4294967297", 1},  // wraps to 1
      {"-4294967295", 1}, {"2", 0},     {"0", 0},   {"-1", 0},         {"11", 0},
      {"0X1", 0},         {"yes", 0},   {"", 0},    {std::nullopt, 0},
  };
  for (size_t r = 0; r < rows.size(); ++r) {
    const std::string file = rows[r].value.has_value()
                                 ? "[General]\nUseInternalVoices=" + *rows[r].value + "\n"
                                 : "[General]\nVolumeIncrease=3\n";
    const std::string path = Write("flag.ini", file);
    for (int32_t before : {0, 1}) {
      testing::FreshDriver driver;
      driver->UseInternalVoices = before;
      EXPECT_EQ(driver->LoadSettings(path.c_str()), 0);
      EXPECT_EQ(driver->UseInternalVoices, rows[r].expected)
          << "row " << r << " '" << rows[r].value.value_or("(absent)") << "' before " << before;
    }
  }
}

struct TextRow {
  std::string value;
  std::string expected;
};

TEST_F(SettingsTest, TextsAreTrimmedUnquotedAndCutTo127Characters) {
  const std::vector<TextRow> rows = {
      {"Anna", "Anna"},
      {"  Anna Lee \t", "Anna Lee"},
      {"\"Anna\"", "Anna"},
      {"\" Anna \"", " Anna "},
      {"'x'", "x"},
      {"\"abc", "\"abc"},
      {"a=b;c", "a=b;c"},
      {"", ""},  // an empty value is a value: the text becomes empty
      {Letters(126), Letters(126)},
      {Letters(127), Letters(127)},
      {Letters(128), Letters(127)},
      {Letters(200), Letters(127)},
      {"\"" + Letters(125) + "\"", Letters(125)},
      {"\"" + Letters(126) + "\"", Letters(126)},
      // The content and the closing quote exactly fill the 128 bytes: the last letter goes too.
      {"\"" + Letters(127) + "\"", Letters(126)},
      {"\"" + Letters(200) + "\"", Letters(127)},
  };
  for (size_t r = 0; r < rows.size(); ++r) {
    const std::string path = Write("texts.ini", "[DefaultValues]\nVoiceName=" + rows[r].value +
                                                    "\nLanguage=" + rows[r].value + "\n");
    testing::FreshDriver driver;
    Open(*driver);
    // Stale bytes past the old text must not show through.
    std::memset(driver->VoiceName, 'Z', sizeof driver->VoiceName - 1);
    std::memset(driver->Language, 'Z', sizeof driver->Language - 1);
    EXPECT_EQ(driver->LoadSettings(path.c_str()), 0);
    const std::string where =
        "row " + std::to_string(r) + " (" + std::to_string(rows[r].value.size()) + " characters)";
    ASSERT_NE(std::memchr(driver->VoiceName, '\0', sizeof driver->VoiceName), nullptr) << where;
    ASSERT_NE(std::memchr(driver->Language, '\0', sizeof driver->Language), nullptr) << where;
    EXPECT_EQ(std::string(driver->VoiceName), rows[r].expected) << where;
    EXPECT_EQ(std::string(driver->Language), rows[r].expected) << where;
  }
}

TEST_F(SettingsTest, AbsentTextKeepsTheFieldsTextByteForByte) {
  // Whatever the field holds, blanks and quotes at its ends included, an absent key leaves it.
  ASSERT_TRUE(std::filesystem::create_directory(PathOf("folder.ini")));
  const std::string paths[] = {Write("none.ini", "[DefaultValues]\nVoiceName\n"),
                               PathOf("missing.ini"), PathOf("folder.ini")};
  const std::string texts[] = {"Paul", "  Paul", "Paul  ", "'Paul'",    "\"Paul\"",
                               "\"Pa", " ",      "",       Letters(127)};
  for (size_t p = 0; p < std::size(paths); ++p) {
    for (size_t t = 0; t < std::size(texts); ++t) {
      testing::FreshDriver driver;
      std::strcpy(driver->VoiceName, texts[t].c_str());
      std::strcpy(driver->Language, texts[t].c_str());
      EXPECT_EQ(driver->LoadSettings(paths[p].c_str()), 0);
      EXPECT_EQ(std::string(driver->VoiceName), texts[t]) << "path " << p << " text " << t;
      EXPECT_EQ(std::string(driver->Language), texts[t]) << "path " << p << " text " << t;
    }
  }
}

struct LookupRow {
  std::string file;
  std::string volume;  // what Volume holds afterwards ("6" when kept)
  std::string speed;   // what Speed holds afterwards ("5" when kept)
};

TEST_F(SettingsTest, SectionsAndKeysAreFoundAsWindowsFindsThem) {
  const std::vector<LookupRow> rows = {
      {"[defaultvalues]\nVOLUME=3\nspeed=4\n", "3", "4"},
      {"  [ DefaultValues ]  \r\n  Volume \t=\t 3 \r\n\tSpeed= 4", "3", "4"},
      // Only the first section of a name is read, and in it the first key of a name.
      {"[DefaultValues]\nVolume=1\nVolume=2\nvolume=3\n", "1", "5"},
      {"[DefaultValues]\nVolume=1\n[General]\nMaxIndexDiff=2\n[DefaultValues]\nVolume=3\nSpeed=4\n",
       "1", "5"},
      {"[DefaultValues]\n[DEFAULTVALUES]\nVolume=3\n", "6", "5"},
      // A key without "=" counts, as absent; an empty value too.
      {"[DefaultValues]\nVolume\nVolume=3\nSpeed=\nSpeed=4\n", "6", "5"},
      // Comment lines are no keys of the driver's; a ";" after a value is part of it.
      {"[DefaultValues]\n;Volume=3\n#Speed=4\nVolume=7 ; seven\n", "7", "5"},
      // Keys before any section belong to none the driver reads.
      {"Volume=3\n[DefaultValues]\nSpeed=4\n", "6", "4"},
      {"[DefaultValues] trailing words\nVolume=3\n", "3", "5"},
      {"[DefaultValues\nVolume=3\n", "6", "5"},
      {"\xEF\xBB\xBF[DefaultValues]\nVolume=3\n", "3", "5"},
      {"[DefaultValues]\rVolume=3\rSpeed=4", "3", "4"},
  };
  for (size_t r = 0; r < rows.size(); ++r) {
    const std::string path = Write("lookup.ini", rows[r].file);
    testing::FreshDriver driver;
    Open(*driver);
    driver->LoadSettings(path.c_str());
    EXPECT_EQ(std::to_string(driver->Volume), rows[r].volume) << "row " << r;
    EXPECT_EQ(std::to_string(driver->Speed), rows[r].speed) << "row " << r;
  }
}

TEST_F(SettingsTest, FilesSavedAsUtf8OrUtf16ReadTheSame) {
  // A Windows editor's "UTF-8" and "Unicode" forms; texts come back in Windows-1252.
  std::string utf16 = "\xFF\xFE";
  for (char c : DistinctFile("\r\n") + "[X]\r\n") {
    utf16 += c;
    utf16 += '\0';
  }
  const std::string paths[] = {Write("utf8.ini", "\xEF\xBB\xBF" + DistinctFile("\r\n")),
                               Write("utf16.ini", utf16)};
  for (size_t i = 0; i < std::size(paths); ++i) {
    testing::FreshDriver driver;
    driver->LoadSettings(paths[i].c_str());
    ExpectValues(*driver, DistinctValues(), "file " + std::to_string(i));
  }
  const std::string path =
      Write("language.ini", "\xEF\xBB\xBF[DefaultValues]\nLanguage=Espa\xC3\xB1ol\n");
  testing::FreshDriver driver;
  driver->LoadSettings(path.c_str());
  EXPECT_STREQ(driver->Language, "Espa\xF1ol");
}

TEST_F(SettingsTest, SetRangesAfterLoadingResetsTheIncrementsOnly) {
  const std::string path = Write("increments.ini", DistinctFile());
  testing::FreshDriver driver;
  Open(*driver);
  driver->LoadSettings(path.c_str());
  Values expected = DistinctValues();
  EXPECT_EQ(driver->SetRanges(), 0);
  for (size_t i = 0; i < kFieldCount; ++i) {
    if (std::strstr(kFields[i].key, "Increase") != nullptr) {
      expected[i] = "1";
    }
  }
  ExpectValues(*driver, expected, "after SetRanges");
  EXPECT_EQ(driver->GetVolumeIncrease(), 1u);
  EXPECT_EQ(driver->GetPitchIncrease(), 1u);
  EXPECT_EQ(driver->GetSpeedIncrease(), 1u);
}

TEST_F(SettingsTest, LoadingTouchesNothingButTheSeventeenFields) {
  const std::string path = Write("distinct.ini", DistinctFile());
  testing::FreshDriver driver;
  Open(*driver);
  std::strcpy(driver->SynthName, "Synth");
  std::strcpy(driver->ModulePath, "/some/where/vazaver.so");
  std::strcpy(driver->Languages[0], "Row");
  driver->LanguageCount = 1;
  driver->OptionA = 7;
  driver->OptionB = 8;
  driver->IndexCallbackData = 9;
  std::strcpy(driver->ResultText, "result");
  const auto others = [](const KorvuDriver& d) {
    std::vector<std::string> shown = {
        Number(d.MaxVolume),
        Number(d.MaxSpeed),
        Number(d.MaxPitch),
        Number(d.MinVolume),
        Number(d.MinSpeed),
        Number(d.MinPitch),
        d.SynthName,
        d.ModulePath,
        d.Languages[0],
        Number(d.LanguageCount),
        Number(d.OptionA),
        Number(d.OptionB),
        Number(d.IndexCallbackData),
        d.ResultText,
    };
    for (const VoiceEntry& slot : d.Voices) {
      shown.push_back(Number(slot.InUse) + " " + slot.Name + " " + slot.Command + " " +
                      slot.SynthName + " " + Number(slot.Speed) + " " + Number(slot.Volume) + " " +
                      Number(slot.Pitch));
    }
    return shown;
  };
  const std::vector<std::string> before = others(*driver);
  driver->LoadSettings(path.c_str());
  const std::vector<std::string> after = others(*driver);
  ASSERT_EQ(before.size(), after.size());
  for (size_t i = 0; i < before.size(); ++i) {
    EXPECT_EQ(after[i], before[i]) << "other field " << i;
  }
}

TEST_F(SettingsTest, ValuesOutsideTheBoundsAreStoredAsRead) {
  const std::string path =
      Write("bounds.ini", "[DefaultValues]\nSpeed=20\nVolume=4000000000\nPitch=9999\n");
  testing::FreshDriver driver;
  Open(*driver);
  driver->LoadSettings(path.c_str());
  EXPECT_EQ(driver->GetSpeed(), 20u);
  EXPECT_EQ(driver->GetVolume(), 4000000000u);
  EXPECT_EQ(driver->GetPitch(), 9999u);
  // Only a builder brings a value within the bounds, and only the one it is given.
  const std::string atTwenty = driver->SpeedCommand(driver->GetSpeed());
  const std::string atMaximum = driver->SpeedCommand(driver->GetMaxSpeed());
  EXPECT_EQ(atTwenty, atMaximum);
  EXPECT_GT(20u, driver->GetMaxSpeed());
  EXPECT_EQ(driver->GetSpeed(), 20u);
}

TEST_F(SettingsTest, EachLoadChangesOnlyTheKeysItsFileHolds) {
  const std::string first = Write("first.ini", DistinctFile());
  const std::string second = Write(
      "second.ini", "[DefaultValues]\nSpeed=33\nLanguage=Other\n[General]\nMaxIndexDiff=44\n");
  testing::FreshDriver driver;
  driver->LoadSettings(first.c_str());
  Values expected = DistinctValues();
  driver->LoadSettings(second.c_str());
  expected[1] = "33";
  expected[6] = "Other";
  expected[12] = "44";
  expected[kFlagIndex] = "0";
  ExpectValues(*driver, expected, "after the second file");
  driver->LoadSettings(first.c_str());
  ExpectValues(*driver, DistinctValues(), "after the first file again");
}

// A name without a folder, down to the shortest that can name a file (one character), is a file in
// the current folder.
TEST_F(SettingsTest, PathWithoutFolderIsTheCurrentFolders) {
  struct Row {
    const char* name;
    uint32_t volume;
  };
  const Row rows[] = {{"here.ini", 12}, {"x", 13}};
  for (const Row& row : rows) {
    Write(row.name, "[DefaultValues]\nVolume=" + std::to_string(row.volume) + "\n");
    std::error_code error;
    const std::filesystem::path previous = std::filesystem::current_path(error);
    ASSERT_FALSE(error);
    std::filesystem::current_path(dir_, error);
    ASSERT_FALSE(error);
    testing::FreshDriver driver;
    driver->LoadSettings(row.name);
    const uint32_t loaded = driver->Volume;
    std::filesystem::current_path(previous, error);
    EXPECT_FALSE(error);
    EXPECT_EQ(loaded, row.volume) << row.name;
  }
}

// --- how the reader is asked

// The system's profile read, counting its calls and the reads of each; the object is handed the
// system's calls with this one in place of the profile read.
int gReaderCalls = 0;
uint32_t gReadsAsked = 0;

void CountingReader(const char* path, platform::ProfileRead* reads, uint32_t count) {
  ++gReaderCalls;
  gReadsAsked = count;
  platform::kSystemCalls.ReadProfile(path, reads, count);
}

const platform::OsCalls kCountingCalls = [] {
  platform::OsCalls calls = platform::kSystemCalls;
  calls.ReadProfile = &CountingReader;
  return calls;
}();

TEST_F(SettingsTest, TheSeventeenKeysAreAskedInOneCall) {
  const std::string path = Write("distinct.ini", DistinctFile());
  for (State state : kStates) {
    testing::FreshDriver driver;
    Prepare(*driver, state);
    driver->Os = &kCountingCalls;
    gReaderCalls = 0;
    EXPECT_EQ(driver->LoadSettings(path.c_str()), 0);
    EXPECT_EQ(gReaderCalls, 1) << Name(state);
    EXPECT_EQ(gReadsAsked, kFieldCount) << Name(state);
    ExpectValues(*driver, DistinctValues(), Name(state));
  }
}

// A path of the given length: the folder, then a name of letters.
std::string PathOfLength(const std::string& dir, size_t length) {
  return dir + "/" + std::string(length - dir.size() - 1, 'n');
}

// Fills the stack that the next call's frames take with a byte no answer holds, so that a buffer
// read before anything was written into it shows as that byte, not as what an earlier call with
// the same frames happened to leave there.
[[gnu::noinline]] void DirtyTheStack() {
  volatile char area[64 * 1024];
  for (size_t i = 0; i < sizeof area; ++i)
    area[i] = 'Z';
}

TEST_F(SettingsTest, APathThatCannotNameAFileMakesEveryKeyAbsentWithoutARead) {
  const std::string distinct = Write("distinct.ini", DistinctFile());
  const struct {
    const char* what;
    bool null;
    std::string path;
  } rows[] = {
      {"null", true, ""},
      {"empty", false, ""},
      {"a bare name of PATH_MAX characters", false, std::string(PATH_MAX, 'b')},
      {"a full path of PATH_MAX characters", false, PathOfLength(dir_, PATH_MAX)},
      {"a full path of twice PATH_MAX characters", false, PathOfLength(dir_, 2 * PATH_MAX)},
  };
  for (size_t i = 0; i < std::size(rows); ++i) {
    const char* path = rows[i].null ? nullptr : rows[i].path.c_str();
    const std::string where = "row " + std::to_string(i) + " (" + rows[i].what + ")";
    for (State state : kStates) {
      testing::FreshDriver driver;
      Prepare(*driver, state);
      driver->LoadSettings(distinct.c_str());  // every field a value, the flag set
      Values expected = Snapshot(*driver);
      expected[kFlagIndex] = "0";
      driver->Os = &kCountingCalls;
      gReaderCalls = 0;
      DirtyTheStack();
      EXPECT_EQ(driver->LoadSettings(path), 0) << where;
      EXPECT_EQ(gReaderCalls, 0) << where;
      ExpectValues(*driver, expected, where + " " + Name(state));
    }
  }
}

TEST_F(SettingsTest, AFileAtAPathOfPathMaxLessOneCharactersIsRead) {
  // Folders of 200 characters down to the length.
  const std::string name = "/s.ini";
  std::string folder = dir_;
  while (folder.size() + 1 + 200 + name.size() < PATH_MAX - 1) {
    folder += "/" + std::string(200, 'f');
  }
  folder += "/" + std::string(PATH_MAX - 1 - folder.size() - 1 - name.size(), 'g');
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  ASSERT_FALSE(error) << error.message();
  const std::string path = folder + name;
  ASSERT_EQ(path.size(), size_t{PATH_MAX - 1});
  {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    std::fputs("[DefaultValues]\nVolume=12\n", file);
    std::fclose(file);
  }
  testing::FreshDriver driver;
  driver->Os = &kCountingCalls;
  gReaderCalls = 0;
  EXPECT_EQ(driver->LoadSettings(path.c_str()), 0);
  EXPECT_EQ(gReaderCalls, 1);
  EXPECT_EQ(driver->Volume, 12u);
}

}  // namespace
}  // namespace vz
