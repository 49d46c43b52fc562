// Fuzz target: speech. Arbitrary texts go to Speak against the simulated card, opened in-process
// over the fake card library: every entry point call is logged and handed to the card model.
//
// Input: a flags byte, then the texts, split at NUL bytes.
//   bit 0  the connection is open (otherwise Speak must call nothing and report a failure)
//   bit 2  the card is paused first
//   bits 1 and 7 set and bits 3 to 6 clear: one long text instead, the rest repeated to more
//          than 65,535 bytes. A long text costs as much as a hundred short ones, so the flags for
//          it are narrow: one input in 64 at random; the seed corpus holds some.
//
// Properties, for every text:
// - The calls are exactly the byte mapping: a text beginning with Ctrl-X gives only one
//   WriteByteImmediate(0x18); otherwise one WriteByte per byte in order, a line feed as 0, a byte
//   above 0x7F as its negative value (-128..-1), every other byte as itself, then one closing 0.
// - Speak returns 0 on an open connection.
// - The card is left with nothing unclosed; it holds one more piece per line feed and one for the
//   text (nothing is spoken without a read), or nothing at all after a stop.
#include <cstdint>
#include <string>
#include <vector>

#include "fake_card.h"
#include "fuzz_support.h"
#include "korvu_sim/card_model.h"

namespace vz::fuzz {
namespace {

using testing::CardCall;
namespace fake = testing::fake;

// The card model behind the fake card's entry points.
class ModelBehind final : public testing::CardBehind {
 public:
  explicit ModelBehind(korvu::sim::CardModel& card) : card_(card) {}
  void WriteByte(int32_t byte) override { card_.WriteByte(byte); }
  int32_t ReadByte() override { return card_.ReadByte(); }
  void WriteByteImmediate(int32_t byte) override { card_.WriteByteImmediate(byte); }
  int32_t CheckVxdStatus() override { return card_.CheckVxdStatus(); }
  void PauseSpeech() override { card_.PauseSpeech(); }
  void ResumeSpeech() override { card_.ResumeSpeech(); }

 private:
  korvu::sim::CardModel& card_;
};

// The byte mapping, written out on its own, into calls (kept between texts, so that a long text
// costs no new allocation).
const std::vector<CardCall>& ExpectedCalls(const std::string& text) {
  static std::vector<CardCall> calls;
  calls.clear();
  if (!text.empty() && static_cast<unsigned char>(text[0]) == 0x18) {
    calls.push_back(fake::WriteByteImmediate(0x18));
    return calls;
  }
  for (const char c : text) {
    const int byte = static_cast<unsigned char>(c);
    const int32_t value = byte == 0x0A ? 0 : (byte >= 0x80 ? byte - 256 : byte);
    calls.push_back(fake::WriteByte(value));
  }
  calls.push_back(fake::WriteByte(0));
  return calls;
}

// The calls are compared whole; only a mismatch is looked at call by call, for the message.
void CheckSpeak(KorvuDriver& d, testing::FakeCard& fake, korvu::sim::CardModel& card,
                const std::string& text, bool open, size_t number) {
  std::vector<CardCall>& calls = fake.calls;
  calls.clear();
  const size_t piecesBefore = card.queued_pieces();
  const int32_t status = d.Speak(text.c_str());
  const std::string quoted = Quoted(text);

  if (!open) {
    FUZZ_CHECK(status == kStatusFailed,
               "text %zu %s: Speak without a connection returned %d, not the failure", number,
               quoted.c_str(), static_cast<int>(status));
    FUZZ_CHECK(calls.empty(), "text %zu %s: Speak without a connection called %s", number,
               quoted.c_str(), testing::Describe(calls[0]).c_str());
    return;
  }
  FUZZ_CHECK(status == 0, "text %zu %s: Speak returned %d", number, quoted.c_str(),
             static_cast<int>(status));

  const std::vector<CardCall>& expected = ExpectedCalls(text);
  if (calls != expected) {
    for (size_t i = 0; i < expected.size() || i < calls.size(); ++i) {
      FUZZ_CHECK(i < calls.size(), "call %zu of text %zu missing, expected %s; the text %s", i,
                 number, testing::Describe(expected[i]).c_str(), quoted.c_str());
      FUZZ_CHECK(i < expected.size(), "extra call %zu of text %zu, %s; the text %s", i, number,
                 testing::Describe(calls[i]).c_str(), quoted.c_str());
      FUZZ_CHECK(calls[i] == expected[i], "call %zu of text %zu is %s, expected %s; the text %s", i,
                 number, testing::Describe(calls[i]).c_str(),
                 testing::Describe(expected[i]).c_str(), quoted.c_str());
    }
  }

  FUZZ_CHECK(card.open_bytes() == 0, "text %zu %s: the card holds %zu unclosed bytes", number,
             quoted.c_str(), card.open_bytes());
  if (expected[0].op == testing::CardOp::kWriteByteImmediate) {
    FUZZ_CHECK(card.queued_pieces() == 0, "text %zu %s: %zu pieces left after a stop", number,
               quoted.c_str(), card.queued_pieces());
  } else {
    size_t lineFeeds = 0;
    for (const char c : text)
      lineFeeds += c == '\n';
    FUZZ_CHECK(card.queued_pieces() == piecesBefore + lineFeeds + 1,
               "text %zu %s: %zu pieces queued, expected %zu", number, quoted.c_str(),
               card.queued_pieces(), piecesBefore + lineFeeds + 1);
  }
}

}  // namespace
}  // namespace vz::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vz::fuzz;
  Input in(data, size);
  const uint8_t flags = in.Byte();
  const bool open = (flags & 1) != 0;

  korvu::sim::CardModel card;
  ModelBehind behind(card);
  FreshDriver driver;
  vz::testing::FakeCard fake(*driver);
  fake.behind = &behind;
  if (open)
    FUZZ_CHECK(fake.Open() == 0, "Open over the card model failed");
  if (flags & 4)
    card.PauseSpeech();

  if ((flags & 0xFA) == 0x82) {
    // More than the 16 bits of a length.
    constexpr size_t kLong = 65536 + 64;
    std::string unit = in.Rest();
    for (char& c : unit)
      c = c != '\0' ? c : ' ';
    if (unit.empty())
      unit = "x";
    std::string text;
    text.reserve(kLong + unit.size());
    while (text.size() <= kLong)
      text += unit;
    CheckSpeak(*driver, fake, card, text, open, 0);
  } else {
    size_t number = 0;
    do {
      CheckSpeak(*driver, fake, card, in.UntilNul(), open, number++);
    } while (!in.empty());
  }
  return 0;
}
