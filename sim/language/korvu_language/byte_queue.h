// A first-in first-out queue of bytes whose memory stays the same however much it holds: beyond
// a few chunks in memory, the bytes wait in a temporary file. The simulated card queues what it
// has not yet spoken in one, and the trace decoder the line it has not yet finished.
//
// When the system gives no temporary file, the bytes stay in memory: nothing is ever dropped.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

namespace korvu::trace {

class ByteQueue {
 public:
  ByteQueue() = default;
  ByteQueue(const ByteQueue&) = delete;
  ByteQueue& operator=(const ByteQueue&) = delete;
  ByteQueue(ByteQueue&& other) noexcept;
  ByteQueue& operator=(ByteQueue&& other) noexcept;
  ~ByteQueue();

  void Push(char byte) {
    tail_.push_back(byte);
    ++size_;
    if (tail_.size() >= kChunkBytes) {
      Spill();
    }
  }
  void Append(std::string_view bytes);

  // The byte at the front, taken out; -1 when the queue is empty.
  int Pop() {
    if (head_next_ == head_.size() && !Refill()) {
      return -1;
    }
    --size_;
    return static_cast<unsigned char>(head_[head_next_++]);
  }
  // Takes up to `max` bytes from the front and appends them to *out; returns how many.
  std::size_t PopInto(std::string* out, std::size_t max);

  std::uint64_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  void Clear();

  // Bytes kept in memory at most, besides one chunk being read.
  static constexpr std::size_t kChunkBytes = 64 * 1024;

 private:
  // Moves the tail into the file (opening it at first need).
  void Spill();
  // Makes head_ hold the next bytes; false when there are none.
  bool Refill();
  void Release();

  std::string head_;           // bytes being taken from the front
  std::size_t head_next_ = 0;  // the next of them
  std::string tail_;           // the latest bytes, not yet in the file
  std::FILE* file_ = nullptr;  // the bytes between head_ and tail_, when there are any
  std::fpos_t read_at_{};      // where the file's next unread byte is
  std::uint64_t in_file_ = 0;  // bytes in the file not yet read
  bool no_file_ = false;       // the system gave no temporary file: everything stays in memory
  std::uint64_t size_ = 0;
};

}  // namespace korvu::trace
