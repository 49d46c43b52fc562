// The host's system calls on Windows.
// clang-format off
#include <windows.h>
#include <shellapi.h>  // after windows.h, which it needs
// clang-format on
#include <io.h>
#include <stdio.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <cwctype>
#include <optional>
#include <string>
#include <vector>

#include "korvu_host/platform.h"
#include "platform/win32/card_search.h"

namespace korvu::host::platform {

namespace {

// The system's message for an error code, without its line end, followed by the code.
std::string ErrorText(DWORD code) {
  // FORMAT_MESSAGE_IGNORE_INSERTS leaves inserts such as %1 in the text, which are replaced below.
  // When the system has no message for the code, length is 0 and the result is just the number,
  // such as "error 2".
  char buffer[512] = {};
  const DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                      nullptr, code, 0, buffer, sizeof buffer, nullptr);
  std::string text(buffer, length);
  // The final full stop goes along with the line end, because the code in parentheses is put
  // behind the text.
  while (!text.empty() &&
         (text.back() == '\n' || text.back() == '\r' || text.back() == ' ' || text.back() == '.')) {
    text.pop_back();
  }
  // Some messages hold an insert for the file's name, which the caller's message already gives.
  for (std::size_t at = text.find("%1"); at != std::string::npos; at = text.find("%1")) {
    text.replace(at, 2, "the file");
  }
  char number[32];
  std::snprintf(number, sizeof number, "error %lu", static_cast<unsigned long>(code));
  return text.empty() ? std::string(number) : text + " (" + number + ")";
}

// UTF-8 to UTF-16 in two calls: the first measures, the second fills. The size is passed
// explicitly, so the count holds no terminator and the string's length is exactly the text's.
// Empty text is answered beforehand because MultiByteToWideChar treats a length of 0 as an error.
// A failed conversion gives an empty string.
std::wstring Wide(const std::string& text) {
  if (text.empty()) {
    return std::wstring();
  }
  const int length =
      MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(length > 0 ? length : 0), L'\0');
  if (length > 0) {
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(),
                        length);
  }
  return wide;
}

// The reverse of Wide, with the same two calls. `size` counts wchar_t units without the
// terminator, so callers pass wcslen or a length the system returned.
std::string Utf8(const wchar_t* text, std::size_t size) {
  if (size == 0) {
    return std::string();
  }
  const int length =
      WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(size), nullptr, 0, nullptr, nullptr);
  std::string narrow(static_cast<std::size_t>(length > 0 ? length : 0), '\0');
  if (length > 0) {
    WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(size), narrow.data(), length, nullptr,
                        nullptr);
  }
  return narrow;
}

// The driver's own imports come from its folder or the system folder, as the driver loads its
// card; a system that lacks these flags refuses them with ERROR_INVALID_PARAMETER and gets the
// older search from the library's own folder.
constexpr DWORD kLibrarySearch = LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32;

// The same file: same volume, same file index.
bool SameFile(HANDLE a, HANDLE b) {
  // A standard handle may be null or invalid when the program has no such stream, and a console
  // handle gives no file information; both count as a different file. Comparing the volume and
  // index rather than names also recognizes one file reached by two names, such as a hard link.
  BY_HANDLE_FILE_INFORMATION first{};
  BY_HANDLE_FILE_INFORMATION second{};
  if (a == nullptr || a == INVALID_HANDLE_VALUE || b == nullptr || b == INVALID_HANDLE_VALUE ||
      GetFileInformationByHandle(a, &first) == 0 || GetFileInformationByHandle(b, &second) == 0) {
    return false;
  }
  return first.dwVolumeSerialNumber == second.dwVolumeSerialNumber &&
         first.nFileIndexHigh == second.nFileIndexHigh &&
         first.nFileIndexLow == second.nFileIndexLow;
}

}  // namespace

