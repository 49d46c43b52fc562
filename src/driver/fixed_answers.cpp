// The base class's operations that answer without the card: the blank command (slot 18), the
// index callback (33, 57) and the base's index poll (34), Close of the registry's blocks (41), the
// fixed answers and options (42 to 49, 51) and the base's destructor slot (54).
#include <cstdlib>

#include "device/entry_call.h"
#include "driver/tts_driver.h"

namespace vz {

namespace {
// Answers of operations whose meaning to the host is a fixed value.
constexpr int32_t kAlwaysOne = 1;
constexpr int32_t kFixedCode = 119;
constexpr int32_t kOptionAnswer = 1;
}  // namespace

const char* TTSDriver::BlankCommand(uint32_t /*ignored*/) {
  return nullptr;
}

int32_t TTSDriver::SetIndexCallback(IndexCallbackFn callback, int32_t data) {
  IndexCallback = callback;
  IndexCallbackData = data;
  return kStatusOk;
}

int32_t TTSDriver::PollIndex() {
  return kStatusOk;
}

int32_t TTSDriver::RaiseIndex(int32_t value) {
  if (IndexCallback == nullptr)
    return 0;
  return device::Call(reinterpret_cast<device::EntryPoint>(IndexCallback), IndexCallbackData,
                      value);
}

// Releases the registry's heap blocks. Nothing allocates one, so normally there is nothing to do.
int32_t TTSDriver::Close() {
  for (VoiceEntry& slot : Voices) {
    if (slot.HeapBlock != nullptr) {
      std::free(slot.HeapBlock);
      slot.HeapBlock = nullptr;
    }
  }
  return kStatusOk;
}

int32_t TTSDriver::AlwaysOne() {
  return kAlwaysOne;
}
void TTSDriver::IgnoreThree(uint32_t, uint32_t, uint32_t) {}
int32_t TTSDriver::FixedCode(uint32_t /*ignored*/) {
  return kFixedCode;
}
void TTSDriver::SetOptionA(int32_t value) {
  OptionA = value;
}
int32_t TTSDriver::QueryOptionA() {
  return kOptionAnswer;
}
void TTSDriver::SetOptionB(int32_t value) {
  OptionB = value;
}
int32_t TTSDriver::QueryOptionB() {
  return kOptionAnswer;
}
int32_t TTSDriver::IgnoreOne(uint32_t /*ignored*/) {
  return 0;
}

// The base part has nothing to destroy.
void* TTSDriver::DestroyForHost(uint32_t /*flags*/) {
  return this;
}

}  // namespace vz
