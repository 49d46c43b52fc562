// The corpus read through Windows' own private-profile calls (run under Wine).
//   profile_wine_dump <corpus folder> <output file> [list]
// With "list", every key is asked through the driver's own Windows profile reading, a list at a
// time, as LoadSettings asks.
// Both are given as absolute POSIX paths; they are reached through the drive that maps the root
// of the POSIX file system.
#include <windows.h>

#include <cstdio>
#include <string>

#include "dump.h"
#include "platform/platform.h"

namespace {

// The drive that maps "/" in a standard prefix.
constexpr char kRootDrive[] = "Z:";

uint32_t ReadInt(const char* section, const char* key, uint32_t fallback, const char* path) {
  return GetPrivateProfileIntA(section, key, static_cast<INT>(fallback), path);
}

void ReadText(const char* section, const char* key, const char* fallback, char* out,
              uint32_t capacity, const char* path) {
  GetPrivateProfileStringA(section, key, fallback, out, capacity, path);
}

std::string DrivePath(const std::string& path) {
  std::string native = kRootDrive;
  for (char c : path) {
    native += c == '/' ? '\\' : c;
  }
  return native;
}

}  // namespace

int main(int argc, char** argv) {
  const bool list = argc == 4 && std::string(argv[3]) == "list";
  if ((argc != 3 && !list) || argv[1][0] != '/' || argv[2][0] != '/') {
    std::fprintf(stderr,
                 "usage: profile_wine_dump <corpus folder> <output file> [list], both absolute\n");
    return 2;
  }
  const profiletest::ProfileCalls calls = {ReadInt, ReadText, DrivePath,
                                           list ? vz::platform::ReadProfile : nullptr};
  return profiletest::DumpCorpus(argv[1], argv[2], calls);
}
