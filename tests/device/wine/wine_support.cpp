/*
 * Gives the device tests their files and scratch folders, child processes, a loaded driver and a
 * record of that driver's loader calls. Driver::Load loads the library, points its KERNEL32
 * imports at the hooks here, and then asks it for its object, so calls from GetTTSInterface on are
 * recorded but those made during LoadLibraryW are not. Each hook passes its call to the real
 * function and adds an entry to one process-wide list, which tests read from an index they took
 * earlier. The entries also go to a file once LogLoaderCallsTo has set one.
 */
#include "wine_support.h"

#include <cstdio>
#include <cstring>

namespace winetest {

// --- Checks -----------------------------------------------------------------------------------

winkit::CheckLog& Log() {
  static auto* log = new winkit::CheckLog;  // never destroyed: used up to the very end
  return *log;
}

// --- Files and paths --------------------------------------------------------------------------

std::string WindowsPath(const std::string& path) {
  // Wine by default maps drive Z: to the Unix root, so "/tmp/a" becomes "Z:\tmp\a". A path without
  // a leading slash comes back unchanged.
  if (path.empty() || path[0] != '/')
    return path;
  std::string windows = "Z:" + path;
  for (char& c : windows) {
    if (c == '/')
      c = '\\';
  }
  return windows;
}

std::string FolderOf(const std::string& path) {
  // The separator is dropped too: "C:\a\b.dll" gives "C:\a", and "C:\b.dll" gives "C:". A bare
  // file name gives an empty string.
  const size_t slash = path.find_last_of("\\/");
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

bool FileExists(const std::string& path) {
  return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool CopyInto(const std::string& from, const std::string& to) {
  return CopyFileA(from.c_str(), to.c_str(), FALSE) != 0;
}

bool RemoveFile(const std::string& path) {
  // A file that is already absent counts as removed, so cleanup can run before anything was
  // placed. A missing folder reports a different error and counts as a failure.
  return DeleteFileA(path.c_str()) != 0 || GetLastError() == ERROR_FILE_NOT_FOUND;
}

std::string ReadFileText(const std::string& path) {
  std::string text;
  // Sharing for writing lets the file be read while a writer still has it open. A file that cannot
  // be opened gives the same empty text as an empty one.
  HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE)
    return text;
  char buffer[65536];
  DWORD got = 0;
  while (ReadFile(file, buffer, sizeof buffer, &got, nullptr) && got > 0)
    text.append(buffer, got);
  CloseHandle(file);
  return text;
}

bool WriteFileText(const std::string& path, const std::string& text) {
  HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE)
    return false;
  DWORD written = 0;
  // CREATE_ALWAYS has already emptied the file, so empty text needs no write. A write that stores
  // fewer bytes than asked counts as a failure.
  const bool ok = text.empty() || (WriteFile(file, text.data(), static_cast<DWORD>(text.size()),
                                             &written, nullptr) &&
                                   written == text.size());
  CloseHandle(file);
  return ok;
}

std::string ProgramPath() {
  char name[MAX_PATH + 1];
  // A name that does not fit is cut and the buffer size returned, so a length equal to the size
  // gives an empty string instead of a cut path.
  const DWORD length = GetModuleFileNameA(nullptr, name, sizeof name);
  return std::string(name, length < sizeof name ? length : 0);
}

std::string SystemFolder() {
  char name[MAX_PATH + 1];
  // Unlike the module name call, this one returns the size it needs when the buffer is too small;
  // the same length test covers both.
  const UINT length = GetSystemDirectoryA(name, sizeof name);
  return std::string(name, length < sizeof name ? length : 0);
}

std::string LoadedCardPath() {
  // GetModuleHandleA takes no reference, so asking for the path does not keep the card loaded and
  // there is nothing to release.
  HMODULE card = GetModuleHandleA("korvudll.dll");
  if (card == nullptr)
    return "";
  wchar_t name[MAX_PATH + 1];
  const DWORD length = GetModuleFileNameW(card, name, MAX_PATH + 1);
  return Utf8(std::wstring(name, length < MAX_PATH + 1 ? length : 0));
}

std::string MakeScratchFolder() {
  std::string dir;
  char temp[MAX_PATH + 1];
  const DWORD length = GetTempPathA(sizeof temp, temp);
  std::string base(temp, length < sizeof temp ? length : 0);
  if (!base.empty() && base.back() == '\\')
    base.pop_back();
  // CreateDirectoryA fails on a name that exists, so a folder left by an earlier process with the
  // same id only moves the search on to the next number.
  for (unsigned n = 0; n < 1000 && dir.empty(); ++n) {
    const std::string candidate =
        base + "\\vz-device-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(n);
    if (CreateDirectoryA(candidate.c_str(), nullptr))
      dir = candidate;
  }
  if (dir.empty())
    Log().Check(false, "scratch", "no scratch folder under %s", base.c_str());
  return dir;
}

Scratch::Scratch() : dir_(MakeScratchFolder()) {}

namespace {
// Through the wide-character calls and the "\\?\" form, so that long names go too.
void RemoveTree(const std::wstring& dir) {
  WIN32_FIND_DATAW entry;
  HANDLE find = FindFirstFileW((dir + L"\\*").c_str(), &entry);
  if (find != INVALID_HANDLE_VALUE) {
    do {
      const std::wstring name = entry.cFileName;
      // These two entries stand for the folder itself and its parent; following them would recurse
      // without end or delete outside the tree.
      if (name == L"." || name == L"..")
        continue;
      const std::wstring path = dir + L"\\" + name;
      if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
        RemoveTree(path);
      else
        DeleteFileW(path.c_str());
    } while (FindNextFileW(find, &entry));
    // The search handle is closed before the folder is removed, since an open handle can hold the
    // folder in place. RemoveDirectoryW takes only an empty folder, which is why the contents go
    // first.
    FindClose(find);
  }
  RemoveDirectoryW(dir.c_str());
}
}  // namespace

void RemoveFolder(const std::string& path) {
  // A Scratch whose folder could not be made holds an empty path, and its destructor must then
  // delete nothing. The prefix turns off path normalisation, so the path has to be a full one with
  // backslashes.
  if (!path.empty())
    RemoveTree(L"\\\\?\\" + Wide(path));
}

Scratch::~Scratch() {
  RemoveFolder(dir_);
}

std::string Scratch::Folder(const std::string& name) {
  const std::string path = Path(name);
  // The result is ignored: an existing folder is simply reused, and a failed creation shows only
  // when the folder is used.
  CreateDirectoryA(path.c_str(), nullptr);
  return path;
}

// --- Calls by slot ----------------------------------------------------------------------------

Driver::~Driver() {
  Unload();
}

std::wstring Wide(const std::string& text) {
  // The conversion call rejects a length of zero, hence the early return. Otherwise the first call
  // measures and the second converts; passing the explicit size keeps a terminator out of the
  // count.
  if (text.empty())
    return std::wstring();
  const int size = static_cast<int>(text.size());
  const int length = MultiByteToWideChar(CP_UTF8, 0, text.data(), size, nullptr, 0);
  std::wstring wide(static_cast<size_t>(length), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), size, wide.data(), length);
  return wide;
}

