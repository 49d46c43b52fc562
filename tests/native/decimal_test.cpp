// The decimal formatter of the command strings: the digits, the leading zeros, and a text cut to
// its buffer exactly as a bounded print cuts it, never a byte past the buffer.
#include "util/decimal.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

namespace vz {
namespace {

struct Row {
  uint32_t value;
  unsigned minDigits;
  const char* expected;
};

TEST(Decimal, DigitsAndLeadingZeros) {
  const Row rows[] = {
      {0, 1, "0"},
      {7, 1, "7"},
      {10, 1, "10"},
      {99, 1, "99"},
      {100, 1, "100"},
      {0, 2, "00"},
      {5, 2, "05"},
      {50, 2, "50"},
      {123, 2, "123"},
      {7, 0, "7"},
      {0, 0, "0"},
      {42, 5, "00042"},
      {4294967295u, 1, "4294967295"},
      {2147483648u, 2, "2147483648"},
      {1, 10, "0000000001"},
      {1, 11, "0000000001"},
      {0, 99, "0000000000"},
  };
  for (size_t i = 0; i < std::size(rows); ++i) {
    char out[16];
    std::memset(out, 0xCC, sizeof out);
    const size_t length = AppendDecimal(out, sizeof out, 0, rows[i].value, rows[i].minDigits);
    EXPECT_STREQ(out, rows[i].expected) << "row " << i;
    EXPECT_EQ(length, std::strlen(rows[i].expected)) << "row " << i;
  }
}

// Against the C library's bounded print of the same text, at every buffer size from none to more
// than enough: the same bytes, the same termination, nothing written beyond the buffer.
TEST(Decimal, CutToTheBufferAsABoundedPrintCutsIt) {
  const uint32_t values[] = {0, 3, 42, 99, 100, 65535, 2147483647u, 4294967295u};
  const unsigned widths[] = {1, 2, 3};
  for (uint32_t value : values) {
    for (unsigned width : widths) {
      for (size_t capacity = 0; capacity <= 14; ++capacity) {
        char expected[20];
        char out[20];
        std::memset(expected, 0xCC, sizeof expected);
        std::memset(out, 0xCC, sizeof out);
        std::snprintf(expected, capacity, "\x01%0*uS", static_cast<int>(width),
                      static_cast<unsigned>(value));
        size_t length = AppendChar(out, capacity, 0, '\x01');
        length = AppendDecimal(out, capacity, length, value, width);
        length = AppendChar(out, capacity, length, 'S');
        const std::string where = "value " + std::to_string(value) + ", width " +
                                  std::to_string(width) + ", capacity " + std::to_string(capacity);
        EXPECT_EQ(0, std::memcmp(out, expected, sizeof out)) << where;
        if (capacity > 0) {
          EXPECT_EQ(length, std::strlen(expected)) << where;
        } else {
          EXPECT_EQ(length, 0u) << where;
        }
      }
    }
  }
}

TEST(Decimal, AppendsBehindTheTextItIsGiven) {
  char out[8] = "ab";
  EXPECT_EQ(AppendDecimal(out, sizeof out, 2, 7, 2), 4u);
  EXPECT_STREQ(out, "ab07");
  EXPECT_EQ(AppendChar(out, sizeof out, 4, 'x'), 5u);
  EXPECT_STREQ(out, "ab07x");
}

// A text that already fills its buffer, or is said to be longer than it (a length that has run past
// the buffer's end): appending cuts at the last byte, keeps the text terminated there, returns a
// length that does not grow past the buffer, and writes nothing beyond it.
TEST(Decimal, AppendingToAFullBufferWritesNothingPastIt) {
  constexpr size_t kCapacity = 6;
  const size_t lengths[] = {kCapacity - 2, kCapacity - 1, kCapacity, kCapacity + 1, 40};
  for (const size_t length : lengths) {
    const std::string where =
        "length " + std::to_string(length) + " in " + std::to_string(kCapacity) + " bytes";
    char buffer[kCapacity + 4];
    std::memset(buffer, 'x', sizeof buffer);
    const size_t afterChar = AppendChar(buffer, kCapacity, length, 'c');
    EXPECT_EQ(afterChar, length + 1 < kCapacity ? length + 1 : length) << where;
    const size_t end = length + 1 < kCapacity ? length + 1 : kCapacity - 1;
    EXPECT_EQ(buffer[end], '\0') << where << ": terminated within the buffer";
    for (size_t k = kCapacity; k < sizeof buffer; ++k)
      EXPECT_EQ(buffer[k], 'x') << where << ": byte " << k << " past the buffer";

    std::memset(buffer, 'x', sizeof buffer);
    AppendDecimal(buffer, kCapacity, length, 12345, 1);
    EXPECT_NE(std::memchr(buffer, '\0', kCapacity), nullptr) << where << ": terminated";
    for (size_t k = kCapacity; k < sizeof buffer; ++k)
      EXPECT_EQ(buffer[k], 'x') << where << ": decimal, byte " << k << " past the buffer";
  }
}

// Into no room at all, or room for the NUL only, on an empty text.
TEST(Decimal, ABufferOfNoneOrOneByteHoldsAtMostTheNul) {
  for (const size_t capacity : {size_t{0}, size_t{1}}) {
    char buffer[4];
    std::memset(buffer, 'x', sizeof buffer);
    EXPECT_EQ(AppendDecimal(buffer, capacity, 0, 7, 2), 0u) << capacity << " bytes";
    EXPECT_EQ(buffer[0], capacity == 0 ? 'x' : '\0') << capacity << " bytes";
    EXPECT_EQ(buffer[1], 'x') << capacity << " bytes";
  }
}

// The formatter runs at compile time too.
constexpr bool FormatsAtCompileTime() {
  char out[4] = {};
  const size_t length = AppendDecimal(out, sizeof out, 0, 5, 2);
  return length == 2 && out[0] == '0' && out[1] == '5' && out[2] == '\0';
}
static_assert(FormatsAtCompileTime());

}  // namespace
}  // namespace vz
