// Tests of the streaming reader of the card's call record.
#include "korvu_language/record_reader.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace korvu::trace {
namespace {

struct Seen {
  std::uint64_t number;
  bool event;
  std::string text;
};

std::vector<Seen> ReadAll(const std::string& contents) {
  std::FILE* file = std::tmpfile();
  EXPECT_NE(file, nullptr);
  std::fwrite(contents.data(), 1, contents.size(), file);
  std::rewind(file);
  std::vector<Seen> seen;
  RecordReader reader(file);
  RecordLine line;
  while (reader.Next(&line)) {
    seen.push_back({line.number, line.event.has_value(), std::string(line.text)});
  }
  EXPECT_FALSE(reader.failed());
  std::fclose(file);
  return seen;
}

TEST(RecordReader, HandsOutEveryLineWithItsNumber) {
  const std::vector<Seen> seen =
      ReadAll("load\nWriteByte 97\r\n\nnot a line\nReadByte 12");  // the last without an end
  ASSERT_EQ(seen.size(), 5u);
  const bool events[] = {true, true, false, false, true};
  const char* texts[] = {"load", "WriteByte 97", "", "not a line", "ReadByte 12"};
  for (std::size_t i = 0; i < seen.size(); ++i) {
    EXPECT_EQ(seen[i].number, i + 1) << "row " << i;
    EXPECT_EQ(seen[i].event, events[i]) << "row " << i;
    EXPECT_EQ(seen[i].text, texts[i]) << "row " << i;
  }
}

TEST(RecordReader, EmptyFileHasNoLines) {
  EXPECT_TRUE(ReadAll("").empty());
}

// A line far longer than the reader's buffer is one bad line, shown only by its beginning, and
// the lines around it are read as usual.
TEST(RecordReader, LongLineIsOneBadLineKeptOnlyInPart) {
  const std::string garbage(300000, 'W');
  const std::vector<Seen> seen = ReadAll("load\n" + garbage + "\nunload\n");
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_TRUE(seen[0].event);
  EXPECT_FALSE(seen[1].event);
  EXPECT_EQ(seen[1].text, std::string(RecordReader::kShownLineBytes, 'W'));
  EXPECT_TRUE(seen[2].event);
  EXPECT_EQ(seen[2].number, 3u);
}

// A valid line with something after it is not a record line, however little is after it.
TEST(RecordReader, LinesAcrossBufferBoundariesAreWhole) {
  std::string contents;
  std::vector<int> values;
  for (int i = 0; i < 20000; ++i) {
    contents += "WriteByte " + std::to_string(i - 10000) + "\n";
  }
  std::FILE* file = std::tmpfile();
  ASSERT_NE(file, nullptr);
  std::fwrite(contents.data(), 1, contents.size(), file);
  std::rewind(file);
  RecordReader reader(file);
  RecordLine line;
  int expected = -10000;
  while (reader.Next(&line)) {
    ASSERT_TRUE(line.event.has_value()) << "line " << line.number;
    EXPECT_EQ(line.event->value, expected) << "line " << line.number;
    ++expected;
  }
  EXPECT_EQ(expected, 10000);
  std::fclose(file);
}

}  // namespace
}  // namespace korvu::trace
