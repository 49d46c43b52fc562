// The corpus read through Windows' own private-profile calls (run under Wine).
//   profile_wine_dump <corpus folder> <output file>
// Both are given as absolute POSIX paths; they are reached through the drive that maps the root
// of the POSIX file system.
#include <windows.h>

#include <cstdio>
#include <string>

#include "dump.h"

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
  if (argc != 3 || argv[1][0] != '/' || argv[2][0] != '/') {
    std::fprintf(stderr, "usage: profile_wine_dump <corpus folder> <output file>, both absolute\n");
    return 2;
  }
  const profiletest::ProfileCalls calls = {ReadInt, ReadText, DrivePath};
  return profiletest::DumpCorpus(argv[1], argv[2], calls);
}
