// The device-link adapter under Wine: the staged vazaver.jls loaded with LoadLibrary, every slot
// called through the test kit's thunk, which checks the stack pointer and the callee-saved
// registers (a failure there is a failure of the running test), the driver's imports of the
// library loader hooked so that its loads and releases are seen. Nothing of the driver's own
// headers is used: the object's inside is not visible from here, so the counters are not either.
#include <gtest/gtest.h>

#include "common/link_host.h"
#include "wine/wine_support.h"

namespace devicelink {

namespace {

std::string StageDir(const std::string& variant) {
  return winetest::WindowsPath(VZ_DEVICE_STAGE_ROOT) + "\\device_" + variant;
}

bool SamePath(const std::string& a, const std::string& b) {
  return lstrcmpiA(a.c_str(), b.c_str()) == 0;
}

}  // namespace

std::vector<std::string> Conventions() {
  return {"cdecl", "stdcall"};
}

// Beside the driver, beside the host program, the system folder.
int SearchFolders() {
  return 3;
}

namespace {
__attribute__((stdcall)) int32_t RecordStdcallCallback(int32_t data, int32_t index) {
  return RecordCallback(data, index);
}
}  // namespace

std::vector<HostCallback> HostCallbacks() {
  return {{"cdecl", &RecordCallback},
          {"stdcall", reinterpret_cast<hv::IndexCallback>(&RecordStdcallCallback)}};
}

std::string DriverPath(const std::string& variant) {
  return StageDir(variant) + "\\vazaver.jls";
}

std::string CardPath(const std::string& variant) {
  return StageDir(variant) + "\\korvudll.dll";
}

bool IsCardLoaded(const std::string& variant) {
  return SamePath(winetest::LoadedCardPath(), CardPath(variant));
}

bool AnyCardLoaded() {
  return GetModuleHandleA("korvudll.dll") != nullptr;
}

struct Driver::Module {
  winetest::Driver driver;
};

Driver::Driver(const std::string& variant) : Driver(AtPath{DriverPath(variant)}) {}

Driver::Driver(const AtPath& at) : module_(new Module) {
  module_->driver.Load(at.path);
}

Driver::~Driver() {
  delete module_;
}

bool Driver::loaded() const {
  return module_->driver.loaded();
}

void Driver::Unload() {
  module_->driver.Unload();
}

int32_t Driver::Open() {
  return module_->driver.Open();
}
int32_t Driver::Close() {
  return module_->driver.Close();
}
int32_t Driver::Speak(const char* text) {
  return module_->driver.Speak(text);
}
int32_t Driver::Status(hv::Slot slot) {
  return module_->driver.Status(slot);
}
int32_t Driver::SetCallback(hv::IndexCallback callback, int32_t data) {
  return module_->driver.Call<hv::kSetIndexCallback>(callback, data);
}
int32_t Driver::RaiseIndex(int32_t value) {
  return module_->driver.Call<hv::kRaiseIndex>(value);
}
int32_t Driver::LoadSettings(const std::string& path) {
  return module_->driver.LoadSettings(path);
}

uint32_t Driver::Number(const devicecases::NumberDefault& row) {
  if (row.width == devicecases::Width::k16)
    return module_->driver.Call<hv::U16Fn>(row.slot);
  return module_->driver.Call<hv::U32Fn>(row.slot);
}

std::string Driver::Text(hv::Slot slot) {
  return module_->driver.Text(slot);
}

std::vector<std::string> Driver::Voices() {
  const char* names[50] = {};
  uint16_t count = 0xCCCC;
  EXPECT_EQ((module_->driver.Call<hv::kListVoices>(names, 0u, &count)), 0);
  std::vector<std::string> result;
  for (uint16_t i = 0; i < count && i < 50; ++i)
    result.push_back(names[i] != nullptr ? names[i] : "(null)");
  return result;
}

std::vector<unsigned char> Driver::Snapshot() {
  return module_->driver.Snapshot();
}

std::string Driver::Difference(const std::vector<unsigned char>& before,
                               const std::vector<unsigned char>& after) {
  return module_->driver.SnapshotDifference(before, after);
}

std::optional<Counters> Driver::ReadCounters() {
  return std::nullopt;
}
bool Driver::WriteCounters(Counters /*counters*/) {
  return false;
}
std::optional<std::vector<unsigned char>> Driver::ObjectButConnection() {
  return std::nullopt;
}
std::optional<bool> Driver::HoldsConnection() {
  return std::nullopt;
}

size_t Driver::LoaderMark() const {
  return winetest::LoaderCalls().size();
}

std::optional<std::vector<LoaderCall>> Driver::LoaderCallsSince(size_t mark) const {
  std::vector<LoaderCall> calls;
  const auto& seen = winetest::LoaderCalls();
  for (size_t i = mark; i < seen.size(); ++i) {
    const winetest::LoaderCall& call = seen[i];
    if (call.kind == winetest::LoaderCall::kFreeLibrary) {
      calls.push_back({LoaderCall::kRelease, "", call.card, false});
    } else {
      calls.push_back({LoaderCall::kLoad, call.name, call.card, winetest::IsSafeCardLoad(call)});
    }
  }
  return calls;
}

CardProbe::CardProbe(const std::string& variant) {
  handle_ = LoadLibraryA(CardPath(variant).c_str());
  if (handle_ == nullptr)
    ADD_FAILURE() << "the test's own load of the card failed: " << GetLastError();
}

CardProbe::~CardProbe() {
  Release();
}

void CardProbe::Release() {
  if (handle_ != nullptr) {
    EXPECT_NE(FreeLibrary(static_cast<HMODULE>(handle_)), 0);
  }
  handle_ = nullptr;
}

CardFiles::CardFiles() : dir_(winetest::MakeScratchFolder()) {
  Write("record.txt", "");
  Control("");
  SetEnvironmentVariableA("KORVU_SIM_RECORD", (dir_ + "\\record.txt").c_str());
  SetEnvironmentVariableA("KORVU_SIM_CONTROL", (dir_ + "\\control.txt").c_str());
  SetEnvironmentVariableA("KORVU_SIM_TRACE", nullptr);
}

CardFiles::~CardFiles() {
  SetEnvironmentVariableA("KORVU_SIM_RECORD", nullptr);
  SetEnvironmentVariableA("KORVU_SIM_CONTROL", nullptr);
  winetest::RemoveFolder(dir_);
}

void CardFiles::Control(const std::string& text) {
  Write("control.txt", text);
}

Lines CardFiles::Take() {
  Lines lines;
  std::istringstream in(winetest::ReadFileText(dir_ + "\\record.txt"));
  for (std::string line; std::getline(in, line);)
    lines.push_back(line);
  Lines fresh;
  for (size_t i = taken_; i < lines.size(); ++i)
    fresh.push_back(lines[i]);
  taken_ = lines.size() > taken_ ? lines.size() : taken_;
  return fresh;
}

std::string CardFiles::Write(const std::string& name, const std::string& text) {
  const std::string path = dir_ + "\\" + name;
  if (!winetest::WriteFileText(path, text))
    ADD_FAILURE() << "cannot write " << path;
  return path;
}

}  // namespace devicelink
