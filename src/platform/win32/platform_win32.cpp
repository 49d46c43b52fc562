// The platform layer on Windows.
//
// Every path that decides which file is loaded is had and used in the wide-character form: an ANSI
// form of a name outside the ANSI code page is a best fit (Omega for a folder named with the Greek
// capital omega) or holds question marks, and would name another folder or none.
#include <windows.h>

#include "platform/platform.h"
#include "platform/win32/card_search.h"

namespace vz::platform {

namespace {

constexpr wchar_t kCardLibraryName[] = L"korvudll.dll";
constexpr DWORD kCardLibraryNameLength = sizeof kCardLibraryName / sizeof kCardLibraryName[0] - 1;

// The card's own imports come from its folder or the system folder, never from the current folder
// or the program search path.
constexpr DWORD kCardSearch = LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32;

// Room for a full file name of the length the loader takes (MAX_PATH, the closing NUL included). A
// name that does not fit would be cut, and a cut name names some other folder, so such a name is
// not used.
constexpr DWORD kNameCapacity = MAX_PATH;

bool IsSeparator(wchar_t c) {
  return c == L'\\' || c == L'/';
}

// Whether a name is a full path: a drive and a separator, or a network or device name. Only a full
// path keeps the load out of the current folder on a system that lacks kCardSearch.
bool IsFullPath(const wchar_t* name, DWORD length) {
  return length >= 3 && ((name[1] == L':' && IsSeparator(name[2])) ||
                         (IsSeparator(name[0]) && IsSeparator(name[1])));
}

// The length of a full file name's folder, up to and including its last separator; 0 when it has
// none.
DWORD FolderOf(const wchar_t* fileName, DWORD length) {
  while (length > 0 && !IsSeparator(fileName[length - 1]))
    --length;
  return length;
}

// Loads the card library by its full path. A system without kCardSearch (a Windows 7 or older that
// lacks the update that brought it) refuses the flags with ERROR_INVALID_PARAMETER; there the
// library's imports are searched from its own folder first. Any other failure is final.
HMODULE LoadCard(const wchar_t* path) {
  HMODULE card = LoadLibraryExW(path, nullptr, kCardSearch);
  if (card == nullptr && GetLastError() == ERROR_INVALID_PARAMETER)
    card = LoadLibraryExW(path, nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  return card;
}

// Fills a candidate from a folder (folderLength characters of folder, with or without a final
// separator): the card's full file name when the folder is a full path and the whole name fits,
// else the folder itself (cut to fit) and why it is not searched.
void FillCandidate(CardCandidate& candidate, CardPlace place, const wchar_t* folder,
                   DWORD folderLength) {
  candidate.place = place;
  candidate.path[0] = L'\0';
  if (folderLength == 0) {
    candidate.state = CardCandidateState::kNoFolder;
    return;
  }
  DWORD n = 0;
  for (; n < folderLength && n + 1 < kNameCapacity; ++n)
    candidate.path[n] = folder[n];
  candidate.path[n] = L'\0';
  if (!IsFullPath(folder, folderLength)) {
    candidate.state = CardCandidateState::kNotFullPath;
    return;
  }
  const bool separated = IsSeparator(folder[folderLength - 1]);
  const DWORD length = folderLength + (separated ? 0 : 1) + kCardLibraryNameLength;
  if (length >= kNameCapacity) {
    candidate.state = CardCandidateState::kTooLong;
    return;
  }
  if (!separated)
    candidate.path[n++] = L'\\';
  for (const wchar_t* c = kCardLibraryName; *c != L'\0'; ++c)
    candidate.path[n++] = *c;
  candidate.path[n] = L'\0';
  candidate.state = CardCandidateState::kUsable;
}

// The full file name of a module (null: the host program), or 0 when it cannot be had whole.
DWORD FullModuleName(HMODULE module, wchar_t* buffer, DWORD capacity) {
  const DWORD length = GetModuleFileNameW(module, buffer, capacity);
  if (length == 0 || length >= capacity)
    return 0;
  return length;
}

HMODULE ThisModule() {
  HMODULE module = nullptr;
  if (GetModuleHandleExW(
          GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
          reinterpret_cast<LPCWSTR>(&ThisModule), &module) == FALSE) {
    return nullptr;
  }
  return module;
}

}  // namespace

void CardCandidates(void* driverModule, const wchar_t* programFolder,
                    CardCandidate (&candidates)[kCardPlaceCount]) {
  wchar_t name[kNameCapacity];

  // Beside the driver itself.
  DWORD length = 0;
  if (driverModule != nullptr)
    length = FullModuleName(static_cast<HMODULE>(driverModule), name, kNameCapacity);
  FillCandidate(candidates[0], CardPlace::kBesideDriver, name, FolderOf(name, length));

  // Beside the host program.
  if (programFolder == nullptr) {
    length = FullModuleName(nullptr, name, kNameCapacity);
    FillCandidate(candidates[1], CardPlace::kBesideProgram, name, FolderOf(name, length));
  } else {
    length = 0;
    while (length < kNameCapacity && programFolder[length] != L'\0')
      ++length;
    FillCandidate(candidates[1], CardPlace::kBesideProgram, programFolder, length);
  }

  // In the system folder.
  length = GetSystemDirectoryW(name, kNameCapacity);
  FillCandidate(candidates[2], CardPlace::kSystemFolder, name, length < kNameCapacity ? length : 0);
}

LibraryHandle LoadCardAt(const wchar_t* path) {
  return reinterpret_cast<LibraryHandle>(LoadCard(path));
}

LibraryHandle LoadCardLibrary() {
  CardCandidate candidates[kCardPlaceCount];
  CardCandidates(ThisModule(), nullptr, candidates);
  for (const CardCandidate& candidate : candidates) {
    if (candidate.state != CardCandidateState::kUsable)
      continue;
    HMODULE library = LoadCard(candidate.path);
    if (library != nullptr)
      return reinterpret_cast<LibraryHandle>(library);
  }
  return nullptr;
}

EntryAddress FindEntry(LibraryHandle library, const char* name) {
  return reinterpret_cast<EntryAddress>(
      reinterpret_cast<void*>(GetProcAddress(reinterpret_cast<HMODULE>(library), name)));
}

void ReleaseLibrary(LibraryHandle library) {
  FreeLibrary(reinterpret_cast<HMODULE>(library));
}

void ModuleFileName(void* moduleHandle, char* buffer, uint32_t capacity) {
  GetModuleFileNameA(static_cast<HMODULE>(moduleHandle), buffer, capacity);
  // Older systems leave a name that fills the buffer unterminated.
  if (capacity > 0)
    buffer[capacity - 1] = '\0';
}

void ReadProfile(const char* path, ProfileRead* reads, uint32_t count) {
  for (uint32_t i = 0; i < count; ++i) {
    ProfileRead& read = reads[i];
    if (read.value == ProfileValue::kInteger) {
      read.number =
          GetPrivateProfileIntA(read.section, read.key, static_cast<INT>(read.fallback), path);
    } else {
      GetPrivateProfileStringA(read.section, read.key, read.fallbackText, read.text, read.capacity,
                               path);
    }
  }
}

}  // namespace vz::platform