bool RunToEnd(const std::string& commandLine, uint32_t* exitStatus) {
  // CreateProcessW may write into its command line, so it gets a modifiable copy. Handles are
  // inherited (the TRUE below) because the child uses this program's standard streams.
  std::wstring command = Wide(commandLine);
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
  startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  PROCESS_INFORMATION process = {};
  // Flushed first so that text still buffered here appears ahead of the child's output.
  std::fflush(stdout);
  if (CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                     &process) == 0) {
    return false;
  }
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD status = 1;
  GetExitCodeProcess(process.hProcess, &status);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  *exitStatus = status;
  return true;
}

std::string Utf8(const std::wstring& text) {
  if (text.empty())
    return std::string();
  const int size = static_cast<int>(text.size());
  const int length =
      WideCharToMultiByte(CP_UTF8, 0, text.data(), size, nullptr, 0, nullptr, nullptr);
  std::string narrow(static_cast<size_t>(length), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), size, narrow.data(), length, nullptr, nullptr);
  return narrow;
}

bool CopyIntoLong(const std::string& from, const std::string& to) {
  // The wide call alone does not lift the MAX_PATH limit: the caller has to pass a long path
  // already in its "\\?\" form, as nothing is added here.
  return CopyFileW(Wide(from).c_str(), Wide(to).c_str(), FALSE) != 0;
}

bool MakeFolderLong(const std::string& path) {
  return CreateDirectoryW(Wide(path).c_str(), nullptr) != 0 ||
         GetLastError() == ERROR_ALREADY_EXISTS;
}

bool RemoveFileLong(const std::string& path) {
  return DeleteFileW(Wide(path).c_str()) != 0 || GetLastError() == ERROR_FILE_NOT_FOUND;
}

