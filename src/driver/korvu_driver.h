// The card driver: the operations that need the card's command language or the card itself, and
// the state of the connection to the card.
#pragma once

#include "control/index_rebuild.h"
#include "device/connection.h"
#include "driver/tts_driver.h"

namespace vz {

constexpr size_t kResultTextCapacity = 200;
constexpr size_t kExtraTextCapacity = 2048;

class KorvuDriver final : public TTSDriver {
 public:
  KorvuDriver() = default;
  KorvuDriver(const KorvuDriver&) = delete;
  KorvuDriver& operator=(const KorvuDriver&) = delete;
  // Does the work of Close at unload; a library still held is released unless the process is
  // terminating (ProcessTerminating).
  ~KorvuDriver();

  const char* IndexCommand(uint16_t index) override;              // slot 13, command_builders.cpp
  const char* VoiceCommand(const char* voiceName) override;       // slot 14, voice_lookups.cpp
  const char* SpeedCommand(uint32_t speed) override;              // slot 15, command_builders.cpp
  const char* PitchCommand(uint16_t pitch) override;              // slot 16, command_builders.cpp
  const char* VolumeCommand(uint32_t volume) override;            // slot 17, command_builders.cpp
  const char* BlankCommand(uint32_t ignored) override;            // slot 18, command_builders.cpp
  const char* BlankText() override;                               // slot 19, command_builders.cpp
  int32_t Speak(const char* text) override;                       // slot 29, speak_and_poll.cpp
  int32_t Stop() override;                                        // slot 30, speak_and_poll.cpp
  int32_t Pause() override;                                       // slot 31, speak_and_poll.cpp
  int32_t Resume() override;                                      // slot 32, speak_and_poll.cpp
  int32_t PollIndex() override;                                   // slot 34, speak_and_poll.cpp
  int32_t Open(uint32_t, uint32_t, uint32_t, uint32_t) override;  // slot 40, open_close.cpp
  int32_t Close() override;                                       // slot 41, open_close.cpp
  int32_t SetRanges() override;                                   // slot 52, command_builders.cpp
  int32_t LoadInternalVoices() override;                          // slot 53, voice_lookups.cpp
  void* DestroyForHost(uint32_t flags) override;                  // slot 54, open_close.cpp

  char ResultText[kResultTextCapacity];  // result of the five command builders
  char ExtraText[kExtraTextCapacity];    // emptied by Open, read by nothing
  device::Connection Connection;         // the open connection to the card; all null when none
  control::IndexCounters Counters;       // index read-back of the connection; cleared by each Open
  bool ProcessTerminating;               // set at unload when the whole process ends
};

}  // namespace vz
