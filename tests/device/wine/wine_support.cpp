#include "wine_support.h"

#include <cstdio>
#include <cstring>

namespace winetest {

// --- Checks -----------------------------------------------------------------------------------

namespace {
int gFailures = 0;
int gScenarios = 0;
std::string gScenario;
FailureSink gSink = nullptr;
}  // namespace

void SetFailureSink(FailureSink sink) {
  gSink = sink;
}

void Scenario(const std::string& name) {
  gScenario = name;
  ++gScenarios;
}

void Fail(const char* file, int line, const std::string& what) {
  ++gFailures;
  if (gSink != nullptr) {
    gSink(file, line, what);
    return;
  }
  const char* base = std::strrchr(file, '/');
  std::printf("%s:%d: FAIL [%s] %s\n", base != nullptr ? base + 1 : file, line, gScenario.c_str(),
              what.c_str());
  std::fflush(stdout);
}

int Failures() {
  return gFailures;
}

int Finish(const char* program) {
  std::printf("%s: %d scenarios, %d failures\n", program, gScenarios, gFailures);
  std::fflush(stdout);
  return gFailures == 0 ? 0 : 1;
}

std::string Show(int64_t value) {
  return std::to_string(value);
}
std::string Show(uint64_t value) {
  return std::to_string(value);
}
std::string Show(int32_t value) {
  return std::to_string(value);
}
std::string Show(uint32_t value) {
  return std::to_string(value);
}
std::string Show(const char* text) {
  return text == nullptr ? "(null)" : Show(std::string(text));
}

std::string Show(const std::string& text) {
  std::string shown = "\"";
  for (unsigned char c : text) {
    if (c >= 0x20 && c < 0x7F && c != '"' && c != '\\') {
      shown += static_cast<char>(c);
    } else {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\x%02X", c);
      shown += escaped;
    }
  }
  return shown + "\"";
}

std::string Show(const Lines& lines) {
  std::string shown = "{";
  for (size_t i = 0; i < lines.size() && i < 12; ++i)
    shown += (i > 0 ? ", " : "") + lines[i];
  if (lines.size() > 12)
    shown += ", ... (" + std::to_string(lines.size()) + " lines)";
  return shown + "}";
}

std::string Difference(const Lines& actual, const Lines& expected) {
  size_t i = 0;
  while (i < actual.size() && i < expected.size() && actual[i] == expected[i])
    ++i;
  std::string text = "record differs at line " + std::to_string(i) + " (got " +
                     std::to_string(actual.size()) + " lines, want " +
                     std::to_string(expected.size()) + "): got ";
  text += i < actual.size() ? "\"" + actual[i] + "\"" : "(end)";
  text += ", want ";
  text += i < expected.size() ? "\"" + expected[i] + "\"" : "(end)";
  if (actual.size() <= 12 && expected.size() <= 12)
    text += "; whole record " + Show(actual);
  return text;
}

// --- Files and paths --------------------------------------------------------------------------

std::string WindowsPath(const std::string& path) {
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
  return DeleteFileA(path.c_str()) != 0 || GetLastError() == ERROR_FILE_NOT_FOUND;
}

std::string ReadFileText(const std::string& path) {
  std::string text;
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
  const bool ok = text.empty() || (WriteFile(file, text.data(), static_cast<DWORD>(text.size()),
                                             &written, nullptr) &&
                                   written == text.size());
  CloseHandle(file);
  return ok;
}

std::string ProgramPath() {
  char name[MAX_PATH + 1];
  const DWORD length = GetModuleFileNameA(nullptr, name, sizeof name);
  return std::string(name, length < sizeof name ? length : 0);
}

std::string SystemFolder() {
  char name[MAX_PATH + 1];
  const UINT length = GetSystemDirectoryA(name, sizeof name);
  return std::string(name, length < sizeof name ? length : 0);
}

std::string LoadedCardPath() {
  HMODULE card = GetModuleHandleA("korvudll.dll");
  if (card == nullptr)
    return "";
  char name[MAX_PATH + 1];
  const DWORD length = GetModuleFileNameA(card, name, sizeof name);
  return std::string(name, length < sizeof name ? length : 0);
}

std::string MakeScratchFolder() {
  std::string dir;
  char temp[MAX_PATH + 1];
  const DWORD length = GetTempPathA(sizeof temp, temp);
  std::string base(temp, length < sizeof temp ? length : 0);
  if (!base.empty() && base.back() == '\\')
    base.pop_back();
  for (unsigned n = 0; n < 1000 && dir.empty(); ++n) {
    const std::string candidate =
        base + "\\vz-device-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(n);
    if (CreateDirectoryA(candidate.c_str(), nullptr))
      dir = candidate;
  }
  if (dir.empty())
    Fail(__FILE__, __LINE__, "no scratch folder under " + base);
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
      if (name == L"." || name == L"..")
        continue;
      const std::wstring path = dir + L"\\" + name;
      if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
        RemoveTree(path);
      else
        DeleteFileW(path.c_str());
    } while (FindNextFileW(find, &entry));
    FindClose(find);
  }
  RemoveDirectoryW(dir.c_str());
}
}  // namespace

