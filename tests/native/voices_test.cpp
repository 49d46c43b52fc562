// The built-in voices, the name matching rule, the lookups and the listings.
#include "voices/voices.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "fresh_driver.h"

namespace vz {
namespace {

const char* const kNames[] = {"Paul", "VADER", "JIMMY", "MIKE", "DAVE", "Kit", "RANDY", "ROBERT"};

TEST(Voices, LoadInternalVoicesFillsTheFirstEightSlots) {
  testing::FreshDriver driver;
  std::strcpy(driver->SynthName, "Korvu");
  driver->Voices[8].InUse = 0;
  std::strcpy(driver->Voices[9].Name, "kept");
  EXPECT_EQ(driver->LoadInternalVoices(), 0);
  for (size_t k = 0; k < 8; ++k) {
    const VoiceEntry& slot = driver->Voices[k];
    EXPECT_EQ(slot.InUse, 1) << "slot " << k;
    EXPECT_STREQ(slot.Name, kNames[k]) << "slot " << k;
    EXPECT_STREQ(slot.SynthName, "Korvu") << "slot " << k;
    const char command[] = {'\x01', static_cast<char>('0' + k), 'O', '\0'};
    EXPECT_STREQ(slot.Command, command) << "slot " << k;
    EXPECT_EQ(slot.HeapBlock, nullptr) << "slot " << k;
  }
  EXPECT_STREQ(driver->Voices[9].Name, "kept");
  EXPECT_EQ(driver->Voices[8].InUse, 0);
}

struct MatchRow {
  const char* asked;
  const char* command;  // expected VoiceCommand result
  int32_t speed;
  int16_t pitch;
};

TEST(Voices, LookupsFollowTheMatchingRule) {
  const MatchRow rows[] = {
      {"pa",
       "\x01"
       "0O",
       5, 50},
      {"Paul",
       "\x01"
       "0O",
       5, 50},
      {"PAUL",
       "\x01"
       "0O",
       5, 50},
      {"Pauls", "", -1, -1},
      {"",
       "\x01"
       "0O",
       5, 50},
      {"r",
       "\x01"
       "6O",
       5, 50},
      {"ro",
       "\x01"
       "7O",
       5, 50},
      {"vader",
       "\x01"
       "1O",
       5, 48},
      {"kit",
       "\x01"
       "5O",
       5, 60},
      {"jimmy",
       "\x01"
       "2O",
       6, 50},
      {"dave",
       "\x01"
       "4O",
       5, 50},
      {"x", "", -1, -1},
      {"P\xE1ul", "", -1, -1},
      {"k\xC9", "", -1, -1},
      {"Kit ", "", -1, -1},
      {"[", "", -1, -1},  // '[' is not a folded 'Z'+1
  };
  testing::FreshDriver driver;
  driver->LoadInternalVoices();
  for (size_t i = 0; i < std::size(rows); ++i) {
    const MatchRow& row = rows[i];
    EXPECT_STREQ(driver->VoiceCommand(row.asked), row.command) << "row " << i;
    EXPECT_EQ(driver->GetVoiceSpeed(row.asked), row.speed) << "row " << i;
    EXPECT_EQ(driver->GetVoicePitch(row.asked), row.pitch) << "row " << i;
    EXPECT_EQ(driver->GetVoiceVolume(row.asked), row.speed == -1 ? -1 : 6) << "row " << i;
  }
}

TEST(Voices, BytesAboveAsciiAreComparedExactly) {
  testing::FreshDriver driver;
  driver->Voices[20].InUse = 1;
  std::strcpy(driver->Voices[20].Name, "\xC9lodie");
  driver->Voices[20].Speed = 3;
  EXPECT_EQ(driver->GetVoiceSpeed("\xC9L"), 3);
  EXPECT_EQ(driver->GetVoiceSpeed("\xE9l"), -1);  // no folding above 0x7F
  EXPECT_TRUE(voices::NameMatches("\xC9", "\xC9"));
  EXPECT_FALSE(voices::NameMatches("A", "\xE1"));
}

TEST(Voices, ANameLongerThanAnySlotMatchesNothing) {
  testing::FreshDriver driver;
  driver->LoadInternalVoices();
  std::string longName(300, 'a');
  longName.replace(0, 4, "Paul");
  EXPECT_EQ(driver->GetVoiceSpeed(longName.c_str()), -1);
  EXPECT_STREQ(driver->VoiceCommand(longName.c_str()), "");
}

TEST(Voices, FreshDriverFindsNothingEvenForTheEmptyName) {
  testing::FreshDriver driver;
  std::strcpy(driver->ResultText, "junk");
  const char* command = driver->VoiceCommand("");
  EXPECT_EQ(command, driver->ResultText);
  EXPECT_STREQ(command, "");
  EXPECT_EQ(driver->GetVoiceSpeed(""), -1);
  EXPECT_EQ(driver->GetVoiceVolume(""), -1);
  EXPECT_EQ(static_cast<uint16_t>(driver->GetVoicePitch("")), 0xFFFFu);
  const char* names[50];
  uint16_t count = 99;
  EXPECT_EQ(driver->ListVoices(names, 0, &count), 0);
  EXPECT_EQ(count, 0u);
}

TEST(Voices, FreeSlotsAreSkippedWhateverTheyHold) {
  testing::FreshDriver driver;
  driver->LoadInternalVoices();
  driver->Voices[0].InUse = 0;  // Paul's slot still holds its name
  EXPECT_STREQ(driver->VoiceCommand("pa"), "");
  EXPECT_STREQ(driver->VoiceCommand(""),
               "\x01"
               "1O");  // first slot in use
}

TEST(Voices, ListVoicesHandsOutSlotNamesInOrder) {
  testing::FreshDriver driver;
  driver->LoadInternalVoices();
  driver->Voices[30].InUse = 1;
  std::strcpy(driver->Voices[30].Name, "Extra");
  const char* names[50];
  for (auto& n : names)
    n = reinterpret_cast<const char*>(0xDEADBEEF);
  uint16_t count = 0;
  EXPECT_EQ(driver->ListVoices(names, 0xFFFFFFFFu, &count), 0);
  ASSERT_EQ(count, 9u);
  for (size_t k = 0; k < 8; ++k) {
    EXPECT_EQ(names[k], driver->Voices[k].Name) << "entry " << k;
    EXPECT_STREQ(names[k], kNames[k]) << "entry " << k;
  }
  EXPECT_EQ(names[8], driver->Voices[30].Name);
  EXPECT_EQ(names[9], reinterpret_cast<const char*>(0xDEADBEEF));  // beyond the count: untouched
}

TEST(Voices, ListLanguagesListsNothing) {
  testing::FreshDriver driver;
  driver->LoadInternalVoices();
  const char* names[50];
  for (auto& n : names)
    n = reinterpret_cast<const char*>(0xDEADBEEF);
  uint16_t count = 77;
  EXPECT_EQ(driver->ListLanguages(names, 0, &count), 0);
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(names[0], reinterpret_cast<const char*>(0xDEADBEEF));
}

// The language table's rows in use are listed in order, never one more; a count beyond the table
// lists the table.
TEST(Voices, ListLanguagesListsTheRowsInUseAndNoMore) {
  const int32_t counts[] = {-1, 0, 1, 2, 49, 50, 51, 1000};
  for (const int32_t inUse : counts) {
    testing::FreshDriver driver;
    for (size_t row = 0; row < std::size(driver->Languages); ++row)
      std::snprintf(driver->Languages[row], sizeof driver->Languages[row], "Language %zu", row);
    driver->LanguageCount = inUse;
    const char* names[60];
    for (auto& n : names)
      n = reinterpret_cast<const char*>(0xDEADBEEF);
    uint16_t count = 77;
    EXPECT_EQ(driver->ListLanguages(names, 0, &count), 0);
    const size_t listed = static_cast<size_t>(std::clamp(inUse, 0, 50));
    EXPECT_EQ(count, listed) << inUse << " rows in use";
    for (size_t k = 0; k < listed; ++k)
      EXPECT_EQ(names[k], driver->Languages[k]) << inUse << " rows in use, entry " << k;
    EXPECT_EQ(names[listed], reinterpret_cast<const char*>(0xDEADBEEF))
        << inUse << " rows in use: the entry past the count is untouched";
  }
}

TEST(Voices, VoiceCommandSharesTheResultText) {
  testing::FreshDriver driver;
  driver->LoadInternalVoices();
  const char* first = driver->VoiceCommand("mike");
  const char* second = driver->VoiceCommand("dave");
  EXPECT_EQ(first, second);
  EXPECT_STREQ(first,
               "\x01"
               "4O");
}

}  // namespace
}  // namespace vz