std::vector<std::string> Arguments(int, char**) {
  std::vector<std::string> arguments;
  int count = 0;
  wchar_t** const wide = CommandLineToArgvW(GetCommandLineW(), &count);
  if (wide == nullptr) {
    return arguments;
  }
  // Starts at 1 to leave out the program's own name.
  for (int i = 1; i < count; ++i) {
    arguments.push_back(Utf8(wide[i], std::wcslen(wide[i])));
  }
  // CommandLineToArgvW returns the pointers and their strings as one block, so this single call
  // frees it all. The strings have been copied to UTF-8 by then.
  LocalFree(wide);
  return arguments;
}

std::string FullPath(const std::string& path) {
  const std::wstring wide = Wide(path);
  // With no buffer the call returns the size needed including the terminator; with a large enough
  // buffer it returns the length without it. For "C:\a" that is 5 and then 4. A second result of
  // `needed` or more therefore means that the name no longer fits, as when the current folder
  // changed in between, and the buffer is not used.
  const DWORD needed = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
  if (needed == 0) {
    return path;
  }
  std::wstring buffer(needed, L'\0');
  const DWORD length = GetFullPathNameW(wide.c_str(), needed, buffer.data(), nullptr);
  if (length == 0 || length >= needed) {
    return path;
  }
  return Utf8(buffer.data(), length);
}

LibraryHandle LoadLibraryAt(const std::string& path, std::string* error) {
  // No message boxes for a library that cannot be loaded: the reason comes back as text.
  const UINT previous = SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
  const std::wstring wide = Wide(path);
  // The LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR flag needs a full path, which is why callers pass the
  // name through FullPath first.
  HMODULE module = LoadLibraryExW(wide.c_str(), nullptr, kLibrarySearch);
  if (module == nullptr && GetLastError() == ERROR_INVALID_PARAMETER) {
    module = LoadLibraryExW(wide.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  }
  // Taken before SetErrorMode and the string work, which may change the thread's last error. After
  // a second try it is that try's code. It means something only when module is null.
  const DWORD code = GetLastError();
  // The error mode belongs to the whole process, so the earlier one is put back whether the load
  // worked or not.
  SetErrorMode(previous);
  if (module == nullptr && error != nullptr) {
    *error = ErrorText(code);
  }
  return reinterpret_cast<LibraryHandle>(module);
}

void* FindExport(LibraryHandle library, const char* name) {
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(library), name));
}

void* FindCardExport(const char* name) {
  // Without a count of its own: the driver's load holds the card.
  HMODULE const card = GetModuleHandleW(L"korvudll.dll");
  if (card == nullptr) {
    return nullptr;
  }
  return reinterpret_cast<void*>(GetProcAddress(card, name));
}

void UnloadLibrary(LibraryHandle library) {
  FreeLibrary(static_cast<HMODULE>(library));
}

void SleepMilliseconds(unsigned milliseconds) {
  // Sleep(0) would still give up the rest of the thread's time slice, so 0 makes no call at all.
  if (milliseconds > 0) {
    Sleep(milliseconds);
  }
}

bool SetEnvironment(const std::string& name, const std::string& value) {
  const std::wstring wide_name = Wide(name);
  const std::wstring wide_value = Wide(value);
  // A null value is what makes the system delete the variable. Deleting one that is not set fails
  // with an error, but an empty value returns true regardless, so removing an absent variable
  // counts as done.
  return SetEnvironmentVariableW(wide_name.c_str(), value.empty() ? nullptr : wide_value.c_str()) !=
             0 ||
         value.empty();
}

std::FILE* OpenFile(const std::string& path, const char* mode, std::string* error) {
  const std::wstring wide_mode = Wide(mode);
  std::FILE* file = _wfopen(Wide(path).c_str(), wide_mode.c_str());
  if (file == nullptr && error != nullptr) {
    *error = std::strerror(errno);
  }
  return file;
}

