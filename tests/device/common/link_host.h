// The small adapter the device-link cases (link_test.cpp) are written against, so that they are
// written once and run against both the native shared object and the Windows DLL under Wine.
// Each side implements it in its own way: natively with dlopen and plain calls through the host's
// view of the table (native/link_host_posix.cpp); under Wine with LoadLibrary and a thunk that
// checks the stack pointer and the callee-saved registers around every slot call
// (wine/link_host_win32.cpp).
//
// The driver is reached through its exports and its slots. What only one side can see is offered
// as optional: the index counters inside the object (natively, through the driver's class), and
// the driver's own calls into the library loader (under Wine, through hooks on its imports).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "common/device_cases.h"
#include "hostview/host_slots.h"

namespace devicelink {

namespace hv = hostview;
using devicecases::Lines;

// The card conventions this platform's stages are built with: "cdecl", and under Wine "stdcall".
std::vector<std::string> Conventions();
// The folders the driver tries in turn when it finds no card: one natively, three under Windows.
int SearchFolders();

// The stage device_<variant> (variant "cdecl", "nocard", "no-KORVU_ReadByte", ...).
std::string DriverPath(const std::string& variant);
std::string CardPath(const std::string& variant);
// Whether the card library of that stage is the one loaded in this process.
bool IsCardLoaded(const std::string& variant);
// Whether any card library is loaded in this process.
bool AnyCardLoaded();

// The index read-back counters, as the object holds them.
struct Counters {
  uint16_t last;
  uint16_t hundreds;
};

// One call the driver made into the library loader, for the card or some other library.
struct LoaderCall {
  enum Kind { kLoad, kRelease } kind;
  std::string name;  // the name a load asked for
  bool card;         // the library is a korvudll
  bool safeLoad;     // a load by full path, with the folder of that path searched for its own needs
};

// A staged driver module, loaded as a host loads it, and the object GetTTSInterface gives.
class Driver {
 public:
  // Loads the module at DriverPath(variant), which must not be loaded already.
  explicit Driver(const std::string& variant);
  // Loads the module at a path of the caller's (which may be relative).
  struct AtPath {
    std::string path;
  };
  explicit Driver(const AtPath& at);
  ~Driver();
  Driver(const Driver&) = delete;
  Driver& operator=(const Driver&) = delete;

  bool loaded() const;
  // Unloads the module and checks that it is gone.
  void Unload();

  int32_t Open();
  int32_t Close();
  int32_t Speak(const char* text);
  int32_t Status(hv::Slot slot);  // a slot of no argument and a 32-bit status
  int32_t SetCallback(hv::IndexCallback callback, int32_t data);
  int32_t RaiseIndex(int32_t value);
  int32_t LoadSettings(const std::string& path);
  uint32_t Number(const devicecases::NumberDefault& row);
  std::string Text(hv::Slot slot);
  std::vector<std::string> Voices();

  // Every byte of the module's state that a failing Open, or a device operation without a
  // connection, must leave as it was. Natively: the driver object (its index counters apart) and
  // the name getters' buffer; under Wine: the module's writable sections.
  std::vector<unsigned char> Snapshot();
  // Where two snapshots differ, for a failure message ("" when they do not).
  std::string Difference(const std::vector<unsigned char>& before,
                         const std::vector<unsigned char>& after);

  // The counters, where this side can see them (natively); nullopt otherwise.
  std::optional<Counters> ReadCounters();
  // Sets them, where this side can; false otherwise.
  bool WriteCounters(Counters counters);
  // Every byte of the object but its connection, where this side can see the object (natively).
  std::optional<std::vector<unsigned char>> ObjectButConnection();
  // Whether the object holds a connection, where this side can see it (natively).
  std::optional<bool> HoldsConnection();

  // The driver's calls into the library loader since the mark, where this side can watch them
  // (under Wine); nullopt otherwise.
  size_t LoaderMark() const;
  std::optional<std::vector<LoaderCall>> LoaderCallsSince(size_t mark) const;

  struct Module;

 private:
  Module* module_;
};

// The driver's loads and releases of the card among the calls.
int CardLoads(const std::vector<LoaderCall>& calls);
int CardReleases(const std::vector<LoaderCall>& calls);
std::string Show(const std::vector<LoaderCall>& calls);

// A load of a stage's card library by the test itself, which the driver's releases must leave.
class CardProbe {
 public:
  explicit CardProbe(const std::string& variant);
  ~CardProbe();
  CardProbe(const CardProbe&) = delete;
  CardProbe& operator=(const CardProbe&) = delete;
  bool held() const { return handle_ != nullptr; }
  void Release();

 private:
  void* handle_ = nullptr;
};

// The card's record and control file in a scratch folder of this test's own; constructing one
// names them to the card (KORVU_SIM_RECORD, KORVU_SIM_CONTROL) and empties both.
class CardFiles {
 public:
  CardFiles();
  ~CardFiles();
  CardFiles(const CardFiles&) = delete;
  CardFiles& operator=(const CardFiles&) = delete;

  void Control(const std::string& text);
  // The record lines written since the last call.
  Lines Take();
  // A file in the scratch folder with the given text; returns its path as the driver takes it.
  std::string Write(const std::string& name, const std::string& text);
  const std::string& dir() const { return dir_; }

 private:
  std::string dir_;
  size_t taken_ = 0;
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
std::vector<Callback>& Callbacks();
int32_t HOST_CDECL RecordCallback(int32_t data, int32_t index);
std::vector<Callback> CallbacksOf(int32_t data, const std::vector<int32_t>& indexes);

// The recording callback in each calling convention a host may write it in, all typed as the
// host's view types the slot (__cdecl): natively the one convention; under Wine also a __stdcall
// function, which pops its own arguments, passed through that type on purpose.
struct HostCallback {
  const char* convention;
  hv::IndexCallback function;
};
std::vector<HostCallback> HostCallbacks();

}  // namespace devicelink