void RemoveFolder(const std::string& path) {
  if (!path.empty())
    RemoveTree(L"\\\\?\\" + Wide(path));
}

Scratch::~Scratch() {
  RemoveFolder(dir_);
}

std::string Scratch::Folder(const std::string& name) {
  const std::string path = Path(name);
  CreateDirectoryA(path.c_str(), nullptr);
  return path;
}

CardFiles::CardFiles(Scratch& scratch)
    : record_(scratch.Path("record.txt")), control_(scratch.Path("control.txt")) {
  WriteFileText(record_, "");
  WriteFileText(control_, "");
  SetEnvironmentVariableA("KORVU_SIM_RECORD", record_.c_str());
  SetEnvironmentVariableA("KORVU_SIM_CONTROL", control_.c_str());
  SetEnvironmentVariableA("KORVU_SIM_TRACE", nullptr);
}

CardFiles::~CardFiles() {
  SetEnvironmentVariableA("KORVU_SIM_RECORD", nullptr);
  SetEnvironmentVariableA("KORVU_SIM_CONTROL", nullptr);
}

void CardFiles::Control(const std::string& text) {
  WriteFileText(control_, text);
}

Lines NewRecordLines(const std::string& record, size_t* taken) {
  Lines lines;
  std::istringstream in(ReadFileText(record));
  for (std::string line; std::getline(in, line);)
    lines.push_back(line);
  Lines fresh;
  for (size_t i = *taken; i < lines.size(); ++i)
    fresh.push_back(lines[i]);
  *taken = lines.size() > *taken ? lines.size() : *taken;
  return fresh;
}

Lines CardFiles::Take() {
  return NewRecordLines(record_, &taken_);
}

// --- Calls by slot ----------------------------------------------------------------------------

}  // namespace winetest

// The thunk, a __cdecl function in i686 assembly:
//   void device_call_thiscall(const void* function, void* object, const uint32_t* words,
//                             uint32_t count, uint32_t* out);
// It parks its own EBP in out[6] and ESP in out[7], pushes the words from the last to the first,
// puts the object in ECX (__thiscall), loads sentinels into EBX, ESI, EDI and EBP, and calls.
// Afterwards it finds `out` again through a global (no register of its own survives a faulty
// callee), stores EAX, ESP and the four registers into out[0..5], and restores its frame from the
// parked EBP, whatever the callee did to ESP.
extern "C" {
uint32_t* device_thunk_out = nullptr;

__attribute__((naked, cdecl)) void device_call_thiscall(const void*, void*, const uint32_t*,
                                                        uint32_t, uint32_t*) {
  asm(R"(
    pushl %ebp
    movl  %esp, %ebp
    pushl %ebx
    pushl %esi
    pushl %edi
    movl  24(%ebp), %eax
    movl  %eax, _device_thunk_out
    movl  %ebp, 24(%eax)
    movl  %esp, 28(%eax)
    movl  16(%ebp), %esi
    movl  20(%ebp), %ecx
1:
    testl %ecx, %ecx
    jz    2f
    pushl -4(%esi,%ecx,4)
    decl  %ecx
    jmp   1b
2:
    movl  8(%ebp), %eax
    movl  12(%ebp), %ecx
    movl  $0x0B0B0B0B, %ebx
    movl  $0x05050505, %esi
    movl  $0x0D0D0D0D, %edi
    movl  $0x0E0E0E0E, %ebp
    call  *%eax
    movl  _device_thunk_out, %edx
    movl  %eax, 0(%edx)
    movl  %esp, 4(%edx)
    movl  %ebx, 8(%edx)
    movl  %esi, 12(%edx)
    movl  %edi, 16(%edx)
    movl  %ebp, 20(%edx)
    movl  24(%edx), %ebp
    leal  -12(%ebp), %esp
    popl  %edi
    popl  %esi
    popl  %ebx
    popl  %ebp
    ret
)");
}
}

