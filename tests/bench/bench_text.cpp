#include "bench_text.h"

#include <cstdint>
#include <string_view>

namespace vz::bench {

namespace {

// A small fixed generator, so every run and every program speaks the very same bytes.
class Generator {
 public:
  uint32_t Next() {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 17;
    state_ ^= state_ << 5;
    return state_;
  }
  uint32_t Below(uint32_t bound) { return Next() % bound; }

 private:
  uint32_t state_ = 0x2545F491u;
};

constexpr std::string_view kLetters = "etaoinshrdlucmfwypvbgkjqxz";
constexpr std::string_view kLatin1Letters = "\xE9\xE8\xE0\xE4\xF6\xFC\xE7\xF1\xC9\xDF";
constexpr std::string_view kPunctuation = ",.;:?!";
// Commands a host places between words: speed, pitch, volume, an index marker, a voice.
constexpr std::string_view kCommands[] = {
    "\x01"
    "5S",
    "\x01"
    "50P",
    "\x01"
    "6V",
    "\x01"
    "12I",
    "\x01"
    "7O"};

}  // namespace

std::string MakeSpeechText(size_t size) {
  Generator random;
  std::string text;
  text.reserve(size + 16);
  size_t lineLength = 0;
  while (text.size() < size) {
    const uint32_t roll = random.Below(100);
    if (roll < 2) {
      text += kCommands[random.Below(std::size(kCommands))];
    } else if (roll < 4) {
      text += kLatin1Letters[random.Below(kLatin1Letters.size())];
    }
    const uint32_t wordLength = 1 + random.Below(9);
    for (uint32_t i = 0; i < wordLength; ++i) {
      char letter = kLetters[random.Below(kLetters.size())];
      if (i == 0 && random.Below(8) == 0)
        letter = static_cast<char>(letter - 'a' + 'A');
      text += letter;
    }
    if (random.Below(10) == 0)
      text += kPunctuation[random.Below(kPunctuation.size())];
    lineLength += wordLength + 1;
    if (lineLength > 70) {
      text += '\n';
      lineLength = 0;
    } else {
      text += ' ';
    }
  }
  text.resize(size);
  return text;
}

}  // namespace vz::bench
