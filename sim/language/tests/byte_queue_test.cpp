// Tests of the byte queue that waits in a file when it grows.
#include "korvu_language/byte_queue.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace korvu::trace {
namespace {

// A byte pattern that repeats only every 251 bytes, so that a chunk out of place shows.
char PatternByte(std::uint64_t i) {
  return static_cast<char>(i % 251);
}

// Pushes and pops in rounds of different sizes, many times the chunk kept in memory, and checks
// that every byte comes out once, in order.
TEST(ByteQueue, KeepsOrderAcrossTheFileWhateverTheRhythm) {
  struct Row {
    std::uint64_t push;  // bytes pushed per round
    std::uint64_t pop;   // bytes popped per round
    int rounds;
  };
  const std::uint64_t chunk = ByteQueue::kChunkBytes;
  const Row rows[] = {
      {10 * chunk, 0, 1},          // all in, then all out
      {chunk + 7, chunk / 3, 12},  // grows while it is read
      {3, 5, 1000},                // stays small
      {chunk / 2, chunk / 2, 40},  // empties to the file's end again and again
  };
  for (std::size_t r = 0; r < std::size(rows); ++r) {
    ByteQueue queue;
    std::uint64_t pushed = 0;
    std::uint64_t popped = 0;
    bool in_order = true;
    auto pop = [&](std::uint64_t n) {
      for (std::uint64_t i = 0; i < n && !queue.empty(); ++i) {
        in_order = in_order && queue.Pop() == static_cast<unsigned char>(PatternByte(popped));
        ++popped;
      }
    };
    for (int round = 0; round < rows[r].rounds; ++round) {
      for (std::uint64_t i = 0; i < rows[r].push; ++i) {
        queue.Push(PatternByte(pushed++));
      }
      EXPECT_EQ(queue.size(), pushed - popped) << "row " << r;
      pop(rows[r].pop);
    }
    pop(pushed);
    EXPECT_TRUE(in_order) << "row " << r;
    EXPECT_EQ(popped, pushed) << "row " << r;
    EXPECT_TRUE(queue.empty()) << "row " << r;
    EXPECT_EQ(queue.Pop(), -1) << "row " << r;
  }
}

TEST(ByteQueue, PopIntoTakesAtMostWhatIsAsked) {
  ByteQueue queue;
  const std::string text(3 * ByteQueue::kChunkBytes + 11, 'x');
  queue.Append(text);
  std::string out;
  EXPECT_EQ(queue.PopInto(&out, 5), 5u);
  EXPECT_EQ(queue.PopInto(&out, text.size()), text.size() - 5);
  EXPECT_EQ(out, text);
  EXPECT_EQ(queue.PopInto(&out, 1), 0u);
}

TEST(ByteQueue, ClearDropsEverythingAndTheQueueGoesOn) {
  ByteQueue queue;
  queue.Append(std::string(2 * ByteQueue::kChunkBytes, 'a'));
  queue.Pop();
  queue.Clear();
  EXPECT_TRUE(queue.empty());
  EXPECT_EQ(queue.Pop(), -1);
  queue.Append("bc");
  EXPECT_EQ(queue.Pop(), 'b');
  EXPECT_EQ(queue.Pop(), 'c');
  EXPECT_EQ(queue.Pop(), -1);
}

}  // namespace
}  // namespace korvu::trace
