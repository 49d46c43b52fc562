// The bounded copy of text into a fixed buffer: the text cut to capacity - 1 characters, always
// terminated, nothing written past the buffer, the number of characters copied returned.
#include "util/text.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace vz {
namespace {

struct CopyRow {
  const char* source;
  size_t capacity;
  const char* expected;  // what the buffer holds afterwards (null: nothing written)
};

// Sources shorter than the buffer, as long as its room, as long as the buffer and longer.
const CopyRow kCopyRows[] = {
    {"", 4, ""},         {"ab", 4, "ab"},        {"abc", 4, "abc"},
    {"abcd", 4, "abc"},  {"abcdefgh", 4, "abc"}, {"a", 1, ""},
    {"", 1, ""},         {"ab", 2, "a"},         {"a", 2, "a"},
    {"abc", 0, nullptr}, {"", 0, nullptr},
};

TEST(CopyText, CutsToTheBufferAndAlwaysTerminates) {
  for (const CopyRow& row : kCopyRows) {
    const std::string where =
        "\"" + std::string(row.source) + "\" into " + std::to_string(row.capacity) + " bytes";
    char buffer[16];
    std::memset(buffer, 0xCC, sizeof buffer);
    const size_t copied = CopyText(buffer + 1, row.capacity, row.source);
    EXPECT_EQ(static_cast<unsigned char>(buffer[0]), 0xCCu) << where << ": byte before the buffer";
    if (row.expected == nullptr) {
      EXPECT_EQ(copied, 0u) << where;
    } else {
      EXPECT_STREQ(buffer + 1, row.expected) << where;
      EXPECT_EQ(copied, std::strlen(row.expected)) << where;
    }
    for (size_t k = row.capacity; k + 1 < sizeof buffer; ++k)
      EXPECT_EQ(static_cast<unsigned char>(buffer[k + 1]), 0xCCu) << where << ": byte " << k;
  }
}

// The array form takes the array's own size, up to its last byte.
TEST(CopyText, FillsAnArrayToItsLastByte) {
  struct {
    char text[8];
    char after[4];
  } target;
  std::memset(&target, 0xCC, sizeof target);
  EXPECT_EQ(CopyText(target.text, "a text longer than eight"), 7u);
  EXPECT_STREQ(target.text, "a text ");
  for (const char c : target.after)
    EXPECT_EQ(static_cast<unsigned char>(c), 0xCCu);
}

}  // namespace
}  // namespace vz
