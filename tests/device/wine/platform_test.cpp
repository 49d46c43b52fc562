// The Windows platform layer on its own, under Wine: the list of places the card is looked for
// (what the driver loads from, and what `korvu-host check` reports), the module's file name with
// the system's cuts, and that name as the driver records it at load.
//
// The list is made from folders given here, so each rule is seen at its edge: which names are full
// paths, where a folder and the library's name stop fitting the loader's limit, with and without a
// final separator. The driver module's recorded name is read out of the object that
// GetTTSInterface hands out, through the driver's own header, for a module at paths of lengths
// around the 199-character size it asks the system for. Unlike the other programs here, this one
// links the platform layer itself and looks inside the object.
#include "platform/platform.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <string>
#include <vector>

#include "driver/tts_driver.h"
#include "platform/win32/card_search.h"
#include "wine_support.h"

namespace winetest {
namespace {

using vz::platform::CardCandidate;
using vz::platform::CardCandidates;
using vz::platform::CardCandidateState;
using vz::platform::CardPlace;
using vz::platform::kCardPlaceCount;

const char* StateName(CardCandidateState state) {
  switch (state) {
    case CardCandidateState::kUsable:
      return "usable";
    case CardCandidateState::kNoFolder:
      return "no folder";
    case CardCandidateState::kNotFullPath:
      return "not a full path";
    case CardCandidateState::kTooLong:
      return "too long";
  }
  return "?";
}

// The path a candidate holds, checked to end inside its buffer.
std::wstring PathOf(const CardCandidate& candidate) {
  const size_t capacity = std::size(candidate.path);
  size_t length = 0;
  while (length < capacity && candidate.path[length] != L'\0')
    ++length;
  EXPECT_LT(length, capacity) << "the candidate's path has no NUL in its buffer";
  return std::wstring(candidate.path, length < capacity ? length : 0);
}

// A drive, a separator and then letters, to `length` characters, with or without a final
// separator (counted in the length).
std::wstring FolderOfLength(size_t length, bool separated) {
  std::wstring folder = L"C:\\";
  folder += std::wstring(length - folder.size() - (separated ? 1 : 0), L'f');
  if (separated)
    folder += L'\\';
  return folder;
}

constexpr size_t kLoaderLimit = MAX_PATH - 1;  // the longest full file name the loader takes
const std::wstring kLibrary = L"korvudll.dll";

struct ProgramFolderRow {
  const char* what;
  std::wstring folder;
  CardCandidateState state;
  std::wstring path;  // what the candidate holds
};

std::vector<ProgramFolderRow> ProgramFolderRows() {
  const std::wstring longest = FolderOfLength(kLoaderLimit - kLibrary.size() - 1, false);
  const std::wstring longestSeparated = FolderOfLength(kLoaderLimit - kLibrary.size(), true);
  const std::wstring overlong = FolderOfLength(kLoaderLimit - kLibrary.size(), false);
  const std::wstring overlongSeparated = FolderOfLength(kLoaderLimit - kLibrary.size() + 1, true);
  const std::wstring pastTheBuffer = FolderOfLength(MAX_PATH + 40, false);
  const std::wstring relativePastTheBuffer(MAX_PATH + 40, L'r');
  return {
      {"a drive's folder", L"C:\\cards", CardCandidateState::kUsable, L"C:\\cards\\korvudll.dll"},
      {"a drive's folder with its separator", L"C:\\cards\\", CardCandidateState::kUsable,
       L"C:\\cards\\korvudll.dll"},
      {"forward slashes", L"D:/cards/", CardCandidateState::kUsable, L"D:/cards/korvudll.dll"},
      {"a drive's root", L"C:\\", CardCandidateState::kUsable, L"C:\\korvudll.dll"},
      {"a network share", L"\\\\server\\share", CardCandidateState::kUsable,
       L"\\\\server\\share\\korvudll.dll"},
      {"a network share in forward slashes", L"//server/share/", CardCandidateState::kUsable,
       L"//server/share/korvudll.dll"},
      {"no folder at all", L"", CardCandidateState::kNoFolder, L""},
      {"one separator alone", L"\\", CardCandidateState::kNotFullPath, L"\\"},
      {"a drive without its separator", L"C:", CardCandidateState::kNotFullPath, L"C:"},
      {"two separators alone", L"\\\\", CardCandidateState::kNotFullPath, L"\\\\"},
      {"a drive's current folder", L"C:cards", CardCandidateState::kNotFullPath, L"C:cards"},
      {"rooted on the current drive", L"\\cards", CardCandidateState::kNotFullPath, L"\\cards"},
      {"rooted on the current drive, two deep", L"\\x\\cards", CardCandidateState::kNotFullPath,
       L"\\x\\cards"},
      {"relative, a separator second", L"a\\cards", CardCandidateState::kNotFullPath, L"a\\cards"},
      {"relative, a separator third", L"ab\\cards", CardCandidateState::kNotFullPath, L"ab\\cards"},
      {"relative", L"cards", CardCandidateState::kNotFullPath, L"cards"},
      {"the longest that fits, no final separator", longest, CardCandidateState::kUsable,
       longest + L"\\" + kLibrary},
      {"the longest that fits, with a final separator", longestSeparated,
       CardCandidateState::kUsable, longestSeparated + kLibrary},
      {"one more, no final separator", overlong, CardCandidateState::kTooLong, overlong},
      {"one more, with a final separator", overlongSeparated, CardCandidateState::kTooLong,
       overlongSeparated},
      {"a full path longer than the buffer", pastTheBuffer, CardCandidateState::kTooLong,
       pastTheBuffer.substr(0, MAX_PATH - 1)},
      {"a relative path longer than the buffer", relativePastTheBuffer,
       CardCandidateState::kNotFullPath, relativePastTheBuffer.substr(0, MAX_PATH - 1)},
  };
}

TEST(CardCandidates, TheProgramsFolderIsSearchedOnlyAsAFullPathThatFitsTheLoadersLimit) {
  for (const ProgramFolderRow& row : ProgramFolderRows()) {
    SCOPED_TRACE(std::string(row.what) + ": " + Utf8(row.folder) + " (" +
                 std::to_string(row.folder.size()) + " characters)");
    CardCandidate candidates[kCardPlaceCount];
    std::memset(candidates, 0x5a, sizeof candidates);  // no NUL where the path should end
    CardCandidates(nullptr, row.folder.c_str(), candidates);
    const CardCandidate& program = candidates[1];
    EXPECT_EQ(program.place, CardPlace::kBesideProgram);
    EXPECT_STREQ(StateName(program.state), StateName(row.state));
    EXPECT_EQ(PathOf(program), row.path);
    if (row.state == CardCandidateState::kUsable) {
      EXPECT_LE(PathOf(program).size(), kLoaderLimit);
    }
  }
}

std::wstring ModuleName(HMODULE module) {
  wchar_t name[MAX_PATH + 1];
  const DWORD length = GetModuleFileNameW(module, name, MAX_PATH + 1);
  return std::wstring(name, length <= MAX_PATH ? length : 0);
}

std::wstring FolderWithSeparator(const std::wstring& fileName) {
  return fileName.substr(0, fileName.find_last_of(L"\\/") + 1);
}

TEST(CardCandidates, BesideTheDriverThenTheProgramThenTheSystemFolder) {
  wchar_t system[MAX_PATH];
  const UINT systemLength = GetSystemDirectoryW(system, MAX_PATH);
  ASSERT_GT(systemLength, 0u);
  ASSERT_LT(systemLength, static_cast<UINT>(MAX_PATH));
  const std::wstring systemFolder(system, systemLength);
  const HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
  ASSERT_NE(kernel, nullptr);
  const std::wstring program = FolderWithSeparator(ModuleName(nullptr)) + kLibrary;
  const std::wstring beside = FolderWithSeparator(ModuleName(kernel)) + kLibrary;
  ASSERT_GT(program.size(), kLibrary.size());

  CardCandidate candidates[kCardPlaceCount];
  CardCandidates(kernel, nullptr, candidates);
  const CardPlace places[] = {CardPlace::kBesideDriver, CardPlace::kBesideProgram,
                              CardPlace::kSystemFolder};
  const std::wstring paths[] = {beside, program, systemFolder + L"\\" + kLibrary};
  for (uint32_t i = 0; i < kCardPlaceCount; ++i) {
    SCOPED_TRACE("place " + std::to_string(i));
    EXPECT_EQ(candidates[i].place, places[i]);
    EXPECT_STREQ(StateName(candidates[i].state), "usable");
    EXPECT_EQ(PathOf(candidates[i]), paths[i]);
  }

  // No driver module: that place has no folder, and the others are as before.
  CardCandidates(nullptr, nullptr, candidates);
  EXPECT_STREQ(StateName(candidates[0].state), "no folder");
  EXPECT_EQ(PathOf(candidates[0]), L"");
  EXPECT_EQ(PathOf(candidates[1]), program);
}

// Fills the stack that the next call's frames take with separators, so that a name buffer read
// before the system wrote into it shows as a folder of separators, not as what an earlier call
// happened to leave there.
[[gnu::noinline]] void DirtyTheStack() {
  volatile wchar_t area[32 * 1024];
  for (size_t i = 0; i < std::size(area); ++i)
    area[i] = L'\\';
}

TEST(CardCandidates, ADriverModuleWhoseNameCannotBeHadGivesNoFolder) {
  const struct {
    const char* what;
    void* module;
  } rows[] = {
      {"no driver module", nullptr},
      {"a handle that names no module", reinterpret_cast<void*>(0x10)},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    CardCandidate candidates[kCardPlaceCount];
    DirtyTheStack();
    CardCandidates(row.module, L"C:\\cards", candidates);
    EXPECT_STREQ(StateName(candidates[0].state), "no folder");
    EXPECT_EQ(PathOf(candidates[0]), L"");
    EXPECT_EQ(PathOf(candidates[1]), L"C:\\cards\\korvudll.dll");
  }
}

// --- The module's file name -------------------------------------------------------------------

TEST(ModuleFileName, WritesOnlyWithinItsCapacityAndEndsTheTextThere) {
  const std::string whole = ProgramPath();
  ASSERT_GT(whole.size(), 4u);
  const uint32_t capacities[] = {1,
                                 2,
                                 static_cast<uint32_t>(whole.size()),
                                 static_cast<uint32_t>(whole.size() + 1),
                                 static_cast<uint32_t>(whole.size() + 2),
                                 199};
  for (uint32_t capacity : capacities) {
    SCOPED_TRACE("capacity " + std::to_string(capacity) + " for a name of " +
                 std::to_string(whole.size()) + " characters");
    // The buffer with guard bytes after it.
    std::vector<char> buffer(capacity + 8, '#');
    vz::platform::ModuleFileName(nullptr, buffer.data(), capacity);
    EXPECT_EQ(std::string(buffer.data() + capacity, 8), std::string(8, '#'))
        << "written past the capacity";
    const char* start = buffer.data();
    const char* end = static_cast<const char*>(std::memchr(start, '\0', capacity));
    ASSERT_NE(end, nullptr) << "no NUL within the capacity";
    const size_t kept = capacity - 1 < whole.size() ? capacity - 1 : whole.size();
    EXPECT_EQ(std::string(start, end), whole.substr(0, kept));
  }
}

// --- The name the driver records at load ------------------------------------------------------

// The driver's recorded name is its module's full file name, whole up to 198 characters and cut
// to 198 beyond, always ended inside the field.
TEST(ModulePath, HoldsTheDriversFullNameWholeUpTo198CharactersAndCutBeyond) {
  const std::string staged = WindowsPath(VZ_DEVICE_STAGE_ROOT) + "\\device_nocard\\vazaver.jls";
  Scratch scratch;
  ASSERT_FALSE(scratch.dir().empty()) << "making a scratch folder";
  const std::string driverName = "\\vazaver.jls";
  const size_t lengths[] = {197, 198, 199, 200, 250};
  for (size_t length : lengths) {
    SCOPED_TRACE("the driver's full name has " + std::to_string(length) + " characters");
    const std::string base = scratch.dir() + "\\m" + std::to_string(length);
    const size_t padding = length - base.size() - 1 - driverName.size();
    ASSERT_TRUE(base.size() + 1 + driverName.size() < length && padding <= 255)
        << "the scratch folder leaves no room for the row";
    const std::string folder = base + "\\" + std::string(padding, 'p');
    const std::string path = folder + driverName;
    ASSERT_EQ(path.size(), length);
    ASSERT_TRUE(MakeFolderLong(base) && MakeFolderLong(folder) && CopyIntoLong(staged, path))
        << "placing the driver";

    const HMODULE module = LoadLibraryW(Wide(path).c_str());
    ASSERT_NE(module, nullptr) << "loading the driver: error " << GetLastError();
    using GetInterface = int32_t(__cdecl*)(vz::TTSDriver**);
    const auto get = reinterpret_cast<GetInterface>(
        reinterpret_cast<void*>(GetProcAddress(module, "GetTTSInterface")));
    vz::TTSDriver* driver = nullptr;
    ASSERT_NE(get, nullptr);
    ASSERT_EQ(get(&driver), 0);
    ASSERT_NE(driver, nullptr);
    const char* recorded = driver->ModulePath;
    const char* end =
        static_cast<const char*>(std::memchr(recorded, '\0', sizeof driver->ModulePath));
    const std::string text = end != nullptr ? std::string(recorded, end) : "(no NUL)";
    EXPECT_EQ(text, path.substr(0, length <= 198 ? length : 198));
    FreeLibrary(module);
  }
}

}  // namespace
}  // namespace winetest
