// The card driver: the operations that need the card's command language or the card itself.
#pragma once

#include "host/tts_driver.h"

namespace vz {

constexpr size_t kResultTextCapacity = 200;
constexpr size_t kExtraTextCapacity = 2048;

class KorvuDriver final : public TTSDriver {
 public:
  KorvuDriver() = default;
  KorvuDriver(const KorvuDriver&) = delete;
  KorvuDriver& operator=(const KorvuDriver&) = delete;
  // Does the work of Close at unload; a library still held is released unless the process is
  // terminating.
  ~KorvuDriver();

  const char* IndexCommand(uint16_t index) override;              // slot 13, control/
  const char* VoiceCommand(const char* voiceName) override;       // slot 14, voices/
  const char* SpeedCommand(uint32_t speed) override;              // slot 15, control/
  const char* PitchCommand(uint16_t pitch) override;              // slot 16, control/
  const char* VolumeCommand(uint32_t volume) override;            // slot 17, control/
  const char* BlankCommand(uint32_t ignored) override;            // slot 18
  const char* BlankText() override;                               // slot 19
  int32_t Speak(const char* text) override;                       // slot 29, device/
  int32_t Stop() override;                                        // slot 30, device/
  int32_t Pause() override;                                       // slot 31, device/
  int32_t Resume() override;                                      // slot 32, device/
  int32_t PollIndex() override;                                   // slot 34, device/
  int32_t Open(uint32_t, uint32_t, uint32_t, uint32_t) override;  // slot 40, device/
  int32_t Close() override;                                       // slot 41, device/
  int32_t SetRanges() override;                                   // slot 52, control/
  int32_t LoadInternalVoices() override;                          // slot 53, voices/
  void* DestroyForHost(uint32_t flags) override;                  // slot 54

  char ResultText[kResultTextCapacity];  // result of the five command builders
  char ExtraText[kExtraTextCapacity];    // emptied by Open, read by nothing
};

}  // namespace vz
