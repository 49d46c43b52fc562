// Fuzz target: speech. Arbitrary texts go to Speak against the simulated card, bound in-process in
// place of the card library: every entry point records its call and hands it to the card model.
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
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "korvu_sim/card_model.h"

namespace vz::fuzz {
namespace {

enum class Entry {
  kWriteByte,
  kReadByte,
  kWriteByteImmediate,
  kReadyCheck,
  kCheckVxdStatus,
  kPauseSpeech,
  kResumeSpeech
};

const char* Name(Entry e) {
  static const char* const kNames[] = {"WriteByte",   "ReadByte",       "WriteByteImmediate",
                                       "ReadyCheck",  "CheckVxdStatus", "PauseSpeech",
                                       "ResumeSpeech"};
  return kNames[static_cast<int>(e)];
}

struct Call {
  Entry entry;
  int32_t value;
  bool operator==(const Call&) const = default;
};

std::vector<Call> g_calls;
korvu::sim::CardModel* g_card = nullptr;

int32_t WriteByte(int32_t b) {
  g_calls.push_back({Entry::kWriteByte, b});
  g_card->WriteByte(b);
  return 1;
}
int32_t ReadByte() {
  const int32_t report = g_card->ReadByte();
  g_calls.push_back({Entry::kReadByte, report});
  return report;
}
int32_t WriteByteImmediate(int32_t b) {
  g_calls.push_back({Entry::kWriteByteImmediate, b});
  g_card->WriteByteImmediate(b);
  return 1;
}
int32_t ReadyCheck() {
  g_calls.push_back({Entry::kReadyCheck, 0});
  return 1;
}
int32_t CheckVxdStatus() {
  g_calls.push_back({Entry::kCheckVxdStatus, 0});
  return g_card->CheckVxdStatus();
}
int32_t PauseSpeech() {
  g_calls.push_back({Entry::kPauseSpeech, 0});
  g_card->PauseSpeech();
  return 1;
}
int32_t ResumeSpeech() {
  g_calls.push_back({Entry::kResumeSpeech, 0});
  g_card->ResumeSpeech();
  return 1;
}

template <typename Fn>
device::EntryPoint AsEntry(Fn fn) {
  return reinterpret_cast<device::EntryPoint>(fn);
}

// Any non-null handle marks the connection open; it is never handed to the platform.
platform::LibraryHandle CardHandle() {
  static char marker;
  return reinterpret_cast<platform::LibraryHandle>(&marker);
}

void Bind(KorvuDriver& d) {
  d.Connection = {
      CardHandle(),
      {AsEntry(&WriteByte), AsEntry(&ReadByte), AsEntry(&WriteByteImmediate), AsEntry(&ReadyCheck),
       AsEntry(&CheckVxdStatus), AsEntry(&PauseSpeech), AsEntry(&ResumeSpeech)}};
}

// The byte mapping, written out on its own, into calls (kept between texts, so that a long text
// costs no new allocation).
const std::vector<Call>& ExpectedCalls(const std::string& text) {
  static std::vector<Call> calls;
  calls.clear();
  if (!text.empty() && static_cast<unsigned char>(text[0]) == 0x18) {
    calls.push_back({Entry::kWriteByteImmediate, 0x18});
    return calls;
  }
  for (const char c : text) {
    const int byte = static_cast<unsigned char>(c);
    const int32_t value = byte == 0x0A ? 0 : (byte >= 0x80 ? byte - 256 : byte);
    calls.push_back({Entry::kWriteByte, value});
  }
  calls.push_back({Entry::kWriteByte, 0});
  return calls;
}

// Calls are plain pairs of 32-bit values, so a record compares whole; only a mismatch is looked
// at call by call, for the message.
static_assert(sizeof(Call) == 2 * sizeof(int32_t));
bool SameCalls(const std::vector<Call>& a, const std::vector<Call>& b) {
  return a.size() == b.size() &&
         (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(Call)) == 0);
}

void CheckSpeak(KorvuDriver& d, korvu::sim::CardModel& card, const std::string& text, bool open,
                size_t number) {
  g_calls.clear();
  const size_t piecesBefore = card.queued_pieces();
  const int32_t status = d.Speak(text.c_str());
  const std::string quoted = Quoted(text);

  if (!open) {
    FUZZ_CHECK(status == kStatusFailed,
               "text %zu %s: Speak without a connection returned %d, not the failure", number,
               quoted.c_str(), static_cast<int>(status));
    FUZZ_CHECK(g_calls.empty(), "text %zu %s: Speak without a connection called %s", number,
               quoted.c_str(), Name(g_calls[0].entry));
    return;
  }
  FUZZ_CHECK(status == 0, "text %zu %s: Speak returned %d", number, quoted.c_str(),
             static_cast<int>(status));

  const std::vector<Call>& expected = ExpectedCalls(text);
  if (!SameCalls(g_calls, expected)) {
    for (size_t i = 0; i < expected.size() || i < g_calls.size(); ++i) {
      FUZZ_CHECK(i < g_calls.size(), "call %zu of text %zu missing, expected %s(%d); the text %s",
                 i, number, Name(expected[i].entry), static_cast<int>(expected[i].value),
                 quoted.c_str());
      FUZZ_CHECK(i < expected.size(), "extra call %zu of text %zu, %s(%d); the text %s", i, number,
                 Name(g_calls[i].entry), static_cast<int>(g_calls[i].value), quoted.c_str());
      FUZZ_CHECK(g_calls[i] == expected[i],
                 "call %zu of text %zu is %s(%d), expected %s(%d); the "
                 "text %s",
                 i, number, Name(g_calls[i].entry), static_cast<int>(g_calls[i].value),
                 Name(expected[i].entry), static_cast<int>(expected[i].value), quoted.c_str());
    }
  }

  FUZZ_CHECK(card.open_bytes() == 0, "text %zu %s: the card holds %zu unclosed bytes", number,
             quoted.c_str(), card.open_bytes());
  if (expected[0].entry == Entry::kWriteByteImmediate) {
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
  g_card = &card;
  FreshDriver driver;
  if (open)
    Bind(*driver);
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
    CheckSpeak(*driver, card, text, open, 0);
  } else {
    size_t number = 0;
    do {
      CheckSpeak(*driver, card, in.UntilNul(), open, number++);
    } while (!in.empty());
  }
  g_card = nullptr;
  return 0;
}
