// The streaming reader of the card's call record.
#include "korvu_language/record_reader.h"

#include <cstring>

namespace korvu::trace {

bool RecordReader::Fill() {
  if (file_ == nullptr || failed_) {
    return false;
  }
  start_ = 0;
  end_ = std::fread(buffer_, 1, sizeof buffer_, file_);
  if (end_ == 0) {
    failed_ = std::ferror(file_) != 0;
    return false;
  }
  return true;
}

bool RecordReader::Next(RecordLine* line) {
  line_.clear();
  bool any = false;  // a byte of a line was read
  bool cut = false;  // the line was longer than what is kept
  while (true) {
    if (start_ == end_ && !Fill()) {
      if (!any) {
        return false;
      }
      break;  // a last line without a line end
    }
    any = true;
    const char* from = buffer_ + start_;
    const std::size_t available = end_ - start_;
    const void* newline = std::memchr(from, '\n', available);
    const std::size_t length =
        newline != nullptr ? static_cast<std::size_t>(static_cast<const char*>(newline) - from)
                           : available;
    // Keep a little more than is shown, so that a "\r" before the end is still seen.
    const std::size_t room = kShownLineBytes + 2 - line_.size();
    line_.append(from, length < room ? length : room);
    cut = cut || length > room;
    start_ += length;
    if (newline != nullptr) {
      ++start_;
      break;
    }
  }
  ++number_;
  line->number = number_;
  line->event = cut ? std::nullopt : ParseEvent(line_);
  std::string_view text(line_);
  if (!text.empty() && text.back() == '\r') {
    text.remove_suffix(1);
  }
  line->text = text.substr(0, kShownLineBytes);
  return true;
}

}  // namespace korvu::trace
