// The byte queue that waits in a temporary file when it grows.
#include "korvu_language/byte_queue.h"

#include <algorithm>
#include <utility>

namespace korvu::trace {

ByteQueue::ByteQueue(ByteQueue&& other) noexcept {
  *this = std::move(other);
}

ByteQueue& ByteQueue::operator=(ByteQueue&& other) noexcept {
  if (this != &other) {
    Release();
    head_ = std::move(other.head_);
    head_next_ = other.head_next_;
    tail_ = std::move(other.tail_);
    file_ = std::exchange(other.file_, nullptr);
    read_at_ = other.read_at_;
    in_file_ = std::exchange(other.in_file_, 0);
    no_file_ = other.no_file_;
    size_ = std::exchange(other.size_, 0);
    other.head_.clear();
    other.head_next_ = 0;
    other.tail_.clear();
  }
  return *this;
}

ByteQueue::~ByteQueue() {
  Release();
}

void ByteQueue::Release() {
  if (file_ != nullptr) {
    std::fclose(file_);
    file_ = nullptr;
  }
}

void ByteQueue::Append(std::string_view bytes) {
  for (char c : bytes) {
    Push(c);
  }
}

void ByteQueue::Spill() {
  if (no_file_) {
    return;
  }
  if (file_ == nullptr) {
    file_ = std::tmpfile();
    if (file_ == nullptr || std::fgetpos(file_, &read_at_) != 0) {
      Release();
      no_file_ = true;
      return;
    }
  }
  // Writes go to the end; reads come back to read_at_.
  if (std::fseek(file_, 0, SEEK_END) != 0 ||
      std::fwrite(tail_.data(), 1, tail_.size(), file_) != tail_.size()) {
    // A full disk: keep this and everything after it in memory from now on. What is in the file
    // up to here still comes back first.
    no_file_ = true;
    return;
  }
  in_file_ += tail_.size();
  tail_.clear();
}

bool ByteQueue::Refill() {
  head_.clear();
  head_next_ = 0;
  if (in_file_ > 0) {
    const std::size_t want =
        in_file_ < kChunkBytes ? static_cast<std::size_t>(in_file_) : kChunkBytes;
    head_.resize(want);
    std::size_t got = 0;
    if (std::fsetpos(file_, &read_at_) == 0) {
      got = std::fread(head_.data(), 1, want, file_);
    }
    head_.resize(got);
    if (got == 0) {
      // The file cannot be read back: what it held is lost, so say so by dropping it from the
      // count rather than handing out bytes that were never written.
      size_ -= in_file_;
      in_file_ = 0;
    } else {
      in_file_ -= got;
      std::fgetpos(file_, &read_at_);
    }
    if (in_file_ == 0) {
      // All read back: a later spill starts a fresh file, so that the file never outgrows what
      // the queue holds.
      Release();
    }
    if (!head_.empty()) {
      return true;
    }
  }
  if (tail_.empty()) {
    return false;
  }
  head_.swap(tail_);
  return true;
}

std::size_t ByteQueue::PopInto(std::string* out, std::size_t max) {
  std::size_t taken = 0;
  while (taken < max) {
    if (head_next_ == head_.size() && !Refill()) {
      break;
    }
    const std::size_t n = std::min(max - taken, head_.size() - head_next_);
    out->append(head_, head_next_, n);
    head_next_ += n;
    size_ -= n;
    taken += n;
  }
  return taken;
}

void ByteQueue::Clear() {
  head_.clear();
  head_next_ = 0;
  tail_.clear();
  in_file_ = 0;
  size_ = 0;
  Release();
}

}  // namespace korvu::trace