FileKind KindOf(const std::string& path) {
  const DWORD attributes = GetFileAttributesW(Wide(path).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    return FileKind::kMissing;
  }
  // Folders must be sorted out before the open below: CreateFileW refuses a folder without
  // FILE_FLAG_BACKUP_SEMANTICS, and a refused open is reported as a regular file.
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    return FileKind::kDirectory;
  }
  // A device name (NUL, CON, COM1) answers too: only a file on a disk is a regular file.
  const HANDLE handle = CreateFileW(Wide(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    return FileKind::kRegular;  // there, but not to be opened now: opening it will say why
  }
  // The handle was opened with no access rights, which is enough to ask for its type and does not
  // need permission to read the contents.
  const DWORD type = GetFileType(handle);
  CloseHandle(handle);
  return type == FILE_TYPE_DISK ? FileKind::kRegular : FileKind::kOther;
}

bool EmptyRegularFile(const std::string& path, std::string* error) {
  const std::wstring wide = Wide(path);
  const DWORD attributes = GetFileAttributesW(wide.c_str());
  // Invalid attributes do not end the call: the file may simply not exist yet, and the open below
  // creates it.
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    *error = path + " is a folder, not a regular file";
    return false;
  }
  // OPEN_ALWAYS creates a missing file but leaves an existing one's contents alone. CREATE_ALWAYS
  // would empty it before the checks below could refuse it, for instance when it is the file
  // standard output goes to. Sharing for writing lets the open succeed while another handle is
  // writing to the file.
  const HANDLE handle = CreateFileW(wide.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                    nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    *error = "cannot write " + path + ": " + ErrorText(GetLastError());
    return false;
  }
  bool ok = true;
  // The checks run on the open handle, not on the name, so they judge the very object that would
  // be emptied. Only when all of them pass does SetEndOfFile cut the file at position 0.
  if (GetFileType(handle) != FILE_TYPE_DISK) {
    *error = path + " is a device or a pipe, not a regular file";
    ok = false;
  } else if (SameFile(handle, GetStdHandle(STD_OUTPUT_HANDLE)) ||
             SameFile(handle, GetStdHandle(STD_ERROR_HANDLE))) {
    *error = path + " is where this program's own output goes";
    ok = false;
  } else if (SetFilePointer(handle, 0, nullptr, FILE_BEGIN) == INVALID_SET_FILE_POINTER ||
             SetEndOfFile(handle) == 0) {
    *error = "cannot empty " + path + ": " + ErrorText(GetLastError());
    ok = false;
  }
  // Each outcome after a successful open comes through here, so the handle is closed on refusal
  // too. The caller gets a file name to use, not an open file.
  CloseHandle(handle);
  return ok;
}

std::optional<std::string> EightBitForm(const std::string& path) {
  const std::wstring wide = Wide(path);
  // A zero-length conversion would fail and look like a name without an 8-bit form, so the empty
  // name is answered here.
  if (wide.empty()) {
    return std::string();
  }
  // WideCharToMultiByte sets this when it had to put the default character in place of one the
  // code page lacks. With WC_NO_BEST_FIT_CHARS a near match counts as lacking too. On code page
  // 1252, "é" becomes the byte 0xE9 and passes, while "Ω" sets `lost` and gives nothing.
  BOOL lost = FALSE;
  const int length = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide.data(),
                                         static_cast<int>(wide.size()), nullptr, 0, nullptr, &lost);
  if (length <= 0 || lost) {
    return std::nullopt;
  }
  std::string ansi(static_cast<std::size_t>(length), '\0');
  WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide.data(), static_cast<int>(wide.size()),
                      ansi.data(), length, nullptr, &lost);
  // Back again, it must be the same name: nothing of it taken for something else.
  const int back =
      MultiByteToWideChar(CP_ACP, 0, ansi.data(), static_cast<int>(ansi.size()), nullptr, 0);
  std::wstring again(static_cast<std::size_t>(back > 0 ? back : 0), L'\0');
  if (back > 0) {
    MultiByteToWideChar(CP_ACP, 0, ansi.data(), static_cast<int>(ansi.size()), again.data(), back);
  }
  // The comparison covers what the flag alone might not show: the result is accepted only when its
  // bytes convert back to exactly the wide name it came from.
  if (lost || again != wide) {
    return std::nullopt;
  }
  return ansi;
}