namespace winetest {

RawCall CallThiscall(const void* function, void* object, const uint32_t* words, uint32_t count) {
  uint32_t out[8] = {};
  device_call_thiscall(function, object, words, count, out);
  RawCall raw;
  raw.eax = out[0];
  raw.espChange = static_cast<int32_t>(out[1] - out[7]);
  raw.calleeSavedKept =
      out[2] == 0x0B0B0B0B && out[3] == 0x05050505 && out[4] == 0x0D0D0D0D && out[5] == 0x0E0E0E0E;
  return raw;
}

Driver::~Driver() {
  Unload();
}

std::wstring Wide(const std::string& text) {
  return std::wstring(text.begin(), text.end());
}

bool CopyIntoLong(const std::string& from, const std::string& to) {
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
  if (GetModuleHandleW(path_.c_str()) != nullptr) {
    Fail(__FILE__, __LINE__, path + " is loaded already");
    return false;
  }
  module_ = LoadLibraryW(path_.c_str());
  if (module_ == nullptr) {
    Fail(__FILE__, __LINE__, Cat("loading ", path, " failed: ", GetLastError()));
    return false;
  }
  if (!HookLoader(module_))
    Fail(__FILE__, __LINE__, "the driver imports none of the loader calls to watch");
  auto get = reinterpret_cast<hv::GetTTSInterfaceFn>(
      reinterpret_cast<void*>(GetProcAddress(module_, "GetTTSInterface")));
  if (get == nullptr || get(&object_) != 0 || object_ == nullptr) {
    Fail(__FILE__, __LINE__, "GetTTSInterface gave no driver object");
    Unload();
    return false;
  }
  return true;
}

void Driver::Unload() {
  if (module_ == nullptr)
    return;
  WCHECK(FreeLibrary(module_) != 0, "FreeLibrary of the driver");
  module_ = nullptr;
  object_ = nullptr;
  WCHECK(GetModuleHandleW(path_.c_str()) == nullptr, "the driver stayed loaded");
}

RawCall Driver::CallChecked(const void* function, hv::Slot slot,
                            const std::vector<uint32_t>& words) {
  const RawCall raw =
      CallThiscall(function, object_, words.data(), static_cast<uint32_t>(words.size()));
  WCHECK_EQ(raw.espChange, 0, "slot " + std::to_string(slot) + ": ESP after the call");
  WCHECK(raw.calleeSavedKept, "slot " + std::to_string(slot) + ": EBX, ESI, EDI, EBP kept");
  return raw;
}

namespace {

const IMAGE_NT_HEADERS32* Headers(HMODULE module) {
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
    std::string name(reinterpret_cast<const char*>(section->Name),
                     strnlen(reinterpret_cast<const char*>(section->Name), 8));
    visit(name, start, static_cast<size_t>(section->Misc.VirtualSize));
  }
}

}  // namespace

