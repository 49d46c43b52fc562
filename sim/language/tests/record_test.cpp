// Tests of reading and writing lines of the card's call record.
#include "korvu_language/record.h"

#include <gtest/gtest.h>

#include <iterator>
#include <limits>
#include <optional>

namespace korvu::trace {
namespace {

constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();

TEST(Record, FormatsAndReadsBackEveryKind) {
  struct Row {
    Event event;
    const char* line;
  };
  const Row rows[] = {
      {{EventKind::kLoad, 0}, "load"},
      {{EventKind::kUnload, 0}, "unload"},
      {{EventKind::kWriteByte, 97}, "WriteByte 97"},
      {{EventKind::kWriteByte, -23}, "WriteByte -23"},
      {{EventKind::kWriteByte, 0}, "WriteByte 0"},
      {{EventKind::kWriteByte, kMin}, "WriteByte -2147483648"},
      {{EventKind::kWriteByteImmediate, 24}, "WriteByteImmediate 24"},
      {{EventKind::kReadByte, 12}, "ReadByte 12"},
      {{EventKind::kReadByte, 261}, "ReadByte 261"},
      {{EventKind::kReadByte, kMax}, "ReadByte 2147483647"},
      {{EventKind::kCheckVxdStatus, 1}, "CheckVxdStatus 1"},
      {{EventKind::kCheckVxdStatus, 0}, "CheckVxdStatus 0"},
      {{EventKind::kReadyCheck, 0}, "ReadyCheck"},
      {{EventKind::kPauseSpeech, 0}, "PauseSpeech"},
      {{EventKind::kResumeSpeech, 0}, "ResumeSpeech"},
  };
  for (std::size_t i = 0; i < std::size(rows); ++i) {
    EXPECT_EQ(FormatEvent(rows[i].event), rows[i].line) << "row " << i;
    EXPECT_EQ(ParseEvent(rows[i].line), rows[i].event) << "row " << i;
  }
}

TEST(Record, AcceptsALineEnd) {
  const char* rows[] = {"ReadByte 5\n", "ReadByte 5\r\n", "ReadByte 5\r"};
  for (std::size_t i = 0; i < std::size(rows); ++i) {
    EXPECT_EQ(ParseEvent(rows[i]), (Event{EventKind::kReadByte, 5})) << "row " << i;
  }
}

TEST(Record, RejectsWhatIsNotARecordLine) {
  const char* rows[] = {
      "",
      "WriteByte",
      "WriteByte ",
      "WriteByte x",
      "WriteByte 1 2",
      "WriteByte  1",
      "WriteByte +1",
      "WriteByte 1x",
      "WriteByte 2147483648",
      "WriteByte -2147483649",
      "writebyte 1",
      "load 1",
      "Load",
      "PauseSpeech ",
      " load",
      "ReadyCheck 1",
      "Speak 1",
  };
  for (std::size_t i = 0; i < std::size(rows); ++i) {
    EXPECT_EQ(ParseEvent(rows[i]), std::nullopt) << "row " << i << ": \"" << rows[i] << "\"";
  }
}

}  // namespace
}  // namespace korvu::trace