std::string LastFileError() {
  return std::strerror(errno);
}

bool WriteText(std::FILE* stream, const std::string& text) {
  const int descriptor = _fileno(stream);
  // A stream without an open file has a negative descriptor, which must not be handed to
  // _get_osfhandle; -1 stands for no handle in both cases.
  const intptr_t os_handle = descriptor >= 0 ? _get_osfhandle(descriptor) : -1;
  const HANDLE handle = reinterpret_cast<HANDLE>(os_handle);
  DWORD mode = 0;
  // GetConsoleMode succeeds only for a console, so it serves as the test for one. Files and pipes
  // take the fwrite path and receive the UTF-8 bytes as they are.
  if (os_handle == -1 || GetConsoleMode(handle, &mode) == 0) {
    return std::fwrite(text.data(), 1, text.size(), stream) == text.size();
  }
  // A console: what the stream holds goes first, then the text in wide characters, in pieces
  // the console takes at once.
  if (std::fflush(stream) != 0) {
    return false;
  }
  const std::wstring wide = Wide(text);
  constexpr std::size_t kPiece = 4096;
  // Counted in wchar_t units, not bytes: 10000 of them go out as 4096, 4096 and 1808.
  for (std::size_t at = 0; at < wide.size(); at += kPiece) {
    const DWORD count = static_cast<DWORD>(wide.size() - at < kPiece ? wide.size() - at : kPiece);
    DWORD written = 0;
    if (WriteConsoleW(handle, wide.data() + at, count, &written, nullptr) == 0) {
      // WriteConsoleW leaves its reason in GetLastError, not errno. Callers ask LastFileError,
      // which reads errno, so a value is set here to keep them from reporting a stale one.
      errno = EIO;
      return false;
    }
  }
  return true;
}

std::optional<std::vector<CardPlace>> CardSearch(LibraryHandle driver,
                                                 const std::optional<std::string>& program_folder) {
  ::vz::platform::CardCandidate candidates[::vz::platform::kCardPlaceCount];
  // Kept in a variable of its own so that the pointer passed below stays valid during the call. A
  // null pointer, not an empty string, stands for "no folder given".
  const std::wstring wide_folder = program_folder ? Wide(*program_folder) : std::wstring();
  ::vz::platform::CardCandidates(driver, program_folder ? wide_folder.c_str() : nullptr,
                                 candidates);
  std::vector<CardPlace> places;
  // Each candidate yields one entry, those the driver does not search included, so the result
  // keeps the order and number of the driver's own list.
  for (const ::vz::platform::CardCandidate& candidate : candidates) {
    CardPlace place;
    switch (candidate.place) {
      case ::vz::platform::CardPlace::kBesideDriver:
        place.where = "beside the driver";
        break;
      case ::vz::platform::CardPlace::kBesideProgram:
        place.where = "beside the host program";
        break;
      case ::vz::platform::CardPlace::kSystemFolder:
        place.where = "in the system folder";
        break;
    }
    // What this text is depends on the state: the library's full file name for a usable place, the
    // folder's name for one that is not a full path. It is therefore sorted into `path` or
    // `folder` below.
    const std::string path = Utf8(candidate.path, std::wcslen(candidate.path));
    switch (candidate.state) {
      // Only this state fills place.path. For "C:\Windows\System32\korvudll.dll" the folder
      // becomes "C:\Windows\System32".
      case ::vz::platform::CardCandidateState::kUsable: {
        place.state = CardPlace::State::kSearched;
        place.path = path;
        // The folder is the path less the library's name and the separator before it.
        const std::size_t cut = path.find_last_of("\\/");
        place.folder = cut == std::string::npos ? path : path.substr(0, cut);
        break;
      }
      case ::vz::platform::CardCandidateState::kNoFolder:
        place.state = CardPlace::State::kNoFolder;
        break;
      case ::vz::platform::CardCandidateState::kNotFullPath:
        place.state = CardPlace::State::kNotFullPath;
        place.folder = path;
        break;
      // For a program folder the caller named, that name is shown as it was given; otherwise the
      // candidate's text is used.
      case ::vz::platform::CardCandidateState::kTooLong:
        place.state = CardPlace::State::kTooLong;
        place.folder =
            program_folder && candidate.place == ::vz::platform::CardPlace::kBesideProgram
                ? *program_folder
                : path;
        break;
    }
    // Takes one closing separator off, so "D:\host\" is shown as "D:\host". A lone "\" stays,
    // since removing it would leave no name. A searched place had its separator cut off above, and
    // one without a folder is empty and skipped.
    if (place.state != CardPlace::State::kSearched && place.folder.size() > 1 &&
        (place.folder.back() == '\\' || place.folder.back() == '/')) {
      place.folder.pop_back();
    }
    places.push_back(std::move(place));
  }
  return places;
}