bool Driver::Load(const std::string& path) {
  path_ = Wide(path);
  // Loading a library that is already in the process only raises its reference count, so the test
  // would start with the old static data, and Unload would not really unload it.
  if (GetModuleHandleW(path_.c_str()) != nullptr) {
    Log().Check(false, "load", "%s is loaded already", path.c_str());
    return false;
  }
  module_ = LoadLibraryW(path_.c_str());
  if (module_ == nullptr) {
    Log().Check(false, "load", "loading %s failed: %lu", path.c_str(), GetLastError());
    return false;
  }
  // Hooking comes before the first call into the driver, so the loads that call causes are seen.
  // Finding nothing to hook is recorded as a failure, but the load goes on.
  if (!HookLoader(module_))
    Log().Check(false, "load", "the driver imports none of the loader calls to watch");
  auto get = reinterpret_cast<hv::GetTTSInterfaceFn>(
      reinterpret_cast<void*>(GetProcAddress(module_, "GetTTSInterface")));
  if (get == nullptr || get(&object_) != 0 || object_ == nullptr) {
    Log().Check(false, "load", "GetTTSInterface gave no driver object");
    Unload();
    return false;
  }
  return true;
}

void Driver::Unload() {
  // A null module_ makes a repeated call do nothing, so the destructor can follow an explicit
  // Unload or a Load that cleaned up after itself.
  if (module_ == nullptr)
    return;
  // This call goes through the test program's own import table, so it is not recorded; releases
  // the driver makes during its detach still pass through its hooked imports.
  Log().Check(FreeLibrary(module_) != 0, "unload", "FreeLibrary of the driver failed");
  module_ = nullptr;
  object_ = nullptr;
  Log().Check(GetModuleHandleW(path_.c_str()) == nullptr, "unload", "the driver stayed loaded");
}

namespace {

const IMAGE_NT_HEADERS32* Headers(HMODULE module) {
  // A module handle is the address where the image is mapped, and e_lfanew is the offset from
  // there to the NT headers. The types are the 32-bit ones, so the module must be a 32-bit image.
  const auto* base = reinterpret_cast<const unsigned char*>(module);
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
  return reinterpret_cast<const IMAGE_NT_HEADERS32*>(base + dos->e_lfanew);
}

template <typename Visit>
void ForEachWritableSection(HMODULE module, Visit visit) {
  const IMAGE_NT_HEADERS32* nt = Headers(module);
  const IMAGE_SECTION_HEADER* section = IMAGE_FIRST_SECTION(nt);
  for (WORD i = 0; i < nt->FileHeader.NumberOfSections; ++i, ++section) {
    if ((section->Characteristics & IMAGE_SCN_MEM_WRITE) == 0)
      continue;
    const auto* start = reinterpret_cast<const unsigned char*>(module) + section->VirtualAddress;
    // A section name of exactly eight characters has no terminating zero, so the length is bounded
    // at 8.
    std::string name(reinterpret_cast<const char*>(section->Name),
                     strnlen(reinterpret_cast<const char*>(section->Name), 8));
    visit(name, start, static_cast<size_t>(section->Misc.VirtualSize));
  }
}

}  // namespace

std::vector<unsigned char> Driver::Snapshot() const {
  std::vector<unsigned char> bytes;
  // The writable sections are joined in header order with no marks between them;
  // SnapshotDifference walks them in the same order to find its place again. The driver must be
  // loaded, as the headers are read from memory.
  ForEachWritableSection(module_,
                         [&bytes](const std::string&, const unsigned char* p, size_t size) {
                           bytes.insert(bytes.end(), p, p + size);
                         });
  return bytes;
}

std::string Driver::SnapshotDifference(const std::vector<unsigned char>& before,
                                       const std::vector<unsigned char>& after) const {
  if (before.size() != after.size())
    return "the snapshots differ in size";
  std::string where;
  // Start of the current section within the joined bytes. With sections of 100 and 50 bytes, a
  // difference at byte 120 is reported as offset 20 of the second. Only the first difference is
  // described, and an empty result means there is none.
  size_t offset = 0;
  ForEachWritableSection(module_, [&](const std::string& name, const unsigned char*, size_t size) {
    for (size_t i = 0; i < size && where.empty(); ++i) {
      if (before[offset + i] != after[offset + i]) {
        where = "section " + name + " differs at offset " + std::to_string(i) + " (" +
                std::to_string(before[offset + i]) + " -> " + std::to_string(after[offset + i]) +
                ")";
      }
    }
    offset += size;
  });
  return where;
}

