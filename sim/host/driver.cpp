// Loading the driver and calling its slots.
#include "korvu_host/driver.h"

#include <cstdio>

namespace korvu::host {

namespace hv = hostview;

namespace {

// Brings a speech driver into the process and turns each slot of its object into a typed C++ call.
// Load finds the two exports, compares the interface version and fetches the object, and the
// resulting DriverModule keeps the library loaded. A Driver borrows that object pointer, so the
// module has to outlive it. Statuses and numbers go back to the caller as the driver gave them,
// while texts pass through Copy and become strings the host owns.
constexpr char kInterfaceExport[] = "GetTTSInterface";
constexpr char kVersionExport[] = "GetTTSInterfaceVersion";

// The result takes 11 bytes with its NUL, so the buffer has room to spare. Leading zeros are kept:
// 0x3000000 prints as "0x03000000".
std::string Hex32(std::uint32_t value) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "0x%08X", static_cast<unsigned>(value));
  return buffer;
}

// A returned text, or "(null)" for a null address.
std::string Copy(hv::Text text) {
  // Building a std::string from a null pointer is undefined, so null is tested first.
  return text != nullptr ? std::string(text) : std::string("(null)");
}

}  // namespace

// The steps run from file to object, and the first to fail sets both outputs and returns null. On
// success *failure becomes kNone and *message is left as it was.
std::unique_ptr<DriverModule> DriverModule::Load(const std::string& path, LoadFailure* failure,
                                                 std::string* message) {
  // The constructor is private, which rules out std::make_unique. Holding the module from the
  // start means that each early return below runs the destructor, which unloads whatever was
  // loaded.
  std::unique_ptr<DriverModule> module(new DriverModule);
  module->path_ = platform::FullPath(path);
  const std::string& full = module->path_;

  std::string reason;
  module->library_ = platform::LoadLibraryAt(full, &reason);
  if (module->library_ == nullptr) {
    *failure = LoadFailure::kCannotLoad;
    *message = "cannot load the driver " + full + ": " + reason;
    return nullptr;
  }

  // Both exports are looked up before either is tested, so one message can name both.
  auto* get_interface = reinterpret_cast<hv::GetTTSInterfaceFn>(
      platform::FindExport(module->library_, kInterfaceExport));
  auto* get_version = reinterpret_cast<hv::GetTTSInterfaceVersionFn>(
      platform::FindExport(module->library_, kVersionExport));
  if (get_interface == nullptr || get_version == nullptr) {
    // With both absent this builds "GetTTSInterface and GetTTSInterfaceVersion"; with one absent,
    // just that name.
    std::string missing = get_interface == nullptr ? kInterfaceExport : "";
    if (get_version == nullptr) {
      missing += missing.empty() ? kVersionExport : std::string(" and ") + kVersionExport;
    }
    *failure = LoadFailure::kMissingExport;
    *message = full + " is not a speech driver: it does not export " + missing;
    return nullptr;
  }

  // The version is settled before GetTTSInterface is called, so a driver of another version is not
  // asked for an object.
  module->version_ = get_version();
  if (module->version_ != hv::kInterfaceVersion) {
    *failure = LoadFailure::kWrongVersion;
    *message = full + " speaks interface version " + Hex32(module->version_) +
               "; this host speaks " + Hex32(hv::kInterfaceVersion);
    return nullptr;
  }

  // Starting from null exposes a driver that returns 0 without writing an object.
  hv::Object* object = nullptr;
  const std::int32_t status = get_interface(&object);
  if (status != 0 || object == nullptr) {
    *failure = LoadFailure::kNoObject;
    *message = full + ": GetTTSInterface returned " + std::to_string(status) +
               (object == nullptr ? " and no driver object" : "");
    return nullptr;
  }
  module->object_ = object;
  *failure = LoadFailure::kNone;
  return module;
}

// The library is null when loading it failed. After the unload the object's slots lead to code
// that is gone, so no Driver may call through it any more.
DriverModule::~DriverModule() {
  if (library_ != nullptr) {
    platform::UnloadLibrary(library_);
  }
}

// The slot is a run-time value and the function type is fixed here, so the caller must pass a slot
// that really returns 32 bits.
std::uint32_t Driver::U32(hv::Slot slot) const {
  return hv::Call<hv::U32Fn>(object_, slot);
}

std::uint16_t Driver::U16(hv::Slot slot) const {
  return hv::Call<hv::U16Fn>(object_, slot);
}

std::string Driver::Text(hv::Slot slot) const {
  return Copy(hv::Call<hv::TextFn>(object_, slot));
}

std::string Driver::IndexCommand(std::uint16_t index) const {
  // Here the slot is a template argument, known at compile time, unlike in the getters above.
  return Copy(hv::Call<hv::kIndexCommand>(object_, index));
}

