// Command builders: the forms, the bounds, and the unsigned clamping in each width.
#include "control/commands.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "fresh_driver.h"

namespace vz {
namespace {

// One row type serves builders of both widths: value has 32 bits, and the tests of the 16-bit
// builders cast it down at the call. Their rows stay within 0xFFFF, so the cast loses nothing.
struct Row {
  uint32_t value;
  // The literals are split after \x01 because a hex escape takes in each hex digit that follows
  // it: in one piece, \x017S would start with the byte 0x17.
  const char* expected;
};

// The rows from 0x80000000 up tell an unsigned comparison from a signed one: read as signed they
// are negative and would clamp to 0, yet 9 is expected.
TEST(Commands, SpeedAndVolumeClampToOneDigit) {
  // clang-format off
  const Row speed[] = {
      {7,           "\x01" "7S"},
      {0,           "\x01" "0S"},
      {9,           "\x01" "9S"},
      {10,          "\x01" "9S"},
      {12,          "\x01" "9S"},
      {0x7FFFFFFFu, "\x01" "9S"},
      {0x80000000u, "\x01" "9S"},
      {0xFFFFFFFFu, "\x01" "9S"},
  };
  const Row volume[] = {
      {6,           "\x01" "6V"},
      {0,           "\x01" "0V"},
      {9,           "\x01" "9V"},
      {10,          "\x01" "9V"},
      {0xFFFFFFFFu, "\x01" "9V"},
  };
  // clang-format on
  testing::FreshDriver driver;
  // A fresh driver's upper bounds are zero, so without this call the first row, 7, would come out
  // as 0S.
  driver->SetRanges();
  for (size_t i = 0; i < std::size(speed); ++i) {
    EXPECT_STREQ(driver->SpeedCommand(speed[i].value), speed[i].expected) << "speed row " << i;
  }
  for (size_t i = 0; i < std::size(volume); ++i) {
    EXPECT_STREQ(driver->VolumeCommand(volume[i].value), volume[i].expected) << "volume row " << i;
  }
}

// In 16 bits the sign boundary sits at 0x8000, which a signed comparison would send to 00 instead
// of 99.
TEST(Commands, PitchAlwaysPrintsTwoDigits) {
  // clang-format off
  const Row rows[] = {
      {50,     "\x01" "50P"},
      {5,      "\x01" "05P"},
      {0,      "\x01" "00P"},
      {99,     "\x01" "99P"},
      {100,    "\x01" "99P"},
      {0x7FFF, "\x01" "99P"},
      {0x8000, "\x01" "99P"},
      {0xFFFF, "\x01" "99P"},
  };
  // clang-format on
  testing::FreshDriver driver;
  driver->SetRanges();
  for (size_t i = 0; i < std::size(rows); ++i) {
    EXPECT_STREQ(driver->PitchCommand(static_cast<uint16_t>(rows[i].value)), rows[i].expected)
        << "row " << i;
  }
}

TEST(Commands, BeforeSetRangesEveryValueIsZero) {
  testing::FreshDriver driver;
  // clang-format off
  EXPECT_STREQ(driver->SpeedCommand(5),           "\x01" "0S");
  EXPECT_STREQ(driver->PitchCommand(50),          "\x01" "00P");
  EXPECT_STREQ(driver->VolumeCommand(0xFFFFFFFFu), "\x01" "0V");
  // clang-format on
  EXPECT_EQ(driver->GetMaxSpeed(), 0u);
}

TEST(Commands, SetRangesSetsBoundsAndResetsIncrements) {
  testing::FreshDriver driver;
  // Start values other than 1, so the checks for 1 below hold only if SetRanges writes the
  // increments.
  driver->SpeedIncrease = 3;
  driver->VolumeIncrease = 4;
  driver->PitchIncrease = 5;
  // The second round runs SetRanges on bounds already set, and must end with the same values.
  for (int round = 0; round < 2; ++round) {
    EXPECT_EQ(driver->SetRanges(), 0) << "round " << round;
    EXPECT_EQ(driver->GetMaxSpeed(), 9u);
    EXPECT_EQ(driver->GetMinSpeed(), 0u);
    EXPECT_EQ(driver->GetMaxVolume(), 9u);
    EXPECT_EQ(driver->GetMinVolume(), 0u);
    EXPECT_EQ(driver->GetMaxPitch(), 99u);
    EXPECT_EQ(driver->GetMinPitch(), 0u);
    EXPECT_EQ(driver->GetSpeedIncrease(), 1u);
    EXPECT_EQ(driver->GetVolumeIncrease(), 1u);
    EXPECT_EQ(driver->GetPitchIncrease(), 1u);
  }
}

// The lower bound is tested last, against the argument: with a lower bound above the upper one,
// arguments below it give the lower bound and all others the upper bound.
TEST(Commands, LowerBoundIsTestedAgainstTheArgument) {
  // Lower bound 5, upper bound 3. The row with 9 is a telling one: a clamp that cut 9 to 3 first
  // and then compared that 3 with the lower bound would return 5.
  const control::Bounds<uint32_t> inverted{5, 3};
  const uint32_t rows[][2] = {{0, 5}, {4, 5}, {5, 3}, {9, 3}, {0xFFFFFFFFu, 3}};
  for (size_t i = 0; i < std::size(rows); ++i) {
    EXPECT_EQ(control::Clamp(rows[i][0], inverted), rows[i][1]) << "row " << i;
  }
}

// The number wraps instead of being clamped: 65535 is 655 times 100 plus 35, so 35. The bounds
// play no part, so SetRanges is not called.
TEST(Commands, IndexCommandCarriesTheNumberModulo100) {
  // clang-format off
  const Row rows[] = {
      {0,      "\x01" "00I"},
      {7,      "\x01" "07I"},
      {12,     "\x01" "12I"},
      {99,     "\x01" "99I"},
      {100,    "\x01" "00I"},
      {123,    "\x01" "23I"},
      {0xFFFF, "\x01" "35I"},
  };
  // clang-format on
  testing::FreshDriver driver;
  for (size_t i = 0; i < std::size(rows); ++i) {
    EXPECT_STREQ(driver->IndexCommand(static_cast<uint16_t>(rows[i].value)), rows[i].expected)
        << "row " << i;
  }
}

TEST(Commands, BuildersShareTheResultText) {
  testing::FreshDriver driver;
  driver->SetRanges();
  const char* speed = driver->SpeedCommand(7);
  const char* pitch = driver->PitchCommand(50);
  // This compares addresses, not text. The 7S written first is gone by now: a caller must use or
  // copy one command before building the next.
  EXPECT_EQ(speed, pitch);
  EXPECT_EQ(speed, driver->ResultText);
  // clang-format off
  EXPECT_STREQ(speed, "\x01" "50P");
  // clang-format on
  EXPECT_EQ(driver->IndexCommand(3), driver->ResultText);
  EXPECT_EQ(driver->VolumeCommand(3), driver->ResultText);
}

TEST(Commands, BuildersNeverWritePastTheirBuffer) {
  // The builder is told of 3 bytes; the fourth is a guard whose 0xCC must survive. The whole
  // command needs five, \x01, 5, 0, P and the NUL, so the cut one keeps \x01, 5 and the NUL.
  char buffer[4];
  std::memset(buffer, 0xCC, sizeof buffer);
  control::BuildPitchCommand(buffer, 3, 50, {0, 99});
  // clang-format off
  EXPECT_EQ(std::string(buffer), "\x01" "5");
  // clang-format on
  EXPECT_EQ(static_cast<unsigned char>(buffer[3]), 0xCC);
}

// Made at compile time: the rows are constants, so a helper that got the form wrong fails here.
TEST(Commands, VoiceSelectionIsCtrlAOneDigitAndO) {
  static constexpr control::VoiceSelection kFirst = control::SelectVoiceCommand(0);
  static constexpr control::VoiceSelection kSeventh = control::SelectVoiceCommand(7);
  static constexpr control::VoiceSelection kLast = control::SelectVoiceCommand(9);
  struct VoiceRow {
    const control::VoiceSelection& command;
    const char* expected;
  };
  // clang-format off
  const VoiceRow rows[] = {
      {kFirst,   "\x01" "0O"},
      {kSeventh, "\x01" "7O"},
      {kLast,    "\x01" "9O"},
  };
  // clang-format on
  for (size_t i = 0; i < std::size(rows); ++i) {
    EXPECT_STREQ(rows[i].command.Text, rows[i].expected) << "row " << i;
    EXPECT_EQ(std::memcmp(rows[i].command.Text, rows[i].expected, sizeof rows[i].command.Text), 0)
        << "row " << i << ": the whole text, its NUL included";
  }
}

}  // namespace
}  // namespace vz
