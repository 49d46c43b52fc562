// Windows side of the pass-through card library: finding and loading the real korvudll.dll, the
// settings file beside the tap, the record in the temporary folder, and the load and unload.
//
// Nothing happens at load but setting up one lock: the real library is loaded at the first call
// of an entry point (the driver's Open calls KORVU_CheckVxdStatus first), outside the loader's
// lock, so that whatever the real library does when it is loaded cannot deadlock the screen
// reader. When the driver unloads the tap, the tap unloads the real library, so the real library
// is loaded and unloaded as often as without the tap. Every path is had and used in the
// wide-character form.
#include <windows.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "forward.h"
#include "korvu_language/record.h"
#include "korvu_tap/entry_call.h"
#include "korvu_tap/tap_core.h"

namespace korvu::tap {
namespace {

using trace::Event;
using trace::EventKind;

constexpr wchar_t kCardName[] = L"korvudll.dll";
// The real library's own imports come from its folder or the system folder, never from the
// current folder or the program search path; a system without these flags (Windows 7 without the
// update that brought them) refuses them with ERROR_INVALID_PARAMETER, and there the library's
// folder is searched first instead. The driver loads its card library the same way.
constexpr DWORD kCardSearch = LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32;
// Room for a full file name of the length the loader takes; a longer name is not cut but refused.
constexpr DWORD kPathCapacity = MAX_PATH;
// Names tried for the record when one of the same second and process already exists.
constexpr unsigned kNameAttempts = 20;
// What ReadByte answers while no card can be used: nothing to report.
constexpr std::int32_t kNoReport = 255;

constexpr const char* kEntryNames[kEntryCount] = {
    "KORVU_WriteByte",      "KORVU_ReadByte",    "KORVU_WriteByteImmediate", "KORVU_ReadyCheck",
    "KORVU_CheckVxdStatus", "KORVU_PauseSpeech", "KORVU_ResumeSpeech",
};

enum : LONG { kUndecided = 0, kForwarding = 1, kRefused = 2 };

class FileSink final : public Record::Sink {
 public:
  explicit FileSink(HANDLE file) : file_(file) {}
  bool Write(std::string_view bytes) override {
    while (!bytes.empty()) {
      DWORD done = 0;
      if (WriteFile(file_, bytes.data(), static_cast<DWORD>(bytes.size()), &done, nullptr) ==
              FALSE ||
          done == 0) {
        return false;
      }
      bytes.remove_prefix(done);
    }
    return true;
  }

 private:
  HANDLE file_;
};

HMODULE g_self = nullptr;
volatile LONG g_state = kUndecided;  // written under g_lock, read with a barrier
HMODULE g_card = nullptr;
void* g_entries[kEntryCount] = {};
// Taken for the start at the first call and for each line of the record; never while a call is
// forwarded, so that a call that waits in the real library holds up no other call.
CRITICAL_SECTION g_lock;
bool g_lock_ready = false;
HANDLE g_record_file = INVALID_HANDLE_VALUE;
std::optional<FileSink> g_sink;
std::optional<Record> g_record;

std::string Utf8(const std::wstring& wide) {
  if (wide.empty()) {
    return {};
  }
  const int n = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr,
                                    0, nullptr, nullptr);
  if (n <= 0) {
    return "(a name that is not Unicode)";
  }
  std::string text(static_cast<std::size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), text.data(), n,
                      nullptr, nullptr);
  return text;
}

// UTF-8 to the wide form; nothing when the text is not UTF-8.
std::optional<std::wstring> Wide(std::string_view text) {
  if (text.empty()) {
    return std::wstring();
  }
  const int n = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(),
                                    static_cast<int>(text.size()), nullptr, 0);
  if (n <= 0) {
    return std::nullopt;
  }
  std::wstring wide(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), static_cast<int>(text.size()),
                      wide.data(), n);
  return wide;
}

std::string ErrorNumber(DWORD error) {
  return "Windows error " + std::to_string(error);
}

bool IsSeparator(wchar_t c) {
  return c == L'\\' || c == L'/';
}

