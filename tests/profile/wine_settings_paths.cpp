// LoadSettings under Wine with paths that cannot name a file: null, empty, bare names of 600 and
// 1,000 characters (Wine's own profile reading crashes on such names, or answers wrongly near 520),
// a full path of 1,000, and a full path of 260 characters that names an existing file. Each makes
// every key absent (every field keeps its value; UseInternalVoices becomes 0), and the driver calls
// no profile function for it. A file at a full path of 259 characters is read.
//
// The driver is loaded as the host loads it and called by slot position; its imports of
// GetPrivateProfileIntA and GetPrivateProfileStringA are routed through counters. Every byte of
// the module's data is compared before and after.
//
// A GoogleTest program:
//   profile_wine_paths [GoogleTest options] <stage folder holding vazaver.jls>
#include <gtest/gtest.h>

#include <cstdio>

#include "wine/wine_support.h"

namespace winetest {
namespace {

using IntFn = UINT(WINAPI*)(LPCSTR, LPCSTR, INT, LPCSTR);
using TextFn = DWORD(WINAPI*)(LPCSTR, LPCSTR, LPCSTR, LPSTR, DWORD, LPCSTR);
IntFn gReadInt = nullptr;
TextFn gReadText = nullptr;
int gProfileCalls = 0;

UINT WINAPI CountedInt(LPCSTR section, LPCSTR key, INT fallback, LPCSTR path) {
  ++gProfileCalls;
  return gReadInt(section, key, fallback, path);
}

DWORD WINAPI CountedText(LPCSTR section, LPCSTR key, LPCSTR fallback, LPSTR out, DWORD size,
                         LPCSTR path) {
  ++gProfileCalls;
  return gReadText(section, key, fallback, out, size, path);
}

constexpr int kKeys = 17;
constexpr size_t kPathLimit = MAX_PATH;  // characters a path may not reach, the NUL not counted

// Every key a value of its own; UseInternalVoices 2, which reads as 0.
constexpr char kValues[] =
    "[DefaultValues]\r\nVolume=11\r\nSpeed=12\r\nPitch=13\r\nPunctuation=14\r\n"
    "UpperCasePitchIncrement=15\r\nVoiceName=Vera\r\nLanguage=Latin\r\n"
    "[General]\r\nVolumeIncrease=21\r\nPitchIncrease=22\r\nSpeedIncrease=23\r\n"
    "MinWordsInClause=24\r\nMaxWordsInClause=25\r\nMaxIndexDiff=26\r\nWordsCapacity=27\r\n"
    "WordsForceSpeak=28\r\nWordsAverageLength=29\r\nUseInternalVoices=2\r\n";

bool WriteLong(const std::string& path, const std::string& text) {
  HANDLE file = CreateFileW(Wide("\\\\?\\" + path).c_str(), GENERIC_WRITE, 0, nullptr,
                            CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE)
    return false;
  DWORD written = 0;
  const bool ok = WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
  CloseHandle(file);
  return ok && written == text.size();
}

// A file whose full path is exactly `length` characters, in a folder of padding of its own.
std::string FileOfLength(Scratch& scratch, size_t length, const std::string& text) {
  const std::string name = "\\s.ini";
  const size_t padding = length - scratch.dir().size() - 1 - name.size();
  const std::string folder = scratch.dir() + "\\" + std::string(padding, length % 2 ? 'p' : 'q');
  const std::string path = folder + name;
  EXPECT_TRUE(path.size() == length && MakeFolderLong("\\\\?\\" + folder) && WriteLong(path, text))
      << "writing a file at a path of " + std::to_string(length) + " characters";
  return path;
}

struct Row {
  const char* what;
  bool null;
  std::string path;
};

void RunPaths(Driver& driver, Scratch& scratch) {
  const std::string values = scratch.Path("values.ini");
  const std::string flag = scratch.Path("flag.ini");
  EXPECT_TRUE(WriteFileText(values, kValues) &&
              WriteFileText(flag, "[General]\r\nUseInternalVoices=1\r\n"))
      << "writing the settings files";

  std::vector<unsigned char> baseline;
  {
    SCOPED_TRACE("a file every key is read from");
    gProfileCalls = 0;
    EXPECT_EQ(driver.LoadSettings(values), 0) << "LoadSettings";
    EXPECT_EQ(gProfileCalls, kKeys) << "profile calls, one per key";
    EXPECT_EQ(driver.Call<hv::U32Fn>(hv::kGetSpeed), 12u) << "Speed read";
    EXPECT_EQ(driver.Text(hv::kGetLanguage), std::string("Latin")) << "Language read";
    baseline = driver.Snapshot();
  }

  const std::string dir = scratch.dir() + "\\";
  const Row rows[] = {
      {"a null path", true, ""},
      {"an empty path", false, ""},
      {"a bare name of 600 characters", false, std::string(600, 'b')},
      {"a bare name of 1,000 characters", false, std::string(1000, 'b')},
      {"a full path of 1,000 characters", false, dir + std::string(1000 - dir.size(), 'f')},
      {"an existing file at a full path of 260 characters", false,
       FileOfLength(scratch, kPathLimit, "[DefaultValues]\r\nSpeed=99\r\n")},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string("LoadSettings with ") + row.what);
    EXPECT_EQ(driver.LoadSettings(flag), 0) << "LoadSettings of the flag's file";
    gProfileCalls = 0;
    const int32_t status = row.null ? driver.Call<hv::StatusOfTextFn>(
                                          hv::kLoadSettings, static_cast<const char*>(nullptr))
                                    : driver.LoadSettings(row.path);
    EXPECT_EQ(status, 0) << "LoadSettings";
    EXPECT_EQ(gProfileCalls, 0) << "profile calls";
    const std::string difference = driver.SnapshotDifference(baseline, driver.Snapshot());
    EXPECT_TRUE(difference.empty())
        << "every key absent (UseInternalVoices back to 0): " + difference;
  }

