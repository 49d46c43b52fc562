// The driver as the host sees it: a library loaded by its full path, its two exports, and the
// driver object whose operations are called only by their slot in the operation table
// (hostview/host_slots.h). Nothing of the driver's own sources is used.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "hostview/host_slots.h"
#include "korvu_host/platform.h"

namespace korvu::host {

// Why a driver could not be taken into use. Each has its own exit status (cli.h).
enum class LoadFailure {
  kNone,
  kCannotLoad,     // the system would not load the file
  kMissingExport,  // GetTTSInterface or GetTTSInterfaceVersion is not exported
  kNoObject,       // GetTTSInterface failed or handed out no object
  kWrongVersion,   // GetTTSInterfaceVersion is not the version this host speaks
};

// A loaded driver library with its object. Unloads the library when destroyed.
class DriverModule {
 public:
  // Loads the file at `path` (made absolute first), finds both exports, checks the interface
  // version and fetches the object. On failure returns null, sets *failure and *message.
  static std::unique_ptr<DriverModule> Load(const std::string& path, LoadFailure* failure,
                                            std::string* message);

  DriverModule(const DriverModule&) = delete;
  DriverModule& operator=(const DriverModule&) = delete;
  ~DriverModule();

  const std::string& path() const { return path_; }          // the full path it was loaded from
  std::uint32_t export_version() const { return version_; }  // GetTTSInterfaceVersion's answer
  hostview::Object* object() const { return object_; }
  // The loaded library, for asking the system about the module (never for reading its memory).
  platform::LibraryHandle library() const { return library_; }

 private:
  DriverModule() = default;

  std::string path_;
  platform::LibraryHandle library_ = nullptr;
  std::uint32_t version_ = 0;
  hostview::Object* object_ = nullptr;
};

// The driver object's operations, each a call of its slot with the slot's exact argument and
// result widths. Texts the driver returns are copied at once, so they outlive the driver's
// shared buffers.
class Driver {
 public:
  explicit Driver(hostview::Object* object) : object_(object) {}

  // Field getters by slot: 32-bit ones, 16-bit ones and texts.
  std::uint32_t U32(hostview::Slot slot) const;
  std::uint16_t U16(hostview::Slot slot) const;
  std::string Text(hostview::Slot slot) const;

  // Builders (slots 13 to 17).
  std::string IndexCommand(std::uint16_t index) const;
  std::string VoiceCommand(const std::string& name) const;
  std::string SpeedCommand(std::uint32_t speed) const;
  std::string PitchCommand(std::uint16_t pitch) const;
  std::string VolumeCommand(std::uint32_t volume) const;

  // Device operations; each returns the driver's status.
  std::int32_t Speak(const std::string& text) const;
  std::int32_t Stop() const;
  std::int32_t Pause() const;
  std::int32_t Resume() const;
  std::int32_t PollIndex() const;
  std::int32_t Open() const;
  std::int32_t Close() const;

  std::int32_t SetIndexCallback(hostview::IndexCallback callback, std::int32_t value) const;
  std::int32_t RaiseIndex(std::int32_t index) const;
  std::int32_t LoadSettings(const std::string& path) const;
  // Fills the first registry slots with the built-in voices; needs no card.
  std::int32_t LoadInternalVoices() const;

  // Voice registry and language table.
  std::vector<std::string> ListVoices() const;
  std::vector<std::string> ListLanguages() const;
  std::int32_t VoiceSpeed(const std::string& name) const;
  std::int32_t VoiceVolume(const std::string& name) const;
  std::int16_t VoicePitch(const std::string& name) const;

  // Constants and options.
  std::int32_t AlwaysOne() const;
  std::int32_t FixedCode() const;
  std::int32_t QueryOptionA() const;
  std::int32_t QueryOptionB() const;
  std::string BlankCommand() const;  // "(null)" when the driver returns a null address
  std::string BlankText() const;     // likewise

 private:
  std::vector<std::string> List(hostview::Slot slot) const;

  hostview::Object* object_;
};

}  // namespace korvu::host