// The tap's own file name; false when it cannot be had whole.
bool OwnFileName(std::wstring* name) {
  wchar_t buffer[kPathCapacity];
  const DWORD length = GetModuleFileNameW(g_self, buffer, kPathCapacity);
  if (length == 0 || length >= kPathCapacity) {
    return false;
  }
  name->assign(buffer, length);
  return true;
}

std::wstring FolderOf(const std::wstring& file_name) {
  std::size_t length = file_name.size();
  while (length > 0 && !IsSeparator(file_name[length - 1])) {
    --length;
  }
  return file_name.substr(0, length);
}

// The settings file in `folder` (ending in a separator); the defaults when there is none.
Settings ReadSettings(const std::wstring& folder) {
  Settings settings;
  const std::wstring path = folder + L"korvu-tap.ini";
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    if (error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND) {
      settings.problem =
          std::string(kSettingsName) + " cannot be read (" + ErrorNumber(error) + ")";
    }
    return settings;
  }
  LARGE_INTEGER size{};
  char bytes[kMaxSettingsBytes];
  DWORD got = 0;
  const bool fits = GetFileSizeEx(file, &size) != FALSE && size.QuadPart >= 0 &&
                    static_cast<std::uint64_t>(size.QuadPart) <= kMaxSettingsBytes;
  const bool read = fits && ReadFile(file, bytes, sizeof bytes, &got, nullptr) != FALSE;
  CloseHandle(file);
  if (!fits) {
    settings.problem = std::string(kSettingsName) + " is longer than " +
                       std::to_string(kMaxSettingsBytes) + " bytes, so it is not read";
    return settings;
  }
  if (!read) {
    settings.problem = std::string(kSettingsName) + " cannot be read";
    return settings;
  }
  std::string text;
  if (got >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF &&
      static_cast<unsigned char>(bytes[1]) == 0xFE) {
    // UTF-16, little-endian, as Windows' editors save "Unicode".
    std::wstring wide((got - 2) / 2, L'\0');
    for (std::size_t i = 0; i < wide.size(); ++i) {
      wide[i] = static_cast<wchar_t>(static_cast<unsigned char>(bytes[2 + 2 * i]) |
                                     (static_cast<unsigned char>(bytes[3 + 2 * i]) << 8));
    }
    text = Utf8(wide);
  } else {
    text.assign(bytes, got);
    if (!Wide(text)) {
      settings.problem = std::string(kSettingsName) + " is not in UTF-8; save it as UTF-8";
      return settings;
    }
  }
  if (text.find('\0') != std::string::npos) {
    settings.problem = std::string(kSettingsName) + " holds a NUL character";
    return settings;
  }
  return ParseSettings(text);
}

// Creates the record in the temporary folder: a new file, never one that is there already.
void OpenRecord(std::uint64_t limit) {
  wchar_t folder[kPathCapacity + 1];
  const DWORD length = GetTempPathW(kPathCapacity + 1, folder);
  if (length == 0 || length > kPathCapacity) {
    return;
  }
  SYSTEMTIME now{};
  GetLocalTime(&now);
  const Stamp stamp{now.wYear, now.wMonth, now.wDay, now.wHour, now.wMinute, now.wSecond};
  for (unsigned attempt = 1; attempt <= kNameAttempts; ++attempt) {
    std::wstring path(folder, length);
    if (!IsSeparator(path.back())) {
      path += L'\\';
    }
    for (const char c : RecordName(stamp, GetCurrentProcessId(), attempt)) {
      path += static_cast<wchar_t>(c);  // the name is ASCII
    }
    // Not inherited by the screen reader's child processes (no security attributes).
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
      g_record_file = file;
      g_sink.emplace(file);
      g_record.emplace(&*g_sink, limit);
      return;
    }
    const DWORD error = GetLastError();
    if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) {
      return;  // the folder cannot be written: no record, the calls are forwarded all the same
    }
  }
}