// --- The driver's calls into the library loader -----------------------------------------------

namespace {

// While this is INVALID_HANDLE_VALUE, calls are kept only in memory.
HANDLE gLoaderLog = INVALID_HANDLE_VALUE;

void Note(LoaderCall call) {
  LoaderCalls().push_back(call);
  if (gLoaderLog == INVALID_HANDLE_VALUE)
    return;
  char line[MAX_PATH + 64];
  const char* kind = call.kind == LoaderCall::kFreeLibrary      ? "FreeLibrary"
                     : call.kind == LoaderCall::kLoadLibraryA   ? "LoadLibraryA"
                     : call.kind == LoaderCall::kLoadLibraryExA ? "LoadLibraryExA"
                                                                : "LoadLibraryExW";
  const int n = std::snprintf(line, sizeof line, "%s %s %s\n", kind, call.card ? "card" : "other",
                              call.name.c_str());
  DWORD written = 0;
  if (n > 0)
    WriteFile(gLoaderLog, line, static_cast<DWORD>(n), &written, nullptr);
}

bool IsCard(HMODULE module) {
  // Without the null test, a failed load would count as the card whenever no card is loaded, since
  // both handles would be null.
  return module != nullptr && module == GetModuleHandleA("korvudll.dll");
}

HMODULE WINAPI HookedLoadLibraryA(LPCSTR name) {
  // The real function is reached through this program's own imports, which are not patched, so the
  // hook does not call itself. The entry is made afterwards because IsCard can recognise the card
  // only once it is loaded.
  HMODULE module = LoadLibraryA(name);
  Note({LoaderCall::kLoadLibraryA, name != nullptr ? name : "(null)", 0, module, IsCard(module)});
  return module;
}

HMODULE WINAPI HookedLoadLibraryExA(LPCSTR name, HANDLE file, DWORD flags) {
  HMODULE module = LoadLibraryExA(name, file, flags);
  Note({LoaderCall::kLoadLibraryExA, name != nullptr ? name : "(null)", flags, module,
        IsCard(module)});
  return module;
}

HMODULE WINAPI HookedLoadLibraryExW(LPCWSTR name, HANDLE file, DWORD flags) {
  HMODULE module = LoadLibraryExW(name, file, flags);
  // Kept because recording the call can change the thread's last error, and the driver must still
  // find the one its load left.
  const DWORD error = GetLastError();
  Note({LoaderCall::kLoadLibraryExW, name != nullptr ? Utf8(name) : "(null)", flags, module,
        IsCard(module)});
  SetLastError(error);
  return module;
}

BOOL WINAPI HookedFreeLibrary(HMODULE module) {
  // Recorded before the release: once the card has gone, IsCard could no longer recognise its
  // handle.
  Note({LoaderCall::kFreeLibrary, "", 0, module, IsCard(module)});
  return FreeLibrary(module);
}

}  // namespace

bool IsSafeCardLoad(const LoaderCall& call) {
  // Accepts "C:\a\korvudll.dll" with the expected flags. A bare "korvudll.dll" fails for lack of a
  // drive, and a "\\?\" path fails because its second character is a backslash. The size test
  // comes first so that the indexing stays in range.
  return call.kind == LoaderCall::kLoadLibraryExW && call.flags == kCardSearchFlags &&
         call.name.size() > 3 && call.name[1] == ':' && call.name[2] == '\\';
}

std::vector<LoaderCall>& LoaderCalls() {
  static auto* calls = new std::vector<LoaderCall>;  // never destroyed: used up to the very end
  return *calls;
}

void LogLoaderCallsTo(HANDLE file) {
  // The handle is not closed here and must stay open as long as the driver can make loader calls,
  // including those during its detach.
  gLoaderLog = file;
}

