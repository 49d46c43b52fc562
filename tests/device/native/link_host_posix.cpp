// The device-link adapter natively: the staged vazaver.so loaded with dlopen and called through
// the host's view of the table; the counters and the connection seen inside the object through
// the driver's own class (the driver is never linked in, only its declaration used).
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "common/link_host.h"
#include "driver/korvu_driver.h"
#include "native/native_host.h"

namespace devicelink {

namespace fs = std::filesystem;

// The names returned here must match those in HostCallbacks, which pairs each convention with a
// callback, and they double as stage variants: "cdecl" is also what StageDir turns into a folder.
std::vector<std::string> Conventions() {
  return {"cdecl"};
}

int SearchFolders() {
  return 1;
}

std::vector<HostCallback> HostCallbacks() {
  return {{"cdecl", &RecordCallback}};
}

// The variant is pasted in unchecked, so "nocard" gives device_nocard under VZ_DEVICE_STAGE_ROOT.
// DriverPath and CardPath both build on this, which keeps a driver and its card in one folder.
std::string StageDir(const std::string& variant) {
  return std::string(VZ_DEVICE_STAGE_ROOT) + "/device_" + variant;
}

std::string DriverPath(const std::string& variant) {
  return StageDir(variant) + "/vazaver.so";
}

std::string CardPath(const std::string& variant) {
  return StageDir(variant) + "/korvudll.so";
}

// With RTLD_NOLOAD dlopen only looks the library up and never brings it in, so asking does not
// alter the answer. A copy of the same library at another path counts as a different one.
bool IsLoaded(const std::string& path) {
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
  if (handle == nullptr)
    return false;
  dlclose(handle);  // RTLD_NOLOAD took a reference of its own
  return true;
}

bool IsCardLoaded(const std::string& variant) {
  return IsLoaded(CardPath(variant));
}

// Only the stage folders directly under the root are searched, so a card loaded from a scratch
// folder goes unnoticed. The exists test passes over entries that hold no card.
bool AnyCardLoaded() {
  for (const auto& entry : fs::directory_iterator(VZ_DEVICE_STAGE_ROOT)) {
    const fs::path card = entry.path() / "korvudll.so";
    if (fs::exists(card) && IsLoaded(card.string()))
      return true;
  }
  return false;
}

// The handle and the object belong together: the object is reached through the loaded library and
// may be used only while the handle is open, so Unload clears both at once.
struct Driver::Module {
  std::string path;
  void* handle = nullptr;
  hv::Object* object = nullptr;
  // This points into the loaded library and is not cleared by Unload, so Snapshot, which reads
  // through it, may run only while the driver is loaded.
  const char* sharedText = nullptr;  // the name getters' buffer, as they hand it out