struct FileIdentity {
  DWORD volume;
  DWORD index_high;
  DWORD index_low;
  friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

// The identity of the file at `path`, which stays the same whatever name leads to it; nothing
// when it cannot be opened (the error is left for GetLastError).
std::optional<FileIdentity> IdentityOf(const std::wstring& path) {
  HANDLE file = CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    return std::nullopt;
  }
  BY_HANDLE_FILE_INFORMATION info{};
  const BOOL ok = GetFileInformationByHandle(file, &info);
  const DWORD error = GetLastError();
  CloseHandle(file);
  if (ok == FALSE) {
    SetLastError(error);
    return std::nullopt;
  }
  return FileIdentity{info.dwVolumeSerialNumber, info.nFileIndexHigh, info.nFileIndexLow};
}

void Refuse(const std::string& why) {
  if (g_record) {
    g_record->Note(why + "; no card is used, so the driver's Open fails");
  }
  InterlockedExchange(&g_state, kRefused);
}

// Decides, at the first call, which real library the calls go to, or that none can be used.
// Runs under g_lock.
void Start() {
  std::wstring self;
  const bool have_self = OwnFileName(&self);
  Settings settings;
  if (have_self) {
    settings = ReadSettings(FolderOf(self));
  }
  OpenRecord(settings.record_limit);
  if (!have_self) {
    return Refuse("the tap's own file name is too long to be had whole");
  }
  if (!settings.problem.empty()) {
    return Refuse(settings.problem);
  }

  std::wstring path;
  if (settings.card_folder.empty()) {
    wchar_t system[kPathCapacity];
    const UINT length = GetSystemDirectoryW(system, kPathCapacity);
    if (length == 0 || length >= kPathCapacity) {
      return Refuse("the system folder's name cannot be had");
    }
    path.assign(system, length);
  } else if (const std::optional<std::wstring> folder = Wide(settings.card_folder)) {
    path = *folder;
  } else {
    return Refuse("CardFolder in korvu-tap.ini is not UTF-8");
  }
  if (!IsSeparator(path.back())) {
    path += L'\\';
  }
  path += kCardName;
  const std::string shown = Shown(Utf8(path));
  if (path.size() >= kPathCapacity) {
    return Refuse("the card library's name is too long: " + shown);
  }

  const std::optional<FileIdentity> own = IdentityOf(self);
  if (!own) {
    return Refuse("the tap's own file cannot be opened (" + ErrorNumber(GetLastError()) + ")");
  }
  const std::optional<FileIdentity> card = IdentityOf(path);
  if (!card) {
    const DWORD error = GetLastError();
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) {
      return Refuse("there is no card library at " + shown);
    }
    return Refuse("the card library " + shown + " cannot be opened (" + ErrorNumber(error) + ")");
  }
  if (*card == *own) {
    return Refuse(shown + " is this tap itself, not the card's library");
  }

  HMODULE module = LoadLibraryExW(path.c_str(), nullptr, kCardSearch);
  if (module == nullptr && GetLastError() == ERROR_INVALID_PARAMETER) {
    module = LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  }
  if (module == nullptr) {
    return Refuse("the card library " + shown + " does not load (" + ErrorNumber(GetLastError()) +
                  ")");
  }
  if (module == g_self) {
    FreeLibrary(module);
    return Refuse(shown + " is this tap itself, not the card's library");
  }
  if (GetProcAddress(module, "KorvuTap") != nullptr) {
    FreeLibrary(module);
    return Refuse(shown + " is another korvu-tap, not the card's library");
  }
  std::string missing;
  void* entries[kEntryCount] = {};
  for (int i = 0; i < kEntryCount; ++i) {
    entries[i] = reinterpret_cast<void*>(GetProcAddress(module, kEntryNames[i]));
    if (entries[i] == nullptr) {
      missing += missing.empty() ? " " : ", ";
      missing += kEntryNames[i];
    }
  }
  if (!missing.empty()) {
    FreeLibrary(module);
    return Refuse("the card library " + shown + " lacks" + missing);
  }
  g_card = module;
  for (int i = 0; i < kEntryCount; ++i) {
    g_entries[i] = entries[i];
  }
  if (g_record) {
    g_record->Add(Event{EventKind::kLoad, 0});
  }
  InterlockedExchange(&g_state, kForwarding);  // a full barrier: the entries are seen first
}

