// What the device-link programs run under Wine share, on top of the Windows test kit (winkit): the
// driver loaded as the host loads it and called by slot position through the kit's thunk, which
// checks the stack and the callee-saved registers around every call; files and folders; hooks on
// the driver's own imports of the library loader; and a snapshot of the driver module's writable
// data. The card's record and control file are the adapter's (devicelink::CardFiles). The cases
// both sides run (common/link_test.cpp) reach these through the adapter (link_host_win32.cpp); the
// Windows-only programs (the card search, the release at unload) use them directly. All of them are
// GoogleTest programs; checks made outside a test (in a child process) go to the kit's check log as
// FAIL lines.
//
// The driver is reached only through its two exports and the host's view of its table
// (hostview/host_slots.h); nothing of the driver's own headers is used.
#pragma once

#include <windows.h>

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "common/device_cases.h"
#include "hostview/host_slots.h"
#include "winkit/checks.h"
#include "winkit/slot_call.h"

namespace winetest {

namespace hv = hostview;
using devicecases::Lines;

// --- Checks -----------------------------------------------------------------------------------

// The process's check log: inside a GoogleTest test its failures are the test's, elsewhere FAIL
// lines on standard output.
winkit::CheckLog& Log();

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
// the usual limit and names outside the ANSI code page (paths in UTF-8).
std::wstring Wide(const std::string& text);  // UTF-8 to UTF-16
std::string Utf8(const std::wstring& text);  // and back
bool CopyIntoLong(const std::string& from, const std::string& to);
bool MakeFolderLong(const std::string& path);
bool RemoveFileLong(const std::string& path);

// The full path of the loaded korvudll.dll (in UTF-8, from the wide-character call), or "" when
// none is loaded.
std::string LoadedCardPath();

// Runs a command line (UTF-8, its program first) to its end with this process's standard handles,
// and gives its exit status; false when it could not be started.
bool RunToEnd(const std::string& commandLine, uint32_t* exitStatus);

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

// --- Calls by slot ----------------------------------------------------------------------------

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

  // Calls slot S with arguments of its own type, with the stack and the registers checked (Log()).
  template <hv::Slot S, typename... A>
  auto Call(A... args) {
    return winkit::SlotCaller(object_, Log()).Call<S>(args...).value;
  }
  // Calls slot `slot` through Fn, its type, checked the same way.
  template <typename Fn, typename... A>
  auto Call(hv::Slot slot, A... args) {
    return winkit::SlotCaller(object_, Log()).CallAs<Fn>(slot, args...).value;
  }
  int32_t Open() { return Call<hv::kOpen>(0u, 0u, 0u, 0u); }
  int32_t Close() { return Call<hv::kClose>(); }
  int32_t Speak(const char* text) { return Call<hv::kSpeak>(text); }
  int32_t LoadSettings(const std::string& path) { return Call<hv::kLoadSettings>(path.c_str()); }
  std::string Text(hv::Slot slot) {
    const char* text = Call<hv::TextFn>(slot);
    return text != nullptr ? text : "(null)";
  }
  int32_t Status(hv::Slot slot) { return Call<hv::StatusFn>(slot); }

  // Every byte of the module's writable sections (its static data: the driver object and all
  // module-wide state).
  std::vector<unsigned char> Snapshot() const;
  // Where two snapshots differ, for a failure line ("" when they do not).
  std::string SnapshotDifference(const std::vector<unsigned char>& before,
                                 const std::vector<unsigned char>& after) const;

 private:
  std::wstring path_;
  HMODULE module_ = nullptr;
  hv::Object* object_ = nullptr;
};

// --- The driver's calls into the library loader -----------------------------------------------

// How the driver loads its card: by full path, its imports only from beside it or the system
// folder.
constexpr uint32_t kCardSearchFlags =
    LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32;

struct LoaderCall {
  enum Kind { kLoadLibraryA, kLoadLibraryExA, kLoadLibraryExW, kFreeLibrary } kind;
  std::string name;  // the name asked for (loads; UTF-8 for LoadLibraryExW)
  uint32_t flags;    // LoadLibraryExA's or LoadLibraryExW's flags
  HMODULE module;    // what a load returned, or what was freed
  bool card;         // the module is the loaded korvudll.dll (frees: just before the release)
};
// Whether a call is a load the way the driver must load its card: wide, by full path, its imports
// only from beside it or the system folder.
bool IsSafeCardLoad(const LoaderCall& call);
// Every call the hooked driver made into the loader, in order.
std::vector<LoaderCall>& LoaderCalls();
// Also writes one line per call into this file (for a process that ends before it can look):
// "<LoadLibraryA|LoadLibraryExA|FreeLibrary> <card|other> <name>".
void LogLoaderCallsTo(HANDLE file);
// Writes a line of the program's own into that file, between the calls.
void LogLine(const std::string& line);
// Routes the module's imports of LoadLibraryA, LoadLibraryExA, LoadLibraryExW and FreeLibrary
// through the hooks.
bool HookLoader(HMODULE module);
// Points the module's import of the KERNEL32.dll function `name` at replacement. Returns what it
// pointed at before, or null when the module does not import it.
void* PatchImport(HMODULE module, const char* name, void* replacement);
// The loads of korvudll.dll and the releases of it among the calls since `from`.
int CardLoads(size_t from = 0);
int CardFrees(size_t from = 0);
// The calls from `from` on.
std::string Show(const std::vector<LoaderCall>& calls, size_t from);

}  // namespace winetest
