// Speech, stop, pause and resume against a fake card: the byte mapping, and nothing without a
// connection.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fake_card.h"
#include "fresh_driver.h"

namespace vz {
namespace {

using testing::CardCall;
namespace fake = testing::fake;

std::vector<CardCall> Writes(std::initializer_list<int32_t> bytes) {
  std::vector<CardCall> calls;
  for (int32_t b : bytes)
    calls.push_back(fake::WriteByte(b));
  return calls;
}

struct SpeakRow {
  std::string text;
  std::vector<CardCall> expected;
};

TEST(Speak, MapsEveryByteAndClosesTheText) {
  // clang-format off
  const SpeakRow rows[] = {
      {"abc",            Writes({0x61, 0x62, 0x63, 0})},
      {"",               Writes({0})},
      {"a\x18",          Writes({0x61, 0x18, 0})},  // Ctrl-X after the first byte is ordinary
      {"a\nb",           Writes({0x61, 0, 0x62, 0})},
      {"a\n",            Writes({0x61, 0, 0})},
      {"\r\n",           Writes({0x0D, 0, 0})},
      {"\xE9",           Writes({-23, 0})},
      {"\x80\xFF\x7F",   Writes({-128, -1, 0x7F, 0})},
      {"\x01" "7Sabc",   Writes({0x01, 0x37, 0x53, 0x61, 0x62, 0x63, 0})},
      {"\x18",           {fake::WriteByteImmediate(0x18)}},
      {"\x18" "abc",     {fake::WriteByteImmediate(0x18)}},
  };
  // clang-format on
  testing::FreshDriver driver;
  for (size_t i = 0; i < std::size(rows); ++i) {
    testing::FakeCard card(*driver);
    ASSERT_EQ(card.Open(), 0);
    EXPECT_EQ(driver->Speak(rows[i].text.c_str()), 0) << "row " << i;
    EXPECT_EQ(card.calls, rows[i].expected) << "row " << i;
  }
}

TEST(Speak, SendsALongTextWhole) {
  testing::FreshDriver driver;
  testing::FakeCard card(*driver);
  ASSERT_EQ(card.Open(), 0);
  std::string text(70000, 'x');
  for (size_t i = 0; i < text.size(); i += 1000)
    text[i] = static_cast<char>(0x80 + i % 128);
  EXPECT_EQ(driver->Speak(text.c_str()), 0);
  ASSERT_EQ(card.calls.size(), text.size() + 1);
  for (size_t i = 0; i < text.size(); ++i) {
    ASSERT_EQ(card.calls[i].value, static_cast<int8_t>(text[i])) << "byte " << i;
  }
  EXPECT_EQ(card.calls.back(), fake::WriteByte(0));
}

TEST(SpeechControl, EachCallsItsEntryOnce) {
  testing::FreshDriver driver;
  testing::FakeCard card(*driver);
  ASSERT_EQ(card.Open(), 0);
  EXPECT_EQ(driver->Stop(), 0);
  EXPECT_EQ(driver->Resume(), 0);  // without a pause: still called
  EXPECT_EQ(driver->Pause(), 0);
  EXPECT_EQ(driver->Pause(), 0);
  EXPECT_EQ(driver->Resume(), 0);
  const std::vector<CardCall> expected = {fake::WriteByteImmediate(0x18), fake::ResumeSpeech(),
                                          fake::PauseSpeech(), fake::PauseSpeech(),
                                          fake::ResumeSpeech()};
  EXPECT_EQ(card.calls, expected);
}

TEST(DeviceOperations, WithoutAConnectionFailAndCallNothing) {
  testing::FreshDriver driver;
  driver->Counters = {42, 3};
  EXPECT_EQ(driver->Speak("abc"), 122);
  EXPECT_EQ(driver->Speak("\x18"), 122);
  EXPECT_EQ(driver->Stop(), 122);
  EXPECT_EQ(driver->Pause(), 122);
  EXPECT_EQ(driver->Resume(), 122);
  EXPECT_EQ(driver->PollIndex(), 122);
  EXPECT_EQ(driver->Counters.LastIndex, 42);
  EXPECT_EQ(driver->Counters.IndexHundreds, 3);
}

}  // namespace
}  // namespace vz
