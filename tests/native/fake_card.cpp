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

template <typename Fn>
device::EntryPoint Entry(Fn fn) {
  return reinterpret_cast<device::EntryPoint>(fn);
}

// Any non-null handle marks the connection open; the fake is never released through the platform.
platform::LibraryHandle FakeHandle() {
  static char marker;
  return reinterpret_cast<platform::LibraryHandle>(&marker);
}

}  // namespace

FakeCard::FakeCard() {
  current = this;
  device::DeviceLibrary = FakeHandle();
  device::DeviceEntryPoints = {
      Entry(&WriteByte),      Entry(&ReadByte),    Entry(&WriteByteImmediate), Entry(&ReadyCheck),
      Entry(&CheckVxdStatus), Entry(&PauseSpeech), Entry(&ResumeSpeech)};
}

FakeCard::~FakeCard() {
  device::ForgetConnection();
  current = nullptr;
}

}  // namespace vz::testing
