// What every fuzz target shares: a failing property aborts with a message, a fresh driver object as
// the module has it after load, and a reader that takes the fuzzer's bytes apart.
//
// A target defines LLVMFuzzerTestOneInput and checks its properties with FUZZ_CHECK. Under
// libFuzzer an abort is a finding and the input is saved; under the replay main (replay_main.cpp)
// it fails the test that runs the seed corpus.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "driver/korvu_driver.h"
#include "fresh_driver.h"

// Prints where and why, then aborts. The message is printf-style.
#define FUZZ_CHECK(condition, ...)                                                            \
  do {                                                                                        \
    if (!(condition)) {                                                                       \
      std::fprintf(stderr, "%s:%d: property failed: %s\n  ", __FILE__, __LINE__, #condition); \
      std::fprintf(stderr, __VA_ARGS__);                                                      \
      std::fprintf(stderr, "\n");                                                             \
      std::abort();                                                                           \
    }                                                                                         \
  } while (false)

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace vz::fuzz {

// A fresh driver that is never bound to a real library: the connection is forgotten before the
// object goes, so its destructor releases nothing through the platform.
class FreshDriver {
 public:
  ~FreshDriver() { driver_->Connection = {}; }

  KorvuDriver& operator*() { return *driver_; }
  KorvuDriver* operator->() { return &*driver_; }
  const unsigned char* bytes() const { return driver_.bytes(); }
  static constexpr size_t size() { return testing::FreshDriver::size(); }

 private:
  testing::FreshDriver driver_;
};

// Takes the fuzzer's bytes from the front. Past the end every read gives 0 (or nothing).
class Input {
 public:
  Input(const uint8_t* data, size_t size) : data_(data), size_(size) {}

  bool empty() const { return position_ >= size_; }
  size_t remaining() const { return empty() ? 0 : size_ - position_; }

  uint8_t Byte() { return empty() ? 0 : data_[position_++]; }
  uint16_t U16() {
    const uint16_t low = Byte();
    return static_cast<uint16_t>(low | (Byte() << 8));
  }
  uint32_t U32() {
    const uint32_t low = U16();
    return low | (static_cast<uint32_t>(U16()) << 16);
  }
  // Up to n bytes.
  std::string Bytes(size_t n) {
    const size_t taken = n < remaining() ? n : remaining();
    std::string out(reinterpret_cast<const char*>(data_ + position_), taken);
    position_ += taken;
    return out;
  }
  // The bytes up to the next NUL (dropped) or the end.
  std::string UntilNul() {
    std::string out;
    while (!empty()) {
      const uint8_t b = Byte();
      if (b == 0)
        break;
      out.push_back(static_cast<char>(b));
    }
    return out;
  }
  std::string Rest() { return Bytes(remaining()); }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t position_ = 0;
};

// True when the field holds a NUL within its capacity.
inline bool Terminated(const char* field, size_t capacity) {
  return std::memchr(field, '\0', capacity) != nullptr;
}

// The text as a readable C literal, for failure messages. A text longer than `limit` bytes shows
// its beginning and its end (where texts that differ often differ) and its length.
inline std::string Quoted(const std::string& text, size_t limit = 80) {
  auto literal = [](const std::string& part) {
    std::string out;
    for (const char ch : part) {
      const unsigned char c = static_cast<unsigned char>(ch);
      if (c >= 0x20 && c < 0x7F && c != '"' && c != '\\') {
        out.push_back(static_cast<char>(c));
      } else {
        char escape[8];
        std::snprintf(escape, sizeof escape, "\\x%02X", c);
        out += escape;
      }
    }
    return out;
  };
  if (text.size() <= limit)
    return "\"" + literal(text) + "\"";
  const size_t tail = limit / 4;
  return "\"" + literal(text.substr(0, limit - tail)) + "\"...\"" +
         literal(text.substr(text.size() - tail)) + "\" (" + std::to_string(text.size()) +
         " bytes)";
}

}  // namespace vz::fuzz
