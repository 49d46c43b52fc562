// The POSIX side of the profile-reader comparison: writes the corpus, reads it through the POSIX
// profile reader, and compares two dumps.
//   profile_posix corpus <folder>
//   profile_posix dump <corpus folder> <output file>
//   profile_posix dump-list <corpus folder> <output file>   (every key of a read in one list)
//   profile_posix compare <reference dump> <dump>
// compare prints every line where the dumps differ (the first ones in full) and fails when any
// does, or when either is empty or they differ in length.
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "corpus.h"
#include "dump.h"
#include "posix/profile_reader.h"

namespace {

// Differences shown in full; the rest are only counted.
constexpr size_t kShownDifferences = 40;

std::string SamePath(const std::string& path) {
  return path;
}

bool ReadLines(const char* path, std::vector<std::string>& lines) {
  FILE* file = std::fopen(path, "rb");
  if (file == nullptr) {
    std::fprintf(stderr, "cannot read %s\n", path);
    return false;
  }
  std::string line;
  for (int c = std::fgetc(file); c != EOF; c = std::fgetc(file)) {
    if (c == '\n') {
      lines.push_back(line);
      line.clear();
    } else {
      line += static_cast<char>(c);
    }
  }
  if (!line.empty()) {
    lines.push_back(line);
  }
  std::fclose(file);
  return true;
}

int Corpus(const char* dir) {
  profiletest::CorpusCounts counts{};
  if (!profiletest::WriteCorpus(dir, counts)) {
    return 1;
  }
  std::printf("corpus: %zu files, %zu paths\n", counts.files, counts.paths);
  return 0;
}

void ReadList(const char* path, vz::platform::ProfileRead* reads, uint32_t count) {
  vz::posix::ReadProfileFile(path, reads, count, &::read);
}

int Dump(const char* dir, const char* out, bool list) {
  const profiletest::ProfileCalls calls = {vz::posix::ReadProfileInt, vz::posix::ReadProfileString,
                                           SamePath, list ? ReadList : nullptr};
  return profiletest::DumpCorpus(dir, out, calls);
}

int Compare(const char* referencePath, const char* otherPath) {
  std::vector<std::string> reference;
  std::vector<std::string> other;
  if (!ReadLines(referencePath, reference) || !ReadLines(otherPath, other)) {
    return 1;
  }
  if (reference.empty() || other.empty()) {
    std::fprintf(stderr, "a dump is empty: %s %zu lines, %s %zu lines\n", referencePath,
                 reference.size(), otherPath, other.size());
    return 1;
  }
  size_t differences = 0;
  const size_t common = reference.size() < other.size() ? reference.size() : other.size();
  for (size_t i = 0; i < common; ++i) {
    if (reference[i] == other[i]) {
      continue;
    }
    if (differences < kShownDifferences) {
      std::printf("line %zu\n  reference: %s\n  posix:     %s\n", i + 1, reference[i].c_str(),
                  other[i].c_str());
    }
    ++differences;
  }
  if (reference.size() != other.size()) {
    std::printf("the dumps differ in length: %zu and %zu lines\n", reference.size(), other.size());
    ++differences;
  }
  std::printf("%zu answers compared, %zu differ\n", common, differences);
  return differences == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "corpus") == 0) {
    return Corpus(argv[2]);
  }
  if (argc == 4 && std::strcmp(argv[1], "dump") == 0) {
    return Dump(argv[2], argv[3], false);
  }
  if (argc == 4 && std::strcmp(argv[1], "dump-list") == 0) {
    return Dump(argv[2], argv[3], true);
  }
  if (argc == 4 && std::strcmp(argv[1], "compare") == 0) {
    return Compare(argv[2], argv[3]);
  }
  std::fprintf(stderr,
               "usage: profile_posix corpus <folder>\n"
               "       profile_posix dump <corpus folder> <output file>\n"
               "       profile_posix dump-list <corpus folder> <output file>\n"
               "       profile_posix compare <reference dump> <dump>\n");
  return 2;
}