void LogLine(const std::string& line) {
  // Marks go only to the file, never into LoaderCalls, so they do not disturb counts or indexes
  // taken from that list.
  if (gLoaderLog == INVALID_HANDLE_VALUE)
    return;
  const std::string text = line + "\n";
  DWORD written = 0;
  WriteFile(gLoaderLog, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
}

void* PatchImport(HMODULE module, const char* name, void* replacement) {
  const auto* base = reinterpret_cast<unsigned char*>(module);
  const IMAGE_DATA_DIRECTORY& dir =
      Headers(module)->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
  if (dir.VirtualAddress == 0)
    return nullptr;
  // Walks the import descriptors up to the one with a zero name. Only this module's table is
  // changed, so calls from other modules, or through an address obtained with GetProcAddress, are
  // not redirected.
  for (auto* import = reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(base + dir.VirtualAddress);
       import->Name != 0; ++import) {
    if (lstrcmpiA(reinterpret_cast<const char*>(base + import->Name), "KERNEL32.dll") != 0)
      continue;
    // Two parallel arrays: the first keeps the function names, while the loader has overwritten
    // the second with addresses. Stepping both together pairs each name with the slot to replace.
    const auto* names =
        reinterpret_cast<const IMAGE_THUNK_DATA32*>(base + import->OriginalFirstThunk);
    auto* addresses = reinterpret_cast<IMAGE_THUNK_DATA32*>(const_cast<unsigned char*>(base) +
                                                            import->FirstThunk);
    for (; names->u1.AddressOfData != 0; ++names, ++addresses) {
      // An import by ordinal carries no name to compare.
      if (names->u1.Ordinal & IMAGE_ORDINAL_FLAG32)
        continue;
      const auto* byName =
          reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData);
      if (std::strcmp(reinterpret_cast<const char*>(byName->Name), name) != 0)
        continue;
      void* previous = reinterpret_cast<void*>(static_cast<uintptr_t>(addresses->u1.Function));
      DWORD old = 0;
      // The table may be mapped read-only, so the one slot is made writable for the change and its
      // old protection is then put back.
      VirtualProtect(&addresses->u1.Function, sizeof addresses->u1.Function, PAGE_READWRITE, &old);
      addresses->u1.Function = static_cast<DWORD>(reinterpret_cast<uintptr_t>(replacement));
      VirtualProtect(&addresses->u1.Function, sizeof addresses->u1.Function, old, &old);
      return previous;
    }
  }
  return nullptr;
}

bool HookLoader(HMODULE module) {
  // Each result has its own variable so that all four imports are tried; joining the calls with ||
  // would stop at the first success. One match is enough, since a driver imports only the
  // functions it uses.
  const bool a = PatchImport(module, "LoadLibraryA", reinterpret_cast<void*>(&HookedLoadLibraryA));
  const bool exA =
      PatchImport(module, "LoadLibraryExA", reinterpret_cast<void*>(&HookedLoadLibraryExA));
  const bool exW =
      PatchImport(module, "LoadLibraryExW", reinterpret_cast<void*>(&HookedLoadLibraryExW));
  const bool release =
      PatchImport(module, "FreeLibrary", reinterpret_cast<void*>(&HookedFreeLibrary));
  return a || exA || exW || release;
}

int CardLoads(size_t from) {
  int n = 0;
  const auto& calls = LoaderCalls();
  for (size_t i = from; i < calls.size(); ++i)
    n += calls[i].kind != LoaderCall::kFreeLibrary && calls[i].card;
  return n;
}

int CardFrees(size_t from) {
  int n = 0;
  const auto& calls = LoaderCalls();
  for (size_t i = from; i < calls.size(); ++i)
    n += calls[i].kind == LoaderCall::kFreeLibrary && calls[i].card;
  return n;
}

std::string Show(const std::vector<LoaderCall>& calls, size_t from) {
  std::string shown = "{";
  for (size_t i = from; i < calls.size(); ++i) {
    // A failed load followed by a card release reads "{LoadLibraryExW(C:\a\korvudll.dll, 8) ->
    // null; FreeLibrary card}", with the flags in decimal. A start index at the end of the list
    // gives "{}".
    shown += i > from ? "; " : "";
    switch (calls[i].kind) {
      case LoaderCall::kLoadLibraryA:
        shown += "LoadLibraryA(" + calls[i].name + ")";
        break;
      case LoaderCall::kLoadLibraryExA:
        shown += "LoadLibraryExA(" + calls[i].name + ", " + std::to_string(calls[i].flags) + ")";
        break;
      case LoaderCall::kLoadLibraryExW:
        shown += "LoadLibraryExW(" + calls[i].name + ", " + std::to_string(calls[i].flags) + ")";
        break;
      case LoaderCall::kFreeLibrary:
        shown += "FreeLibrary";
        break;
    }
    if (calls[i].kind != LoaderCall::kFreeLibrary && calls[i].module == nullptr)
      shown += " -> null";
    else
      shown += calls[i].card ? " card" : " other";
  }
  return shown + "}";
}

}  // namespace winetest