std::string Driver::VoiceCommand(const std::string& name) const {
  return Copy(hv::Call<hv::kVoiceCommand>(object_, name.c_str()));
}

std::string Driver::SpeedCommand(std::uint32_t speed) const {
  return Copy(hv::Call<hv::kSpeedCommand>(object_, speed));
}

std::string Driver::PitchCommand(std::uint16_t pitch) const {
  return Copy(hv::Call<hv::kPitchCommand>(object_, pitch));
}

std::string Driver::VolumeCommand(std::uint32_t volume) const {
  return Copy(hv::Call<hv::kVolumeCommand>(object_, volume));
}

// The text goes over as a C string, so a NUL inside it marks its end for the driver.
std::int32_t Driver::Speak(const std::string& text) const {
  return hv::Call<hv::kSpeak>(object_, text.c_str());
}

std::int32_t Driver::Stop() const {
  return hv::Call<hv::kStop>(object_);
}

std::int32_t Driver::Pause() const {
  return hv::Call<hv::kPause>(object_);
}

std::int32_t Driver::Resume() const {
  return hv::Call<hv::kResume>(object_);
}

std::int32_t Driver::PollIndex() const {
  return hv::Call<hv::kPollIndex>(object_);
}

std::int32_t Driver::Open() const {
  // The four arguments mean nothing to the driver; zeros, as a host with no wishes would pass.
  return hv::Call<hv::kOpen>(object_, 0u, 0u, 0u, 0u);
}

std::int32_t Driver::Close() const {
  return hv::Call<hv::kClose>(object_);
}

std::int32_t Driver::SetIndexCallback(hv::IndexCallback callback, std::int32_t value) const {
  return hv::Call<hv::kSetIndexCallback>(object_, callback, value);
}

std::int32_t Driver::RaiseIndex(std::int32_t index) const {
  return hv::Call<hv::kRaiseIndex>(object_, index);
}

std::int32_t Driver::LoadSettings(const std::string& path) const {
  return hv::Call<hv::kLoadSettings>(object_, path.c_str());
}

std::int32_t Driver::LoadInternalVoices() const {
  return hv::Call<hv::kLoadInternalVoices>(object_);
}

std::vector<std::string> Driver::ListVoices() const {
  return List(hv::kListVoices);
}

std::vector<std::string> Driver::ListLanguages() const {
  return List(hv::kListLanguages);
}

std::vector<std::string> Driver::List(hv::Slot slot) const {
  // The driver fills up to 50 entries and does not check the array's size: give it all 50. A
  // count the driver did not write shows as the sentinel and is cut to the array.
  constexpr std::uint16_t kListCapacity = 50;
  constexpr std::uint16_t kUnwritten = 0xCCCC;
  // Zeroed entries make a name the driver left unset come out as "(null)" instead of a stray
  // pointer.
  hv::Text names[kListCapacity] = {};
  std::uint16_t count = kUnwritten;
  hv::Call<hv::ListFn>(object_, slot, names, 0u, &count);
  std::vector<std::string> result;
  // A count of 3 yields three names and 0 an empty list; an untouched count, 52428, stops at 50.
  for (std::uint16_t i = 0; i < count && i < kListCapacity; ++i) {
    result.push_back(Copy(names[i]));
  }
  return result;
}

std::int32_t Driver::VoiceSpeed(const std::string& name) const {
  return hv::Call<hv::kGetVoiceSpeed>(object_, name.c_str());
}

std::int32_t Driver::VoiceVolume(const std::string& name) const {
  return hv::Call<hv::kGetVoiceVolume>(object_, name.c_str());
}

// Pitch comes back in 16 bits, whereas speed and volume use 32.
std::int16_t Driver::VoicePitch(const std::string& name) const {
  return hv::Call<hv::kGetVoicePitch>(object_, name.c_str());
}

std::int32_t Driver::AlwaysOne() const {
  return hv::Call<hv::kAlwaysOne>(object_);
}

std::int32_t Driver::FixedCode() const {
  return hv::Call<hv::kFixedCode>(object_, 0u);
}

std::int32_t Driver::QueryOptionA() const {
  return hv::Call<hv::kQueryOptionA>(object_);
}

std::int32_t Driver::QueryOptionB() const {
  return hv::Call<hv::kQueryOptionB>(object_);
}

// An empty text stays empty, so it can be told from a null address.
std::string Driver::BlankCommand() const {
  return Copy(hv::Call<hv::kBlankCommand>(object_, 0u));
}

std::string Driver::BlankText() const {
  return Copy(hv::Call<hv::kBlankText>(object_));
}

}  // namespace korvu::host
