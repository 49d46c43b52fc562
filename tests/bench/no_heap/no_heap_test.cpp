// The driver never uses the heap: a whole session as the screen reader has it (the module loaded,
// which constructs the driver object, Open, every operation of the table by its slot, Close, the
// module unloaded) makes no allocation and no release through the driver's own code, nor through
// the C++ runtime on its behalf. The C library's own work for it (loading the card library, reading
// the settings file) is not the driver's and is not counted (alloc_counter.h says how).
//
// The counting is shown to work: driver-like code in the same module that does allocate is
// counted, call by call, and the C library's own allocations are seen not to be.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "alloc_counter.h"
#include "hostview/host_slots.h"

namespace vz::bench {
namespace {

using namespace hostview;  // NOLINT: the slot names and function types read best bare here

const std::string kModulePath = VZ_COUNTED_DRIVER;
const std::string kCardPath = std::string(VZ_COUNTED_STAGE) + "/korvudll.so";

void* LoadedModule() {
  return dlopen(kModulePath.c_str(), RTLD_NOW | RTLD_NOLOAD);
}

std::vector<std::string> Split(const std::string& list) {
  std::vector<std::string> names;
  std::stringstream stream(list);
  for (std::string name; std::getline(stream, name, ',');)
    names.push_back(name);
  return names;
}

TEST(NoHeap, EveryWrappedAllocatorHasACounter) {
  const std::vector<std::string> names = Split(VZ_WRAPPED_ALLOCATORS);
  ASSERT_GE(names.size(), 4u);
  for (size_t i = 0; i < names.size(); ++i) {
    EXPECT_NE(dlsym(RTLD_DEFAULT, ("__wrap_" + names[i]).c_str()), nullptr)
        << "row " << i << ": " << names[i];
  }
}

// What the session is given, made before counting starts.
struct SessionInputs {
  std::string longText;  // longer than 65,535 bytes, with line feeds and bytes above 0x7F
  std::string settingsPath;
  std::string missingSettingsPath;
};

// What the session saw, kept in fixed storage: nothing may allocate while counting.
struct SessionRecord {
  bool loaded = false;
  bool constructedFresh = false;
  int32_t getInterface = -1;
  uint32_t interfaceVersion = 0;
  std::array<int, kSlotCount> calls = {};
  std::array<int64_t, kSlotCount> results = {};  // a number, a text's length, or a count
  int32_t speakStatuses[3] = {-1, -1, -1};       // long text, stop text, empty text
  int32_t openStatuses[2] = {-1, -1};            // first Open, Open after the whole table
  int32_t closeStatus = -1;
  char robertCommand[8] = {};
  bool unloaded = false;
};

int32_t callbackCalls = 0;
int32_t Callback(int32_t data, int32_t) {
  ++callbackCalls;
  return data;
}

constexpr int32_t kCallbackData = 17;

int64_t Length(Text text) {
  return text == nullptr ? -1 : static_cast<int64_t>(std::strlen(text));
}

// Calls one operation by its slot, as the host does, with ordinary arguments.
void CallSlot(Object* o, int slot, const SessionInputs& in, SessionRecord& r) {
  Text names[kSlotCount];
  uint16_t count = 0;
  int64_t& result = r.results[slot];
  ++r.calls[slot];
  switch (slot) {
    case kGetSpeed:
    case kGetVolume:
    case kGetMaxSpeed:
    case kGetMinSpeed:
    case kGetMaxVolume:
    case kGetMinVolume:
    case kGetSpeedIncrease:
    case kGetVolumeIncrease:
    case kGetMinWordsInClause:
    case kGetMaxWordsInClause:
    case kGetMaxIndexDiff:
    case kGetInterfaceVersion:
      result = Call<U32Fn>(o, static_cast<Slot>(slot));
      break;
    case kGetPitch:
    case kGetPunctuation:
    case kGetUpperCasePitchIncrement:
    case kGetMaxPitch:
    case kGetMinPitch:
    case kGetPitchIncrease:
    case kGetWordsForceSpeak:
    case kGetZeroWord:
    case kGetWordsAverageLength:
    case kGetWordsCapacity:
      result = Call<U16Fn>(o, static_cast<Slot>(slot));
      break;
    case kGetVoiceName:
    case kGetLanguage:
    case kBlankText:
    case kGetSynthName:
      result = Length(Call<TextFn>(o, static_cast<Slot>(slot)));
      break;
    case kIndexCommand:
      result = Length(Call<TextOfU16Fn>(o, kIndexCommand, uint16_t{12}));
      break;
    case kPitchCommand:
      result = Length(Call<TextOfU16Fn>(o, kPitchCommand, uint16_t{50}));
      break;
    case kVoiceCommand: {
      const Text command = Call<TextOfTextFn>(o, kVoiceCommand, "ROBERT");
      std::strncpy(r.robertCommand, command, sizeof r.robertCommand - 1);
      result = Length(Call<TextOfTextFn>(o, kVoiceCommand, "nobody"));
      break;
    }
    case kSpeedCommand:
      result = Length(Call<TextOfU32Fn>(o, kSpeedCommand, 7u));
      break;
    case kVolumeCommand:
      result = Length(Call<TextOfU32Fn>(o, kVolumeCommand, 0xFFFFFFFFu));
      break;
    case kBlankCommand:
      result = Length(Call<TextOfU32Fn>(o, kBlankCommand, 3u));
      break;
    case kSpeak:
      r.speakStatuses[0] = Call<StatusOfTextFn>(o, kSpeak, in.longText.c_str());
      r.speakStatuses[1] = Call<StatusOfTextFn>(o, kSpeak, "\x18stop");
      r.speakStatuses[2] = Call<StatusOfTextFn>(o, kSpeak, "");
      result = r.speakStatuses[0];
      break;
    case kStop:
    case kPause:
    case kResume:
    case kPollIndex:
    case kClose:
    case kAlwaysOne:
    case kQueryOptionA:
    case kQueryOptionB:
    case kSetRanges:
    case kLoadInternalVoices:
      result = Call<StatusFn>(o, static_cast<Slot>(slot));
      break;
    case kSetIndexCallback:
      result = Call<SetIndexCallbackFn>(o, kSetIndexCallback, &Callback, kCallbackData);
      break;
    case kListVoices:
      Call<ListFn>(o, kListVoices, names, 0u, &count);
      result = count;
      break;
    case kListLanguages:
      Call<ListFn>(o, kListLanguages, names, 0u, &count);
      result = count;
      break;
    case kGetVoicePitch:
      result = Call<I16OfTextFn>(o, kGetVoicePitch, "ROBERT") +
               Call<I16OfTextFn>(o, kGetVoicePitch, "x");
      break;
    case kGetVoiceVolume:
    case kGetVoiceSpeed:
      result = Call<I32OfTextFn>(o, static_cast<Slot>(slot), "ROBERT") +
               Call<I32OfTextFn>(o, static_cast<Slot>(slot), "x");
      break;
    case kOpen:
      result = Call<OpenFn>(o, kOpen, 0u, 0u, 0u, 0u);
      break;
    case kIgnoreThree:
      Call<VoidOfThreeFn>(o, kIgnoreThree, 1u, 2u, 3u);
      break;
    case kFixedCode:
    case kIgnoreOne:
      result = Call<I32OfU32Fn>(o, static_cast<Slot>(slot), 5u);
      break;
    case kSetOptionA:
    case kSetOptionB:
      Call<VoidOfI32Fn>(o, static_cast<Slot>(slot), 0);
      break;
    case kLoadSettings:
      result = Call<StatusOfTextFn>(o, kLoadSettings, in.settingsPath.c_str()) +
               Call<StatusOfTextFn>(o, kLoadSettings, in.missingSettingsPath.c_str());
      break;
    case kDestructor:
      result = Call<DestructorFn>(o, kDestructor, 1u) == o ? 0 : 1;
      break;
    case kRaiseIndex:
      result = Call<I32OfI32Fn>(o, kRaiseIndex, 5);
      break;
    default:
      --r.calls[slot];  // no such slot: the check of the calls below fails
      break;
  }
}

// The whole session, from loading the module to unloading it.
void RunSession(const SessionInputs& in, SessionRecord& r) {
  void* module = dlopen(kModulePath.c_str(), RTLD_NOW | RTLD_LOCAL);
  r.loaded = module != nullptr;
  if (!r.loaded)
    return;
  auto getInterface = reinterpret_cast<GetTTSInterfaceFn>(dlsym(module, "GetTTSInterface"));
  auto getVersion =
      reinterpret_cast<GetTTSInterfaceVersionFn>(dlsym(module, "GetTTSInterfaceVersion"));
  Object* object = nullptr;
  if (getInterface != nullptr && getVersion != nullptr) {
    r.getInterface = getInterface(&object);
    r.interfaceVersion = getVersion();
  }
  if (object != nullptr) {
    // A freshly constructed driver has no voices until Open.
    r.constructedFresh = Call<I32OfTextFn>(object, kGetVoiceSpeed, "") == -1;
    r.openStatuses[0] = Call<OpenFn>(object, kOpen, 0u, 0u, 0u, 0u);
    for (int slot = 0; slot < kSlotCount; ++slot)
      CallSlot(object, slot, in, r);
    // The table's own Close came before the settings and the destructor; a session ends with one.
    r.openStatuses[1] = Call<OpenFn>(object, kOpen, 0u, 0u, 0u, 0u);
    Call<StatusOfTextFn>(object, kSpeak, in.longText.c_str());
    Call<StatusFn>(object, kPollIndex);
    r.closeStatus = Call<StatusFn>(object, kClose);
  }
  dlclose(module);
  r.unloaded = LoadedModule() == nullptr;
}

SessionInputs MakeInputs() {
  SessionInputs in;
  for (int i = 0; in.longText.size() < 70000; ++i) {
    in.longText += "Word number ";
    in.longText += std::to_string(i);
    in.longText += i % 7 == 0 ? "\n" : " caf\xE9, ";
  }
  const std::string folder = ::testing::TempDir();
  in.settingsPath = folder + "/vz_no_heap_settings.ini";
  in.missingSettingsPath = folder + "/vz_no_heap_no_such_folder/settings.ini";
  std::ofstream settings(in.settingsPath);
  settings << "[DefaultValues]\nVolume=7\nSpeed=4\nPitch=55\nPunctuation=2\n"
              "UpperCasePitchIncrement=30\nVoiceName=ROBERT\nLanguage=Deutsch\n"
              "[General]\nVolumeIncrease=2\nPitchIncrease=3\nSpeedIncrease=4\n"
              "MinWordsInClause=5\nMaxWordsInClause=25\nMaxIndexDiff=12\nWordsCapacity=90\n"
              "WordsForceSpeak=40\nWordsAverageLength=18\nUseInternalVoices=1\n";
  return in;
}

TEST(NoHeap, AWholeSessionAllocatesNothing) {
  ASSERT_EQ(LoadedModule(), nullptr) << "the module must be loaded afresh inside the session";
  const SessionInputs in = MakeInputs();
  SessionRecord r;
  callbackCalls = 0;

  StartCounting();
  RunSession(in, r);
  const HeapCounts counts = StopCounting();

  EXPECT_EQ(counts.Total(), 0u) << "heap calls in the session: " << counts.detail;
  EXPECT_EQ(counts.driverAllocations, 0u);
  EXPECT_EQ(counts.runtimeAllocations, 0u);

  // The session really ran: a fresh driver, a working connection, every slot called.
  ASSERT_TRUE(r.loaded) << dlerror();
  EXPECT_TRUE(r.constructedFresh);
  EXPECT_EQ(r.getInterface, 0);
  EXPECT_EQ(r.interfaceVersion, kInterfaceVersion);
  EXPECT_EQ(r.openStatuses[0], 0);
  EXPECT_EQ(r.openStatuses[1], 0);
  EXPECT_EQ(r.closeStatus, 0);
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(r.speakStatuses[i], 0) << "row " << i;
  for (int slot = 0; slot < kSlotCount; ++slot)
    EXPECT_EQ(r.calls[slot], 1) << "slot " << slot;
  EXPECT_EQ(r.results[kListVoices], 8);
  EXPECT_STREQ(r.robertCommand,
               "\x01"
               "7O");
  EXPECT_EQ(r.results[kRaiseIndex], kCallbackData);
  EXPECT_EQ(callbackCalls, 1);  // RaiseIndex; the null card never reports a marker
  // Else the module's destructors never ran inside the count. A symbol of vague linkage (an inline
  // variable, a static in an inline function) becomes a GNU unique symbol that pins the module.
  EXPECT_TRUE(r.unloaded) << "the module stayed loaded after dlclose, so its unload was not "
                             "counted; look for UNIQUE in: readelf --dyn-syms "
                          << kModulePath;
}

struct ProbeRow {
  const char* probe;
  const char* argument;
  uint64_t allocations;  // counted, from the driver's references and the runtime together
  uint64_t releases;
  bool driverReferencesOnly;  // all of them through the driver's own references
};

TEST(NoHeap, DriverLikeCodeThatAllocatesIsCounted) {
  const ProbeRow rows[] = {
      {"vz_probe_nothing", "", 0, 0, true},
      {"vz_probe_malloc_free", "", 1, 1, true},
      {"vz_probe_calloc_realloc_free", "", 2, 1, true},
      {"vz_probe_strdup_free", "text", 1, 1, true},
      {"vz_probe_new_delete", "", 1, 1, true},
      {"vz_probe_new_delete_array", "", 1, 1, true},
      {"vz_probe_aligned_new_delete", "", 1, 1, true},
      {"vz_probe_std_string", "a text", 1, 1, false},
      // The C library's own allocations: not the driver's references, not counted.
      {"vz_probe_c_library_reads_a_file", kModulePath.c_str(), 0, 0, true},
      {"vz_probe_c_library_loads_a_library", kCardPath.c_str(), 0, 0, true},
  };
  void* module = dlopen(kModulePath.c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(module, nullptr) << dlerror();
  for (size_t i = 0; i < std::size(rows); ++i) {
    const ProbeRow& row = rows[i];
    auto probe = reinterpret_cast<int (*)(const char*)>(dlsym(module, row.probe));
    ASSERT_NE(probe, nullptr) << "row " << i << ": " << row.probe;
    StartCounting();
    const int status = probe(row.argument);
    const HeapCounts counts = StopCounting();
    EXPECT_EQ(status, 0) << "row " << i << ": " << row.probe;
    EXPECT_EQ(counts.driverAllocations + counts.runtimeAllocations, row.allocations)
        << "row " << i << ": " << row.probe << ": " << counts.detail;
    EXPECT_EQ(counts.driverReleases + counts.runtimeReleases, row.releases)
        << "row " << i << ": " << row.probe << ": " << counts.detail;
    if (row.driverReferencesOnly) {
      EXPECT_EQ(counts.runtimeAllocations + counts.runtimeReleases, 0u)
          << "row " << i << ": " << row.probe << ": " << counts.detail;
    }
  }
  dlclose(module);
}

TEST(NoHeap, NothingCountsWhileCountingIsOff) {
  StartCounting();
  HeapCounts counts = StopCounting();
  void* module = dlopen(kModulePath.c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(module, nullptr) << dlerror();
  auto probe = reinterpret_cast<int (*)(const char*)>(dlsym(module, "vz_probe_malloc_free"));
  ASSERT_NE(probe, nullptr);
  probe("");
  std::string text(100, 'x');
  counts = StopCounting();
  EXPECT_EQ(counts.Total(), 0u) << counts.detail;
  dlclose(module);
}

}  // namespace
}  // namespace vz::bench
