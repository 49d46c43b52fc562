// What the device-link programs run under Wine share: a check log, the driver loaded as the host
// loads it and called by slot position through a thunk that checks the stack and the callee-saved
// registers around every call, the card's record and control file, hooks on the driver's own
// imports of the library loader, and a snapshot of the driver module's writable data. The cases
// both sides run (common/link_test.cpp) reach these through the adapter (link_host_win32.cpp);
// the Windows-only programs (the card search, the release at unload) use them directly.
//
// The driver is reached only through its two exports and the host's view of its table
// (hostview/host_slots.h); nothing of the driver's own headers is used.
#pragma once

#include <windows.h>

#include <cstdint>
#include <sstream>
#include <string>
#include <type_traits>
#include <vector>

#include "common/device_cases.h"
#include "hostview/host_slots.h"

namespace winetest {

namespace hv = hostview;
using devicecases::Lines;

// --- Checks -----------------------------------------------------------------------------------

// Prints "<file>:<line>: FAIL <what>" and counts the failure, or hands it to the sink if one is
// set (a GoogleTest program sets one that reports the failure as GoogleTest's own).
void Fail(const char* file, int line, const std::string& what);
using FailureSink = void (*)(const char* file, int line, const std::string& what);
void SetFailureSink(FailureSink sink);
// Prints the tally; the program's exit status (0 when nothing failed).
int Finish(const char* program);
int Failures();

// The scenario a failure belongs to, printed with it.
void Scenario(const std::string& name);

// The parts written one after another, for failure lines (GCC 12 warns falsely about some chains
// of string concatenation).
template <typename... T>
std::string Cat(const T&... parts) {
  std::ostringstream out;
  (out << ... << parts);
  return out.str();
}

std::string Show(int64_t value);
std::string Show(uint64_t value);
std::string Show(int32_t value);
std::string Show(uint32_t value);
std::string Show(const std::string& text);
std::string Show(const char* text);
std::string Show(const Lines& lines);
// Where two record lists first differ, for a failure line.
std::string Difference(const Lines& actual, const Lines& expected);

template <typename A, typename E>
bool CheckEqual(const A& actual, const E& expected, const char* file, int line,
                const std::string& context) {
  if (actual == expected)
    return true;
  if constexpr (std::is_same_v<A, Lines> && std::is_same_v<E, Lines>) {
    Fail(file, line, context + ": " + Difference(actual, expected));
  } else {
    Fail(file, line, context + ": got " + Show(actual) + ", want " + Show(expected));
  }
  return false;
}

#define WCHECK(cond, context) \
  ((cond) ? true : (::winetest::Fail(__FILE__, __LINE__, std::string(context) + ": " #cond), false))
#define WCHECK_EQ(actual, expected, context) \
  ::winetest::CheckEqual((actual), (expected), __FILE__, __LINE__, (context))

// --- Files and paths --------------------------------------------------------------------------

// A path given on the command line in Unix form (/work/...) made a Windows one (Z:\work\...);
// a Windows path is kept.
std::string WindowsPath(const std::string& path);
std::string FolderOf(const std::string& path);  // up to the last backslash, without it
void RemoveFolder(const std::string& path);     // with everything in it
bool FileExists(const std::string& path);
bool CopyInto(const std::string& from, const std::string& to);  // overwrites
bool RemoveFile(const std::string& path);                       // true also when it was not there
std::string ReadFileText(const std::string& path);
bool WriteFileText(const std::string& path, const std::string& text);
std::string ProgramPath();   // GetModuleFileNameA(NULL)
std::string SystemFolder();  // GetSystemDirectoryA

// The same through the wide-character calls, which take the "\\?\" form of a path longer than
// the usual limit (ASCII paths only).
std::wstring Wide(const std::string& text);
bool CopyIntoLong(const std::string& from, const std::string& to);
bool MakeFolderLong(const std::string& path);
bool RemoveFileLong(const std::string& path);

// The full path of the loaded korvudll.dll, or "" when none is loaded.
std::string LoadedCardPath();

// A new folder of this program's own under the temporary folder ("" when none can be made).
std::string MakeScratchFolder();

// A scratch folder of this program's own under the temporary folder, removed with its files.
class Scratch {
 public:
  Scratch();
  ~Scratch();
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;
  const std::string& dir() const { return dir_; }
  std::string Path(const std::string& name) const { return dir_ + "\\" + name; }
  std::string Folder(const std::string& name);  // a subfolder, made on first use

 private:
  std::string dir_;
  std::vector<std::string> folders_;
};

// The lines of the card's record past the first *taken, which then counts them too.
Lines NewRecordLines(const std::string& record, size_t* taken);

// The card's record and control file, named to the card through the environment (it reads them
// when it is loaded and at each KORVU_CheckVxdStatus); both start empty.
class CardFiles {
 public:
  explicit CardFiles(Scratch& scratch);
  ~CardFiles();
  void Control(const std::string& text);
  Lines Take();  // the record lines written since the last call

 private:
  std::string record_;
  std::string control_;
  size_t taken_ = 0;
};

// --- Calls by slot ----------------------------------------------------------------------------

// What the thunk saw around one call.
struct RawCall {
  uint32_t eax;
  int32_t espChange;     // ESP after the call less ESP before the arguments were pushed
  bool calleeSavedKept;  // EBX, ESI, EDI and EBP as they were
};
RawCall CallThiscall(const void* function, void* object, const uint32_t* words, uint32_t count);

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wattributes"
template <typename Fn>
struct SlotShape;
template <typename R, typename... P>
struct SlotShape<R(HOST_THISCALL*)(hv::Object*, P...)> {
  using Result = R;
  template <typename... A>
  static std::vector<uint32_t> Words(A... args) {
    static_assert(sizeof...(A) == sizeof...(P), "the slot takes another number of arguments");
    return {Word(static_cast<P>(args))...};
  }
  template <typename T>
  static uint32_t Word(T value) {
    if constexpr (std::is_pointer_v<T>)
      return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(value));
    else
      return static_cast<uint32_t>(static_cast<std::make_unsigned_t<T>>(value));
  }
};
#pragma GCC diagnostic pop

class Driver {
 public:
  Driver() = default;
  ~Driver();
  Driver(const Driver&) = delete;
  Driver& operator=(const Driver&) = delete;

  // Loads the module (it must not be loaded already; the path may have the "\\?\" form for a
  // name longer than the usual limit), routes its imports of the library loader through the
  // loader hooks below, and obtains the object through GetTTSInterface.
  bool Load(const std::string& path);
  // FreeLibrary, and a check that the module is gone.
  void Unload();
  bool loaded() const { return module_ != nullptr; }
  HMODULE module() const { return module_; }

  template <typename Fn, typename... A>
  typename SlotShape<Fn>::Result Call(hv::Slot slot, A... args) {
    using R = typename SlotShape<Fn>::Result;
    const std::vector<uint32_t> words = SlotShape<Fn>::Words(args...);
    const RawCall raw =
        CallChecked(reinterpret_cast<const void*>(hv::At<Fn>(object_, slot)), slot, words);
    if constexpr (std::is_void_v<R>)
      return;
    else if constexpr (std::is_pointer_v<R>)
      return reinterpret_cast<R>(static_cast<uintptr_t>(raw.eax));
    else
      return static_cast<R>(raw.eax);
  }
  int32_t Open() { return Call<hv::OpenFn>(hv::kOpen, 0u, 0u, 0u, 0u); }
  int32_t Close() { return Call<hv::StatusFn>(hv::kClose); }
  int32_t Speak(const char* text) { return Call<hv::StatusOfTextFn>(hv::kSpeak, text); }
  int32_t Status(hv::Slot slot) { return Call<hv::StatusFn>(slot); }

  // Every byte of the module's writable sections (its static data: the driver object and all
  // module-wide state).
  std::vector<unsigned char> Snapshot() const;
  // Where two snapshots differ, for a failure line ("" when they do not).
  std::string SnapshotDifference(const std::vector<unsigned char>& before,
                                 const std::vector<unsigned char>& after) const;

 private:
  RawCall CallChecked(const void* function, hv::Slot slot, const std::vector<uint32_t>& words);

  std::wstring path_;
  HMODULE module_ = nullptr;
  hv::Object* object_ = nullptr;
};

// --- The driver's calls into the library loader -----------------------------------------------

struct LoaderCall {
  enum Kind { kLoadLibraryA, kLoadLibraryExA, kFreeLibrary } kind;
  std::string name;  // the name asked for (loads)
  uint32_t flags;    // LoadLibraryExA's flags
  HMODULE module;    // what a load returned, or what was freed
  bool card;         // the module is the loaded korvudll.dll (frees: just before the release)
};
// Whether a call is a load the way the driver must load its card: by full path, with the folder of
// that path searched for the library's own imports.
bool IsSafeCardLoad(const LoaderCall& call);
// Every call the hooked driver made into the loader, in order.
std::vector<LoaderCall>& LoaderCalls();
// Also writes one line per call into this file (for a process that ends before it can look):
// "<LoadLibraryA|LoadLibraryExA|FreeLibrary> <card|other> <name>".
void LogLoaderCallsTo(HANDLE file);
// Writes a line of the program's own into that file, between the calls.
void LogLine(const std::string& line);
// Routes the module's imports of LoadLibraryA, LoadLibraryExA and FreeLibrary through the hooks.
bool HookLoader(HMODULE module);
// The loads of korvudll.dll and the releases of it among the calls since `from`.
int CardLoads(size_t from = 0);
int CardFrees(size_t from = 0);
// The calls from `from` on.
std::string Show(const std::vector<LoaderCall>& calls, size_t from);

}  // namespace winetest