LibraryHandle LoadCardLibraryAt(const std::string& path, std::string* error) {
  const UINT previous = SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
  const std::wstring wide = Wide(path);
  ::vz::platform::LibraryHandle card = ::vz::platform::LoadCardAt(wide.c_str());
  // LoadCardAt reports failure through the thread's last error, so the code is read before
  // SetErrorMode or anything else can replace it.
  const DWORD code = GetLastError();
  SetErrorMode(previous);
  if (card == nullptr && error != nullptr) {
    *error = ErrorText(code);
  }
  return card;
}

std::string SystemFolder() {
  wchar_t folder[MAX_PATH];
  const UINT length = GetSystemDirectoryW(folder, MAX_PATH);
  // 0 means failure. When the buffer is too small the call returns the size it needs, at least
  // MAX_PATH, and the buffer holds no usable name; both cases give "".
  if (length == 0 || length >= MAX_PATH) {
    return std::string();
  }
  return Utf8(folder, length);
}

std::vector<std::string> KnownLibraries() {
  std::vector<std::string> names;
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE,
                    L"System\\CurrentControlSet\\Control\\Session Manager\\KnownDLLs", 0,
                    KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) {
    // A key that cannot be opened gives an empty list, the same as a key without values.
    return names;
  }
  constexpr DWORD kMostValues = 512;
  // The fixed bound also ends the loop when the system keeps answering with some other error: such
  // an entry is only skipped, and ERROR_NO_MORE_ITEMS might never come.
  for (DWORD i = 0; i < kMostValues; ++i) {
    wchar_t value_name[256];
    // In characters, while data_bytes is in bytes. RegEnumValueW overwrites both with the sizes it
    // found, so they must be set afresh for each value or a short entry would shrink the room for
    // the next.
    DWORD name_length = sizeof value_name / sizeof value_name[0];
    wchar_t data[MAX_PATH + 1] = {};
    // One element less than the array holds: 520 of its 522 bytes. Registry strings may be stored
    // without a terminator, and the last element, zeroed above and never written, makes sure that
    // wcslen below stops inside the array.
    DWORD data_bytes = sizeof data - sizeof data[0];
    DWORD type = 0;
    const LONG status = RegEnumValueW(key, i, value_name, &name_length, nullptr, &type,
                                      reinterpret_cast<BYTE*>(data), &data_bytes);
    if (status == ERROR_NO_MORE_ITEMS) {
      break;
    }
    if (status != ERROR_SUCCESS || type != REG_SZ) {
      continue;  // a value too long for a library's name, or of another kind: no library name
    }
    // The library's file name is the value's data; the value's name is read only because the call
    // requires a buffer for it.
    std::wstring name(data, std::wcslen(data));
    for (wchar_t& c : name) {
      c = static_cast<wchar_t>(std::towlower(c));
    }
    names.push_back(Utf8(name.data(), name.size()));
  }
  RegCloseKey(key);
  return names;
}

}  // namespace korvu::host::platform
