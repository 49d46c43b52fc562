#include "staged_driver.h"

#include <dlfcn.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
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
    return;
  }
  // The buffer's address is what the name getters hand out (the fresh object's empty name is
  // copied into it, which is what it holds after load anyway).
  sharedText_ = Call<hv::TextFn>(hv::kGetVoiceName);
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

std::vector<unsigned char> StagedDriver::ObjectBytesWithout(const void* field, size_t size) {
  const auto* p = reinterpret_cast<const unsigned char*>(object_);
  std::vector<unsigned char> bytes(p, p + sizeof(vz::KorvuDriver));
  const size_t at = static_cast<size_t>(static_cast<const unsigned char*>(field) - p);
  std::fill_n(bytes.begin() + static_cast<std::ptrdiff_t>(at), size, 0);
  return bytes;
}

std::vector<unsigned char> StagedDriver::ObjectBytes() {
  return ObjectBytesWithout(&Inside().Connection, sizeof Inside().Connection);
}

std::vector<unsigned char> StagedDriver::Snapshot() {
  std::vector<unsigned char> bytes =
      ObjectBytesWithout(&Inside().Counters, sizeof Inside().Counters);
  bytes.insert(bytes.end(), sharedText_, sharedText_ + sizeof vz::SharedText);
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
