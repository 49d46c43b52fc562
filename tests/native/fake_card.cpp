#include "fake_card.h"

namespace vz::testing {

FakeCard* FakeCard::current = nullptr;

namespace {

int32_t WriteByte(int32_t b) {
  FakeCard::current->calls.push_back({"WriteByte", b});
  return 0;
}
int32_t WriteByteImmediate(int32_t b) {
  FakeCard::current->calls.push_back({"WriteByteImmediate", b});
  return 0;
}
int32_t ReadByte() {
  FakeCard& card = *FakeCard::current;
  const int32_t result =
      card.scriptPosition < card.script.size() ? card.script[card.scriptPosition++] : 255;
  card.calls.push_back({"ReadByte", result});
  return result;
}
int32_t ReadyCheck() {
  FakeCard::current->calls.push_back({"ReadyCheck", 0});
  return 1;
}
int32_t CheckVxdStatus() {
  FakeCard::current->calls.push_back({"CheckVxdStatus", 1});
  return 1;
}
int32_t PauseSpeech() {
  FakeCard::current->calls.push_back({"PauseSpeech", 0});
  return 0;
}
int32_t ResumeSpeech() {
  FakeCard::current->calls.push_back({"ResumeSpeech", 0});
  return 0;
}

// The connection's load is the fake's; a release of it is counted and goes no further. Any other
// system call made while a fake card is bound is the platform's own.
void ReleaseFake(platform::LibraryHandle /*library*/) {
  ++FakeCard::current->releases;
}

const platform::OsCalls kFakeCalls = {
    platform::kSystemCalls.LoadCardLibrary, platform::kSystemCalls.FindEntry,   &ReleaseFake,
    platform::kSystemCalls.ModuleFileName,  platform::kSystemCalls.ReadProfile,
};

template <typename Fn>
device::EntryPoint Entry(Fn fn) {
  return reinterpret_cast<device::EntryPoint>(fn);
}

// Any non-null handle marks the connection open.
platform::LibraryHandle FakeHandle() {
  static char marker;
  return reinterpret_cast<platform::LibraryHandle>(&marker);
}

}  // namespace

FakeCard::FakeCard(KorvuDriver& driver) : driver_(driver) {
  current = this;
  driver_.Os = &kFakeCalls;
  driver_.Connection = {
      FakeHandle(),
      {Entry(&WriteByte), Entry(&ReadByte), Entry(&WriteByteImmediate), Entry(&ReadyCheck),
       Entry(&CheckVxdStatus), Entry(&PauseSpeech), Entry(&ResumeSpeech)}};
}

FakeCard::~FakeCard() {
  driver_.Connection = {};
  driver_.Os = &platform::kSystemCalls;
  current = nullptr;
}

}  // namespace vz::testing