  SCOPED_TRACE("a file at a full path of 259 characters");
  const std::string longest =
      FileOfLength(scratch, kPathLimit - 1, "[DefaultValues]\r\nSpeed=77\r\n");
  gProfileCalls = 0;
  EXPECT_EQ(driver.LoadSettings(longest), 0) << "LoadSettings";
  EXPECT_EQ(gProfileCalls, kKeys) << "profile calls, one per key";
  EXPECT_EQ(driver.Call<hv::U32Fn>(hv::kGetSpeed), 77u) << "Speed read";
  EXPECT_EQ(driver.Call<hv::U32Fn>(hv::kGetVolume), 11u) << "Volume kept";
}

// The stage folder the build gives on the command line.
std::string gStage;

TEST(ProfilePaths, APathThatCannotNameAFileReadsAsAFileWithoutKeys) {
  Scratch scratch;
  Driver driver;
  ASSERT_TRUE(driver.Load(gStage + "\\vazaver.jls"));
  gReadInt = reinterpret_cast<IntFn>(
      PatchImport(driver.module(), "GetPrivateProfileIntA", reinterpret_cast<void*>(&CountedInt)));
  gReadText = reinterpret_cast<TextFn>(PatchImport(driver.module(), "GetPrivateProfileStringA",
                                                   reinterpret_cast<void*>(&CountedText)));
  ASSERT_TRUE(gReadInt != nullptr && gReadText != nullptr) << "the driver's profile imports";
  RunPaths(driver, scratch);
}

}  // namespace
}  // namespace winetest

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  if (argc != 2) {
    std::printf("usage: profile_wine_paths [GoogleTest options] <stage folder>\n");
    return 2;
  }
  winetest::gStage = winetest::WindowsPath(argv[1]);
  return RUN_ALL_TESTS();
}
