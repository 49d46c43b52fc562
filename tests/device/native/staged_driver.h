// A staged driver module loaded as a host loads it (dlopen by path, GetTTSInterface), called by
// slot position through the host's view of the table, plus the few looks inside the driver object
// that only a native test can take.
//
// And the simulated card's side of a test: a scratch folder of its own with the card's record and
// control file, named to the card through the environment before anything loads it.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "common/device_cases.h"
#include "driver/korvu_driver.h"
#include "hostview/host_slots.h"

namespace devicetest {

namespace hv = hostview;
using devicecases::Lines;

// Folder of a stage made by vz_stage(device_<variant> ...): "cdecl", "nocard", "no-KORVU_ReadByte".
std::string StageDir(const std::string& variant);
std::string StagedDriverPath(const std::string& variant);
std::string StagedCardPath(const std::string& variant);

// Whether the file at `path` is loaded in this process (as a library).
bool IsLoaded(const std::string& path);

class StagedDriver {
 public:
  // Loads the module from `path` (which may be relative); the module must not be loaded already,
  // so that its state is fresh.
  explicit StagedDriver(const std::string& path);
  ~StagedDriver();
  StagedDriver(const StagedDriver&) = delete;
  StagedDriver& operator=(const StagedDriver&) = delete;

  bool loaded() const { return handle_ != nullptr; }
  // Unloads the module and checks that it is gone.
  void Unload();

  template <typename Fn, typename... Args>
  auto Call(hv::Slot slot, Args... args) {
    return hv::Call<Fn>(object_, slot, args...);
  }
  int32_t Open() { return Call<hv::OpenFn>(hv::kOpen, 0u, 0u, 0u, 0u); }
  int32_t Close() { return Call<hv::StatusFn>(hv::kClose); }
  int32_t Speak(const char* text) { return Call<hv::StatusOfTextFn>(hv::kSpeak, text); }
  int32_t Status(hv::Slot slot) { return Call<hv::StatusFn>(slot); }
  uint32_t Number(const devicecases::NumberDefault& row);
  std::string Text(hv::Slot slot) { return Call<hv::TextFn>(slot); }
  int32_t LoadSettings(const std::string& path) {
    return Call<hv::StatusOfTextFn>(hv::kLoadSettings, path.c_str());
  }
  std::vector<std::string> Voices();

  // The driver object's own state, seen through the driver's class (which holds all of it).
  vz::control::IndexCounters& Counters() { return Inside().Counters; }
  vz::platform::LibraryHandle& DeviceLibrary() { return Inside().Connection.library; }
  // Every byte of the driver object and of the name getters' shared buffer: all the state a
  // failing Open must not change (the index counters apart).
  std::vector<unsigned char> Snapshot();
  // Every byte of the driver object but its connection (which Close clears).
  std::vector<unsigned char> ObjectBytes();

 private:
  vz::KorvuDriver& Inside() { return *reinterpret_cast<vz::KorvuDriver*>(object_); }
  // The object's bytes with one of its fields zeroed.
  std::vector<unsigned char> ObjectBytesWithout(const void* field, size_t size);

  std::string path_;
  void* handle_ = nullptr;
  hv::Object* object_ = nullptr;
  const char* sharedText_ = nullptr;  // the name getters' buffer, as GetVoiceName hands it out
};

// The host's index callback: every call, in order.
struct Callback {
  int32_t data;
  int32_t index;
  bool operator==(const Callback&) const = default;
};
inline void PrintTo(const Callback& call, std::ostream* out) {
  *out << "(" << call.data << ", " << call.index << ")";
}
extern std::vector<Callback> gCallbacks;
int32_t RecordCallback(int32_t data, int32_t index);
std::vector<Callback> CallbacksOf(int32_t data, const std::vector<int32_t>& indexes);

// The card's record and control file in a scratch folder of this test's own; constructing one
// names them to the card (KORVU_SIM_RECORD, KORVU_SIM_CONTROL) and empties both.
class CardFiles {
 public:
  CardFiles();
  ~CardFiles();
  CardFiles(const CardFiles&) = delete;
  CardFiles& operator=(const CardFiles&) = delete;

  const std::string& dir() const { return dir_; }
  void Control(const std::string& text);
  // The record lines written since the last call.
  Lines Take();
  // A file in the scratch folder with the given text; returns its path.
  std::string Write(const std::string& name, const std::string& text);

 private:
  std::string dir_;
  std::string record_;
  std::string control_;
  size_t taken_ = 0;
};

}  // namespace devicetest