  template <typename Fn, typename... Args>
  auto Call(hv::Slot slot, Args... args) {
    return hv::Call<Fn>(object, slot, args...);
  }
  // The cast holds only as long as the tests and the staged library are built from the same class
  // declaration; a differing layout would make each field read here land on the wrong bytes.
  vz::KorvuDriver& Inside() { return *reinterpret_cast<vz::KorvuDriver*>(object); }
  // The object's bytes with one of its fields zeroed.
  std::vector<unsigned char> BytesWithout(const void* field, size_t size) {
    // The work is done on a copy, so the live driver is untouched. The field must lie inside the
    // object, because its offset is its address less the object's: 8 bytes found at offset 16
    // blank bytes 16 to 23.
    const auto* p = reinterpret_cast<const unsigned char*>(object);
    std::vector<unsigned char> bytes(p, p + sizeof(vz::KorvuDriver));
    const auto at = static_cast<std::ptrdiff_t>(static_cast<const unsigned char*>(field) - p);
    std::fill_n(bytes.begin() + at, size, 0);
    return bytes;
  }
};

Driver::Driver(const std::string& variant) : Driver(AtPath{DriverPath(variant)}) {}

// A constructor cannot use the ASSERT macros, which return from the function, so a failure is
// recorded and the object stays null. The caller must therefore check loaded() before any call.
Driver::Driver(const AtPath& at) : module_(new Module) {
  module_->path = at.path;
  // dlopen on a loaded library only adds a reference, so the test would inherit the driver state
  // of an earlier one, and Unload could not take the library out again.
  if (IsLoaded(at.path)) {
    ADD_FAILURE() << at.path << " is loaded already";
    return;
  }
  module_->handle = dlopen(at.path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (module_->handle == nullptr) {
    ADD_FAILURE() << "cannot load " << at.path << ": " << dlerror();
    return;
  }
  auto get = reinterpret_cast<hv::GetTTSInterfaceFn>(dlsym(module_->handle, "GetTTSInterface"));
  if (get == nullptr || get(&module_->object) != 0 || module_->object == nullptr) {
    ADD_FAILURE() << "GetTTSInterface gave no driver object";
    // The library is in but gave no usable object. Closing it here leaves no stray load behind for
    // the next test, and sets the object to null so that loaded() is false.
    Unload();
    return;
  }
  // The fresh object's empty voice name is copied into the buffer, which it holds after load
  // anyway.
  module_->sharedText = hv::Call<hv::kGetVoiceName>(module_->object);
}

// Unload works through module_, so it has to come before the delete.
Driver::~Driver() {
  Unload();
  delete module_;
}

bool Driver::loaded() const {
  return module_->object != nullptr;
}

// A missing handle makes this a no-op, so the destructor can follow an explicit Unload or a failed
// load. The check at the end catches a reference still held elsewhere, which would keep the
// driver's state alive.
void Driver::Unload() {
  if (module_->handle == nullptr)
    return;
  EXPECT_EQ(dlclose(module_->handle), 0) << dlerror();
  module_->handle = nullptr;
  module_->object = nullptr;
  EXPECT_FALSE(IsLoaded(module_->path)) << module_->path << " stayed loaded";
}

int32_t Driver::Open() {
  return hv::Call<hv::kOpen>(module_->object, 0u, 0u, 0u, 0u);
}
int32_t Driver::Close() {
  return hv::Call<hv::kClose>(module_->object);
}
int32_t Driver::Speak(const char* text) {
  return hv::Call<hv::kSpeak>(module_->object, text);
}
int32_t Driver::Status(hv::Slot slot) {
  return module_->Call<hv::StatusFn>(slot);
}
int32_t Driver::SetCallback(hv::IndexCallback callback, int32_t data) {
  return hv::Call<hv::kSetIndexCallback>(module_->object, callback, data);
}
int32_t Driver::RaiseIndex(int32_t value) {
  return hv::Call<hv::kRaiseIndex>(module_->object, value);
}
int32_t Driver::LoadSettings(const std::string& path) {
  return hv::Call<hv::kLoadSettings>(module_->object, path.c_str());
}

// The function type must match the getter's real result width: read as 32 bits, a 16-bit result
// could carry leftover upper bits. The narrower value is widened on return.
uint32_t Driver::Number(const devicecases::NumberDefault& row) {
  if (row.width == devicecases::Width::k16)
    return module_->Call<hv::U16Fn>(row.slot);
  return module_->Call<hv::U32Fn>(row.slot);
}

// The text is copied at once, since a later name getter may overwrite the shared buffer. A null
// becomes "(null)" because a std::string cannot be built from a null pointer.
std::string Driver::Text(hv::Slot slot) {
  const char* text = module_->Call<hv::TextFn>(slot);
  return text != nullptr ? text : "(null)";
}

std::vector<std::string> Driver::Voices() {
  const char* names[50] = {};
  // The odd start value exposes a driver that never sets the count: 0xCCCC is 52428, so the loop
  // stops at the array's 50 entries and yields 50 names of "(null)" instead of a plausible empty
  // list.
  uint16_t count = 0xCCCC;
  EXPECT_EQ((hv::Call<hv::kListVoices>(module_->object, names, 0u, &count)), 0);
  std::vector<std::string> result;
  for (uint16_t i = 0; i < count && i < 50; ++i)
    result.push_back(names[i] != nullptr ? names[i] : "(null)");
  return result;
}

// The counters are blanked because even a failing Open clears them; tests check them separately.
// The name buffer follows the object's bytes, its size taken from the declaration and its address
// from the loaded driver.
std::vector<unsigned char> Driver::Snapshot() {
  vz::KorvuDriver& inside = module_->Inside();
  std::vector<unsigned char> bytes =
      module_->BytesWithout(&inside.Counters, sizeof inside.Counters);
  bytes.insert(bytes.end(), module_->sharedText, module_->sharedText + sizeof vz::SharedText);
  return bytes;
}

// An empty result means equal; otherwise only the first differing byte is told. Positions past the
// object are counted from the start of the buffer, so sizeof(vz::KorvuDriver) + 3 is reported as
// buffer offset 3.
std::string Driver::Difference(const std::vector<unsigned char>& before,
                               const std::vector<unsigned char>& after) {
  // std::mismatch below reads as many bytes from the second range as the first one has, so unequal
  // sizes must be turned away first.
  if (before.size() != after.size())
    return "the snapshots differ in size";
  const auto [b, a] = std::mismatch(before.begin(), before.end(), after.begin());
  if (b == before.end())
    return "";
  const size_t at = static_cast<size_t>(b - before.begin());
  return (at < sizeof(vz::KorvuDriver) ? "the object differs at offset "
                                       : "the name getters' buffer differs at offset ") +
         std::to_string(at < sizeof(vz::KorvuDriver) ? at : at - sizeof(vz::KorvuDriver)) + " (" +
         std::to_string(*b) + " -> " + std::to_string(*a) + ")";
}

std::optional<Counters> Driver::ReadCounters() {
  const vz::control::IndexCounters& counters = module_->Inside().Counters;
  return Counters{counters.LastIndex, counters.IndexHundreds};
}

bool Driver::WriteCounters(Counters counters) {
  module_->Inside().Counters = {counters.last, counters.hundreds};
  return true;
}

// Unlike Snapshot, this keeps the counters in and leaves out the connection and the name buffer,
// which suits comparisons across an Open or Close that replaces the connection.
std::optional<std::vector<unsigned char>> Driver::ObjectButConnection() {
  vz::KorvuDriver& inside = module_->Inside();
  return module_->BytesWithout(&inside.Connection, sizeof inside.Connection);
}

std::optional<bool> Driver::HoldsConnection() {
  return module_->Inside().Connection.library != nullptr;
}

// dlopen and dlclose are not watched natively; the card's record counts its loads instead.
size_t Driver::LoaderMark() const {
  return 0;
}
// The empty optional says that calls are not watched, which a caller must not confuse with an
// empty list, meaning none were made.
std::optional<std::vector<LoaderCall>> Driver::LoaderCallsSince(size_t /*mark*/) const {
  return std::nullopt;
}

// The loader counts references, so this extra one keeps the card in memory until Release, however
// many loads the driver gives back.
CardProbe::CardProbe(const std::string& variant) {
  handle_ = dlopen(CardPath(variant).c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle_ == nullptr)
    ADD_FAILURE() << "the test's own load of the card: " << dlerror();
}

CardProbe::~CardProbe() {
  Release();
}

// Clearing the handle lets the destructor run after an explicit Release without closing twice.
void CardProbe::Release() {
  if (handle_ != nullptr) {
    EXPECT_EQ(dlclose(handle_), 0);
  }
  handle_ = nullptr;
}

// The environment belongs to the whole process, so only one CardFiles should be alive at a time: a
// second would redirect the first one's record, and the end of either unsets the variables for
// both.
CardFiles::CardFiles() {
  std::string pattern = (fs::temp_directory_path() / "vz-device-XXXXXX").string();
  // mkdtemp replaces the six X characters in place, so it needs a writable string, which then
  // holds the folder's real name.
  if (mkdtemp(pattern.data()) == nullptr)
    ADD_FAILURE() << "no scratch folder";
  dir_ = pattern;
  Write("record.txt", "");
  Control("");
  setenv("KORVU_SIM_RECORD", (dir_ + "/record.txt").c_str(), 1);
  setenv("KORVU_SIM_CONTROL", (dir_ + "/control.txt").c_str(), 1);
  unsetenv("KORVU_SIM_TRACE");
}

CardFiles::~CardFiles() {
  unsetenv("KORVU_SIM_RECORD");
  unsetenv("KORVU_SIM_CONTROL");
  // Taking an error code keeps a failed removal from throwing out of the destructor.
  std::error_code ignored;
  fs::remove_all(dir_, ignored);
}

void CardFiles::Control(const std::string& text) {
  Write("control.txt", text);
}

Lines CardFiles::Take() {
  Lines lines;
  std::ifstream in(dir_ + "/record.txt");
  for (std::string line; std::getline(in, line);)
    lines.push_back(line);
  Lines fresh(lines.begin() + static_cast<std::ptrdiff_t>(std::min(taken_, lines.size())),
              lines.end());
  taken_ = std::max(taken_, lines.size());
  return fresh;
}

// Earlier content is replaced, not extended. The stream closes on return, so the text is in the
// file before the caller passes the path on.
std::string CardFiles::Write(const std::string& name, const std::string& text) {
  const std::string path = dir_ + "/" + name;
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  return path;
}

}  // namespace devicelink
