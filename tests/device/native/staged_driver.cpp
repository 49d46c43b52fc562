#include "staged_driver.h"

#include <dlfcn.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace devicetest {

namespace fs = std::filesystem;

std::string StageDir(const std::string& variant) {
  return std::string(VZ_DEVICE_STAGE_ROOT) + "/device_" + variant;
}

std::string StagedDriverPath(const std::string& variant) {
  return StageDir(variant) + "/vazaver.so";
}

std::string StagedCardPath(const std::string& variant) {
  return StageDir(variant) + "/korvudll.so";
}

bool IsLoaded(const std::string& path) {
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
  if (handle == nullptr)
    return false;
  dlclose(handle);  // RTLD_NOLOAD took a reference of its own
  return true;
}

StagedDriver::StagedDriver(const std::string& path) : path_(path) {
  if (IsLoaded(path)) {
    ADD_FAILURE() << path << " is loaded already";
    return;
  }
  handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle_ == nullptr) {
    ADD_FAILURE() << "cannot load " << path << ": " << dlerror();
    return;
  }
  auto get = reinterpret_cast<hv::GetTTSInterfaceFn>(dlsym(handle_, "GetTTSInterface"));
  if (get == nullptr || get(&object_) != 0 || object_ == nullptr) {
    ADD_FAILURE() << "GetTTSInterface gave no driver object";
    Unload();
  }
}

StagedDriver::~StagedDriver() {
  Unload();
}

void StagedDriver::Unload() {
  if (handle_ == nullptr)
    return;
  EXPECT_EQ(dlclose(handle_), 0) << dlerror();
  handle_ = nullptr;
  object_ = nullptr;
  EXPECT_FALSE(IsLoaded(path_)) << path_ << " stayed loaded";
}

uint32_t StagedDriver::Number(const devicecases::NumberDefault& row) {
  if (row.width == devicecases::Width::k16)
    return Call<hv::U16Fn>(row.slot);
  return Call<hv::U32Fn>(row.slot);
}

std::vector<std::string> StagedDriver::Voices() {
  const char* names[50] = {};
  uint16_t count = 0xCCCC;
  EXPECT_EQ((Call<hv::ListFn>(hv::kListVoices, names, 0u, &count)), 0);
  std::vector<std::string> result;
  for (uint16_t i = 0; i < count && i < 50; ++i)
    result.push_back(names[i] != nullptr ? names[i] : "(null)");
  return result;
}

void* StagedDriver::Inside(const char* mangledName) {
  void* address = dlsym(handle_, mangledName);
  if (address == nullptr)
    ADD_FAILURE() << "the module exports no " << mangledName;
  return address;
}

vz::control::IndexCounters& StagedDriver::Counters() {
  return *static_cast<vz::control::IndexCounters*>(Inside("_ZN2vz7control16TheIndexCountersE"));
}

vz::platform::LibraryHandle& StagedDriver::DeviceLibrary() {
  return *static_cast<vz::platform::LibraryHandle*>(Inside("_ZN2vz6device13DeviceLibraryE"));
}

std::vector<unsigned char> StagedDriver::ObjectBytes() {
  const auto* p = reinterpret_cast<const unsigned char*>(object_);
  return std::vector<unsigned char>(p, p + sizeof(vz::KorvuDriver));
}

std::vector<unsigned char> StagedDriver::Snapshot() {
  std::vector<unsigned char> bytes;
  auto add = [&bytes](const void* address, size_t size) {
    const auto* p = static_cast<const unsigned char*>(address);
    bytes.insert(bytes.end(), p, p + size);
  };
  add(object_, sizeof(vz::KorvuDriver));
  add(Inside("_ZN2vz10SharedTextE"), sizeof vz::SharedText);
  add(Inside("_ZN2vz6device13DeviceLibraryE"), sizeof vz::device::DeviceLibrary);
  add(Inside("_ZN2vz6device17DeviceEntryPointsE"), sizeof vz::device::DeviceEntryPoints);
  add(Inside("_ZN2vz6device18ProcessTerminatingE"), sizeof vz::device::ProcessTerminating);
  return bytes;
}

std::vector<Callback> gCallbacks;

int32_t RecordCallback(int32_t data, int32_t index) {
  gCallbacks.push_back({data, index});
  return 0;
}

std::vector<Callback> CallbacksOf(int32_t data, const std::vector<int32_t>& indexes) {
  std::vector<Callback> calls;
  for (int32_t index : indexes)
    calls.push_back({data, index});
  return calls;
}

CardFiles::CardFiles() {
  std::string pattern = (fs::temp_directory_path() / "vz-device-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) {
    ADD_FAILURE() << "no scratch folder";
  }
  dir_ = pattern;
  record_ = dir_ + "/record.txt";
  control_ = dir_ + "/control.txt";
  Write("record.txt", "");
  Control("");
  setenv("KORVU_SIM_RECORD", record_.c_str(), 1);
  setenv("KORVU_SIM_CONTROL", control_.c_str(), 1);
  unsetenv("KORVU_SIM_TRACE");
}

CardFiles::~CardFiles() {
  unsetenv("KORVU_SIM_RECORD");
  unsetenv("KORVU_SIM_CONTROL");
  std::error_code ignored;
  fs::remove_all(dir_, ignored);
}

void CardFiles::Control(const std::string& text) {
  Write("control.txt", text);
}

Lines CardFiles::Take() {
  Lines lines;
  std::ifstream in(record_);
  for (std::string line; std::getline(in, line);)
    lines.push_back(line);
  Lines fresh(lines.begin() + static_cast<std::ptrdiff_t>(std::min(taken_, lines.size())),
              lines.end());
  taken_ = lines.size();
  return fresh;
}

std::string CardFiles::Write(const std::string& name, const std::string& text) {
  const std::string path = dir_ + "/" + name;
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  return path;
}

}  // namespace devicetest