std::vector<unsigned char> Driver::Snapshot() const {
  std::vector<unsigned char> bytes;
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

HANDLE gLoaderLog = INVALID_HANDLE_VALUE;

void Note(LoaderCall call) {
  LoaderCalls().push_back(call);
  if (gLoaderLog == INVALID_HANDLE_VALUE)
    return;
  char line[MAX_PATH + 64];
  const char* kind = call.kind == LoaderCall::kFreeLibrary    ? "FreeLibrary"
                     : call.kind == LoaderCall::kLoadLibraryA ? "LoadLibraryA"
                                                              : "LoadLibraryExA";
  const int n = std::snprintf(line, sizeof line, "%s %s %s\n", kind, call.card ? "card" : "other",
                              call.name.c_str());
  DWORD written = 0;
  if (n > 0)
    WriteFile(gLoaderLog, line, static_cast<DWORD>(n), &written, nullptr);
}

bool IsCard(HMODULE module) {
  return module != nullptr && module == GetModuleHandleA("korvudll.dll");
}

HMODULE WINAPI HookedLoadLibraryA(LPCSTR name) {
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

BOOL WINAPI HookedFreeLibrary(HMODULE module) {
  Note({LoaderCall::kFreeLibrary, "", 0, module, IsCard(module)});
  return FreeLibrary(module);
}

}  // namespace

bool IsSafeCardLoad(const LoaderCall& call) {
  return call.kind == LoaderCall::kLoadLibraryExA && call.flags == LOAD_WITH_ALTERED_SEARCH_PATH &&
         call.name.size() > 3 && call.name[1] == ':' && call.name[2] == '\\';
}

std::vector<LoaderCall>& LoaderCalls() {
  static auto* calls = new std::vector<LoaderCall>;  // never destroyed: used up to the very end
  return *calls;
}

void LogLoaderCallsTo(HANDLE file) {
  gLoaderLog = file;
}

void LogLine(const std::string& line) {
  if (gLoaderLog == INVALID_HANDLE_VALUE)
    return;
  const std::string text = line + "\n";
  DWORD written = 0;
  WriteFile(gLoaderLog, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
}

bool HookLoader(HMODULE module) {
  struct Hook {
    const char* name;
    void* replacement;
  };
  const Hook hooks[] = {
      {"LoadLibraryA", reinterpret_cast<void*>(&HookedLoadLibraryA)},
      {"LoadLibraryExA", reinterpret_cast<void*>(&HookedLoadLibraryExA)},
      {"FreeLibrary", reinterpret_cast<void*>(&HookedFreeLibrary)},
  };
  const auto* base = reinterpret_cast<unsigned char*>(module);
  const IMAGE_DATA_DIRECTORY& dir =
      Headers(module)->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
  if (dir.VirtualAddress == 0)
    return false;
  int hooked = 0;
  for (auto* import = reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(base + dir.VirtualAddress);
       import->Name != 0; ++import) {
    if (lstrcmpiA(reinterpret_cast<const char*>(base + import->Name), "KERNEL32.dll") != 0)
      continue;
    const auto* names =
        reinterpret_cast<const IMAGE_THUNK_DATA32*>(base + import->OriginalFirstThunk);
    auto* addresses = reinterpret_cast<IMAGE_THUNK_DATA32*>(const_cast<unsigned char*>(base) +
                                                            import->FirstThunk);
    for (; names->u1.AddressOfData != 0; ++names, ++addresses) {
      if (names->u1.Ordinal & IMAGE_ORDINAL_FLAG32)
        continue;
      const auto* byName =
          reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData);
      for (const Hook& hook : hooks) {
        if (std::strcmp(reinterpret_cast<const char*>(byName->Name), hook.name) != 0)
          continue;
        DWORD old = 0;
        VirtualProtect(&addresses->u1.Function, sizeof addresses->u1.Function, PAGE_READWRITE,
                       &old);
        addresses->u1.Function = static_cast<DWORD>(reinterpret_cast<uintptr_t>(hook.replacement));
        VirtualProtect(&addresses->u1.Function, sizeof addresses->u1.Function, old, &old);
        ++hooked;
      }
    }
  }
  return hooked > 0;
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
    shown += i > from ? "; " : "";
    switch (calls[i].kind) {
      case LoaderCall::kLoadLibraryA:
        shown += "LoadLibraryA(" + calls[i].name + ")";
        break;
      case LoaderCall::kLoadLibraryExA:
        shown += "LoadLibraryExA(" + calls[i].name + ", " + std::to_string(calls[i].flags) + ")";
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
