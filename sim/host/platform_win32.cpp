// The host's system calls on Windows.
#include <windows.h>

#include <cstdio>
#include <string>

#include "korvu_host/platform.h"

namespace korvu::host::platform {

namespace {

// The system's message for an error code, without its line end, followed by the code.
std::string ErrorText(DWORD code) {
  char buffer[512] = {};
  const DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                      nullptr, code, 0, buffer, sizeof buffer, nullptr);
  std::string text(buffer, length);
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

}  // namespace

std::string FullPath(const std::string& path) {
  char buffer[MAX_PATH * 4];
  const DWORD length = GetFullPathNameA(path.c_str(), sizeof buffer, buffer, nullptr);
  if (length == 0 || length >= sizeof buffer) {
    return path;
  }
  return std::string(buffer, length);
}

LibraryHandle LoadLibraryAt(const std::string& path, std::string* error) {
  // No message boxes for a library that cannot be loaded: the reason comes back as text.
  const UINT previous = SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
  HMODULE module = LoadLibraryA(path.c_str());
  const DWORD code = GetLastError();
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
  if (milliseconds > 0) {
    Sleep(milliseconds);
  }
}

bool SetEnvironment(const std::string& name, const std::string& value) {
  return SetEnvironmentVariableA(name.c_str(), value.empty() ? nullptr : value.c_str()) != 0 ||
         value.empty();
}

}  // namespace korvu::host::platform