// True when the calls go to a real library; the first call decides.
bool Ready() noexcept {
  LONG state = InterlockedCompareExchange(&g_state, kUndecided, kUndecided);
  if (state == kUndecided && g_lock_ready) {
    EnterCriticalSection(&g_lock);
    if (g_state == kUndecided) {
      try {
        Start();
      } catch (...) {
        // Out of memory before a library was taken: no card, and nothing is loaded.
        if (g_card == nullptr) {
          InterlockedExchange(&g_state, kRefused);
        }
      }
    }
    state = g_state;
    LeaveCriticalSection(&g_lock);
  }
  return state == kForwarding;
}

void Note(const Event& event) noexcept {
  EnterCriticalSection(&g_lock);
  if (g_record) {
    g_record->Add(event);
  }
  LeaveCriticalSection(&g_lock);
}

EventKind KindOf(Entry entry) {
  switch (entry) {
    case Entry::kWriteByte:
      return EventKind::kWriteByte;
    case Entry::kReadByte:
      return EventKind::kReadByte;
    case Entry::kWriteByteImmediate:
      return EventKind::kWriteByteImmediate;
    case Entry::kReadyCheck:
      return EventKind::kReadyCheck;
    case Entry::kCheckVxdStatus:
      return EventKind::kCheckVxdStatus;
    case Entry::kPauseSpeech:
      return EventKind::kPauseSpeech;
    case Entry::kResumeSpeech:
      break;
  }
  return EventKind::kResumeSpeech;
}

std::int32_t Unusable(Entry entry) {
  return entry == Entry::kReadByte ? kNoReport : 0;
}

// At unload: the real library goes too, when the tap is unloaded on its own; at the process's
// end the system unloads it. The lock is only tried then: a thread ended in the middle of a line
// may still hold it, and the end of the process must not wait for it.
void Stop(bool process_ends) {
  const bool locked = g_lock_ready && (process_ends ? TryEnterCriticalSection(&g_lock) != FALSE
                                                    : (EnterCriticalSection(&g_lock), true));
  if (g_state == kForwarding) {
    if (!process_ends) {
      FreeLibrary(g_card);
    }
    g_card = nullptr;
    if (locked && g_record) {
      g_record->Add(Event{EventKind::kUnload, 0});
    }
  }
  if (locked) {
    g_record.reset();
    g_sink.reset();
    if (g_record_file != INVALID_HANDLE_VALUE) {
      CloseHandle(g_record_file);
      g_record_file = INVALID_HANDLE_VALUE;
    }
    LeaveCriticalSection(&g_lock);
  }
}

}  // namespace

std::int32_t Forward(Entry entry) noexcept {
  if (!Ready()) {
    return Unusable(entry);
  }
  const std::int32_t result = Call(g_entries[static_cast<int>(entry)]);
  const EventKind kind = KindOf(entry);
  Note(Event{kind, trace::HasValue(kind) ? result : 0});
  return result;
}

std::int32_t Forward(Entry entry, std::int32_t argument) noexcept {
  if (!Ready()) {
    return Unusable(entry);
  }
  const std::int32_t result = Call(g_entries[static_cast<int>(entry)], argument);
  Note(Event{KindOf(entry), argument});
  return result;
}

}  // namespace korvu::tap

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved) {
  switch (reason) {
    case DLL_PROCESS_ATTACH:
      DisableThreadLibraryCalls(instance);
      korvu::tap::g_self = instance;
      InitializeCriticalSection(&korvu::tap::g_lock);
      korvu::tap::g_lock_ready = true;
      break;
    case DLL_PROCESS_DETACH:
      korvu::tap::Stop(reserved != nullptr);
      break;
    default:
      break;
  }
  return TRUE;
}
