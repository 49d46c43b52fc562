// Paths as Windows names them, under Wine: the driver finds its card in folders whose names lie
// outside the ANSI code page, never in the folder an ANSI best fit of that name points to; the
// card's own imports come from beside it or the system folder, never from the current folder or
// PATH; and a system that refuses the load flags for that gets the older search, while no other
// failure does.
//
// Folders are made in a scratch folder of the program's own, with the wide-character calls. The
// host-program step runs in a copy of this program placed in a folder named with a Greek capital
// omega, started as a child. The load-flags fallback hooks the driver's own import of
// LoadLibraryExW, so that its first call fails with the error a row gives.
//
// A GoogleTest program; the child's checks go to the kit's check log as FAIL lines, and its exit
// status says whether any failed.
//
//   device_wine_paths [GoogleTest options] <stage root> <import card folder>
//   device_wine_paths host-step <driver path>     (the child)
//   device_wine_paths edge-step <driver path> <status Open must give>   (the child)
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include "common/link_host.h"
#include "wine_support.h"

namespace winetest {
namespace {

// Folder names in UTF-8.
constexpr char kOmega[] = "\xCE\xA9mega";                             // Greek capital omega, "mega"
constexpr char kJapanese[] = "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E";  // "Japanese" in Japanese
constexpr char kLodz[] =
    "\xC5\x81\xC3\xB3"
    "d\xC5\xBA";  // the Polish city
constexpr char kOmegaHost[] = "\xCE\xA9host";

struct Stages {
  std::string root;
  std::string imports;  // the card with an import of its own, and that import
  std::string Driver() const { return root + "\\device_nocard\\vazaver.jls"; }
  std::string Card(const std::string& variant) const {
    return root + "\\device_" + variant + "\\korvudll.dll";
  }
};

bool SamePath(const std::string& a, const std::string& b) {
  return lstrcmpiW(Wide(a).c_str(), Wide(b).c_str()) == 0;
}

// The name as the ANSI calls give it: each character outside the ANSI code page a best fit or "?".
std::string AnsiForm(const std::string& path) {
  const std::wstring wide = Wide(path);
  char ansi[4 * MAX_PATH];
  const int length = WideCharToMultiByte(CP_ACP, 0, wide.c_str(), static_cast<int>(wide.size()),
                                         ansi, sizeof ansi, nullptr, nullptr);
  return std::string(ansi, length > 0 ? static_cast<size_t>(length) : 0);
}

std::string LoadedPath(const char* module) {
  HMODULE handle = GetModuleHandleA(module);
  if (handle == nullptr)
    return "";
  wchar_t name[MAX_PATH + 1];
  const DWORD length = GetModuleFileNameW(handle, name, MAX_PATH + 1);
  return Utf8(std::wstring(name, length < MAX_PATH + 1 ? length : 0));
}

// The driver's loads of the card since `mark`, by the wide call, as "<name> <flags>" lines.
std::vector<std::string> WideLoads(size_t mark) {
  std::vector<std::string> loads;
  const auto& calls = LoaderCalls();
  for (size_t i = mark; i < calls.size(); ++i) {
    if (calls[i].kind == LoaderCall::kLoadLibraryA || calls[i].kind == LoaderCall::kLoadLibraryExA)
      loads.push_back("ANSI load " + calls[i].name);
    else if (calls[i].kind == LoaderCall::kLoadLibraryExW)
      loads.push_back(calls[i].name + " " + std::to_string(calls[i].flags));
  }
  return loads;
}

std::string Load(const std::string& path, uint32_t flags = kCardSearchFlags) {
  return path + " " + std::to_string(flags);
}

// --- The driver in folders named outside the ANSI code page ----------------------------------

struct FolderRow {
  const char* what;
  const char* folder;  // holds the driver and a working card
  const char* decoy;   // the folder the name's ANSI best fit names, holding an unusable card
};

const FolderRow kFolderRows[] = {
    {"a Greek capital omega, a decoy card in the best-fit folder", kOmega, "Omega"},
    {"Japanese", kJapanese, nullptr},
    {"Polish", kLodz, nullptr},
};

void DriverInFolder(const Stages& stages, Scratch& scratch, devicelink::CardFiles& card,
                    const FolderRow& row) {
  SCOPED_TRACE(std::string("the driver in a folder named in ") + row.what);
  const std::string folder = scratch.dir() + "\\" + row.folder;
  const std::string cardPath = folder + "\\korvudll.dll";
  bool placed = MakeFolderLong(folder) && CopyIntoLong(stages.Driver(), folder + "\\vazaver.jls") &&
                CopyIntoLong(stages.Card("cdecl"), cardPath);
  const std::string ansiCard = AnsiForm(cardPath);
  if (row.decoy != nullptr) {
    const std::string decoy = scratch.dir() + "\\" + row.decoy;
    placed = placed && MakeFolderLong(decoy) &&
             CopyIntoLong(stages.Card("no-KORVU_ReadyCheck"), decoy + "\\korvudll.dll");
    EXPECT_TRUE(SamePath(ansiCard, decoy + "\\korvudll.dll") && FileExists(ansiCard))
        << "the ANSI form " + ansiCard + " names the decoy's card: the trap is set";
  } else {
    EXPECT_TRUE(!FileExists(ansiCard)) << "the ANSI form " + ansiCard + " names no card";
  }
  ASSERT_TRUE(placed) << "laying out " + folder;
  Driver driver;
  if (!driver.Load(folder + "\\vazaver.jls"))
    return;
  const size_t mark = LoaderCalls().size();
  EXPECT_EQ(driver.Open(), 0) << "Open";
  EXPECT_TRUE(SamePath(LoadedCardPath(), cardPath))
      << "the card loaded is " + LoadedCardPath() + ", want " + cardPath;
  EXPECT_EQ(WideLoads(mark), std::vector<std::string>{Load(cardPath)}) << "the driver's loads";
  EXPECT_EQ(card.Take(), devicecases::FirstOpenCalls()) << "what the card saw";
  EXPECT_EQ(driver.Close(), 0) << "Close";
  EXPECT_EQ(card.Take(), Lines{"unload"}) << "Close";
}

// The driver loaded by a name with the "\\?\" prefix, which its module name then keeps: the
// folder is a full path all the same, and its card is the one used (no other folder holds one).
void DriverByPrefixedName(const Stages& stages, Scratch& scratch, devicelink::CardFiles& card) {
  SCOPED_TRACE("the driver loaded by a \\\\?\\ name");
  const std::string folder = scratch.Folder("prefixed");
  const bool placed = CopyIntoLong(stages.Driver(), folder + "\\vazaver.jls") &&
                      CopyIntoLong(stages.Card("cdecl"), folder + "\\korvudll.dll");
  ASSERT_TRUE(placed) << "laying out " + folder;
  Driver driver;
  if (!driver.Load("\\\\?\\" + folder + "\\vazaver.jls"))
    return;
  EXPECT_EQ(driver.Open(), 0) << "Open";
  EXPECT_EQ(card.Take(), devicecases::FirstOpenCalls()) << "what the card saw";
  EXPECT_EQ(driver.Close(), 0) << "Close";
  EXPECT_EQ(card.Take(), Lines{"unload"}) << "Close";
}

// --- The host program in a folder named with an omega -------------------------------------------

std::string ProgramPathWide() {
  wchar_t name[MAX_PATH + 1];
  const DWORD length = GetModuleFileNameW(nullptr, name, MAX_PATH + 1);
  return Utf8(std::wstring(name, length < MAX_PATH + 1 ? length : 0));
}

// In the child: the driver's folder holds no card, the program's does.
int HostStep(const std::string& driverPath) {
  const char* scope = "the host program in a folder named with a Greek capital omega (child)";
  const std::string cardPath = FolderOf(ProgramPathWide()) + "\\korvudll.dll";
  winkit::CheckLog& log = Log();
  Driver driver;
  if (driver.Load(driverPath)) {
    const size_t mark = LoaderCalls().size();
    const int32_t opened = driver.Open();
    log.Check(opened == 0, scope, "Open returned %ld, want 0", static_cast<long>(opened));
    log.Check(SamePath(LoadedCardPath(), cardPath), scope, "the card loaded is %s, want %s",
              LoadedCardPath().c_str(), cardPath.c_str());
    const std::vector<std::string> loads = WideLoads(mark);
    log.Check(loads.size() == 2 && loads[1] == Load(cardPath), scope,
              "the driver's folder, then the program's: %s",
              ::testing::PrintToString(loads).c_str());
    const int32_t closed = driver.Close();
    log.Check(closed == 0, scope, "Close returned %ld, want 0", static_cast<long>(closed));
  }
  log.PrintTally("device_wine_paths host-step");
  return log.failed() == 0 ? 0 : 1;
}

void HostInFolder(const Stages& stages, Scratch& scratch, devicelink::CardFiles& card) {
  SCOPED_TRACE("the host program in a folder named with a Greek capital omega");
  const std::string host = scratch.dir() + "\\" + kOmegaHost;
  const std::string decoy = scratch.dir() + "\\Ohost";
  const std::string program = host + "\\device_wine_paths.exe";
  const std::string driverPath = scratch.Folder("plain") + "\\vazaver.jls";
  const bool placed = MakeFolderLong(host) && MakeFolderLong(decoy) &&
                      CopyIntoLong(ProgramPathWide(), program) &&
                      CopyIntoLong(stages.Card("cdecl"), host + "\\korvudll.dll") &&
                      CopyIntoLong(stages.Card("no-KORVU_ReadyCheck"), decoy + "\\korvudll.dll") &&
                      CopyIntoLong(stages.Driver(), driverPath);
  ASSERT_TRUE(placed) << "laying out the host's folder";
  uint32_t status = 1;
  ASSERT_TRUE(RunToEnd("\"" + program + "\" host-step \"" + driverPath + "\"", &status))
      << "starting the copy in " + host;
  EXPECT_EQ(status, 0u) << "the child's checks";
  Lines expected = devicecases::FirstOpenCalls();
  expected.push_back("unload");
  EXPECT_EQ(card.Take(), expected) << "what the card saw in the child";
}

// --- The host program's folder at the loader's name limit ----------------------------------------

// A card path the loader takes has at most MAX_PATH - 1 characters; a longer one would be cut, and
// a cut name names some other file, so the driver must not use it. The host program (a short name,
// so that its own path always fits) sits in a folder whose card path has the length of the row;
// the driver's own folder and the system folder hold no card.
struct EdgeRow {
  size_t cardPathLength;
  int32_t status;  // Open's: 0 where the card beside the program is used, 122 where none is
};

const EdgeRow kEdgeRows[] = {
    {MAX_PATH - 2, 0},
    {MAX_PATH - 1, 0},
    {MAX_PATH, 122},
    {MAX_PATH + 1, 122},
};

// In the child: Open must give the status the parent expects, and the card loaded (if any) is the
// one beside the program.
int EdgeStep(const std::string& driverPath, int32_t expected) {
  const std::string scope = "a card path of " +
                            std::to_string(FolderOf(ProgramPathWide()).size() + 13) +
                            " characters beside the host program (child)";
  winkit::CheckLog& log = Log();
  Driver driver;
  if (driver.Load(driverPath)) {
    const int32_t opened = driver.Open();
    log.Check(opened == expected, scope.c_str(), "Open returned %ld, want %ld",
              static_cast<long>(opened), static_cast<long>(expected));
    if (expected == 0) {
      const std::string cardPath = FolderOf(ProgramPathWide()) + "\\korvudll.dll";
      log.Check(SamePath(LoadedCardPath(), cardPath), scope.c_str(),
                "the card loaded is %s, want %s", LoadedCardPath().c_str(), cardPath.c_str());
    }
    driver.Close();
  }
  log.PrintTally("device_wine_paths edge-step");
  return log.failed() == 0 ? 0 : 1;
}

void HostFolderAtTheEdge(const Stages& stages, Scratch& scratch, devicelink::CardFiles& card,
                         const EdgeRow& row) {
  const std::string lengthText = std::to_string(row.cardPathLength);
  SCOPED_TRACE("the host program's card path is " + lengthText + " characters long");
  const std::string cardName = "\\korvudll.dll";
  // One padding folder (a name of at most 255 characters) brings the folder to its length.
  const std::string base = scratch.dir() + "\\edge-" + lengthText;
  const size_t folderLength = row.cardPathLength - cardName.size();
  ASSERT_TRUE(base.size() + 2 <= folderLength && folderLength - base.size() - 1 <= 255)
      << "the scratch folder " << scratch.dir() << " does not leave room for the row";
  const std::string host = base + "\\" + std::string(folderLength - base.size() - 1, 'p');
  bool placed = MakeFolderLong(base) && MakeFolderLong(host);
  ASSERT_EQ(host.size() + cardName.size(), row.cardPathLength);
  const std::string program = host + "\\h.exe";
  const std::string driverPath = scratch.Folder("edge-driver") + "\\vazaver.jls";
  placed = placed && CopyIntoLong(ProgramPathWide(), program) &&
           CopyIntoLong(stages.Card("cdecl"), host + cardName) &&
           CopyIntoLong(stages.Driver(), driverPath);
  ASSERT_TRUE(placed) << "laying out the host's folder";
  uint32_t status = 1;
  ASSERT_TRUE(
      RunToEnd("\"" + program + "\" edge-step \"" + driverPath + "\" " + std::to_string(row.status),
               &status))
      << "starting the copy in " + host;
  EXPECT_EQ(status, 0u) << "the child's checks";
  Lines expected;
  if (row.status == 0) {
    expected = devicecases::FirstOpenCalls();
    expected.push_back("unload");
  }
  EXPECT_EQ(card.Take(), expected) << "what the card saw in the child";
  RemoveFileLong(host + cardName);
  RemoveFileLong(program);
}

// The shortest folder there is: the host program at the root of a drive, its card beside it.
void HostAtTheDriveRoot(const Stages& stages, Scratch& scratch, devicelink::CardFiles& card) {
  SCOPED_TRACE("the host program at the root of drive C:");
  const std::string program = "C:\\vzroothost.exe";
  const std::string cardPath = "C:\\korvudll.dll";
  ASSERT_FALSE(FileExists(cardPath)) << cardPath << " is there already";
  const std::string driverPath = scratch.Folder("root-driver") + "\\vazaver.jls";
  const bool placed = CopyIntoLong(ProgramPathWide(), program) &&
                      CopyIntoLong(stages.Card("cdecl"), cardPath) &&
                      CopyIntoLong(stages.Driver(), driverPath);
  uint32_t status = 1;
  const bool ran =
      placed && RunToEnd("\"" + program + "\" edge-step \"" + driverPath + "\" 0", &status);
  RemoveFileLong(cardPath);
  RemoveFileLong(program);
  ASSERT_TRUE(placed) << "placing the program and the card at the root";
  ASSERT_TRUE(ran) << "starting " << program;
  EXPECT_EQ(status, 0u) << "the child's checks";
  Lines expected = devicecases::FirstOpenCalls();
  expected.push_back("unload");
  EXPECT_EQ(card.Take(), expected) << "what the card saw in the child";
}

// --- Where the card's own imports come from ------------------------------------------------------

struct ImportRow {
  const char* what;
  bool beside;     // korvudep.dll beside the card
  bool current;    // in the current folder
  bool onPath;     // in a folder on PATH
  int32_t status;  // Open's
};

const ImportRow kImportRows[] = {
    {"its import only in the current folder", false, true, false, 122},
    {"its import only on PATH", false, false, true, 122},
    {"its import beside it, and also in the current folder and on PATH", true, true, true, 0},
};

void CardImports(const Stages& stages, Scratch& scratch, const ImportRow& row, size_t index) {
  SCOPED_TRACE(std::string("a card with an import of its own: ") + row.what);
  // A folder for each row: Wine keeps a card whose import failed to load open for a while.
  const std::string driverFolder = scratch.Folder("imports-driver-" + std::to_string(index));
  const std::string current = scratch.Folder("imports-current");
  const std::string pathFolder = scratch.Folder("imports-path");
  const std::string cardPath = driverFolder + "\\korvudll.dll";
  const std::string dependency = stages.imports + "\\korvudep.dll";
  bool placed = CopyIntoLong(stages.Driver(), driverFolder + "\\vazaver.jls") &&
                CopyIntoLong(stages.imports + "\\korvudll.dll", cardPath) &&
                RemoveFile(current + "\\korvudep.dll") && RemoveFile(pathFolder + "\\korvudep.dll");
  if (row.beside)
    placed = placed && CopyIntoLong(dependency, driverFolder + "\\korvudep.dll");
  if (row.current)
    placed = placed && CopyIntoLong(dependency, current + "\\korvudep.dll");
  if (row.onPath)
    placed = placed && CopyIntoLong(dependency, pathFolder + "\\korvudep.dll");
  ASSERT_TRUE(placed) << "laying out the folders";

  char savedFolder[MAX_PATH + 1];
  const DWORD savedLength = GetCurrentDirectoryA(sizeof savedFolder, savedFolder);
  std::vector<char> savedPath(32768);
  const DWORD pathLength = GetEnvironmentVariableA("PATH", savedPath.data(), 32768);
  SetCurrentDirectoryA(current.c_str());
  if (row.onPath) {
    const std::string path = pathFolder + ";" + std::string(savedPath.data(), pathLength);
    SetEnvironmentVariableA("PATH", path.c_str());
  }

  if (!row.beside) {
    // The older search takes the import from where the row put it: the trap is live.
    HMODULE trap = LoadLibraryExW(Wide(cardPath).c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    EXPECT_TRUE(trap != nullptr) << "the older search finds the import in the row's folder";
    if (trap != nullptr)
      FreeLibrary(trap);
    EXPECT_EQ(LoadedPath("korvudep.dll"), std::string()) << "the trap's import released";
  }
  {
    Driver driver;
    if (driver.Load(driverFolder + "\\vazaver.jls")) {
      EXPECT_EQ(driver.Open(), row.status) << "Open";
      if (row.status == 0) {
        EXPECT_TRUE(SamePath(LoadedPath("korvudep.dll"), driverFolder + "\\korvudep.dll"))
            << "the import is the one beside the card: " + LoadedPath("korvudep.dll");
        EXPECT_EQ(driver.Close(), 0) << "Close";
      } else {
        EXPECT_EQ(LoadedPath("korvudep.dll"), std::string()) << "the import was not loaded";
        EXPECT_EQ(LoadedCardPath(), std::string()) << "no card held";
      }
    }
  }
  EXPECT_EQ(LoadedPath("korvudep.dll"), std::string()) << "nothing left loaded";
  SetCurrentDirectoryA(std::string(savedFolder, savedLength <= MAX_PATH ? savedLength : 0).c_str());
  SetEnvironmentVariableA("PATH", std::string(savedPath.data(), pathLength).c_str());
}

// --- The older search only where the system refuses the flags ----------------------------------

using LoadLibraryExWFn = HMODULE(WINAPI*)(LPCWSTR, HANDLE, DWORD);
LoadLibraryExWFn gLoadThrough = nullptr;
DWORD gInjectedError = 0;
int gFailuresLeft = 0;
std::vector<std::string> gAttempts;

HMODULE WINAPI FailingLoad(LPCWSTR name, HANDLE file, DWORD flags) {
  gAttempts.push_back(Load(Utf8(name), flags));
  if (gFailuresLeft > 0) {
    --gFailuresLeft;
    SetLastError(gInjectedError);
    return nullptr;
  }
  return gLoadThrough(name, file, flags);
}

struct FallbackRow {
  DWORD error;     // of the first load
  int32_t status;  // Open's
  bool fallsBack;  // the same card once more, with the older search
};

const FallbackRow kFallbackRows[] = {
    {ERROR_INVALID_PARAMETER, 0, true},
    {ERROR_MOD_NOT_FOUND, 122, false},
    {ERROR_ACCESS_DENIED, 122, false},
    {ERROR_BAD_EXE_FORMAT, 122, false},
};

void Fallback(const Stages& stages, devicelink::CardFiles& card, const FallbackRow& row) {
  SCOPED_TRACE("the first load fails with error " + std::to_string(row.error));
  const std::string cardPath = stages.Card("cdecl");
  Driver driver;
  if (!driver.Load(stages.root + "\\device_cdecl\\vazaver.jls"))
    return;
  gLoadThrough = reinterpret_cast<LoadLibraryExWFn>(
      PatchImport(driver.module(), "LoadLibraryExW", reinterpret_cast<void*>(&FailingLoad)));
  ASSERT_TRUE(gLoadThrough != nullptr) << "the driver imports LoadLibraryExW";
  gInjectedError = row.error;
  gFailuresLeft = 1;
  gAttempts.clear();
  EXPECT_EQ(driver.Open(), row.status) << "Open";
  if (row.fallsBack) {
    EXPECT_EQ(gAttempts, (std::vector<std::string>{Load(cardPath),
                                                   Load(cardPath, LOAD_WITH_ALTERED_SEARCH_PATH)}))
        << "the same card with the older search";
    EXPECT_TRUE(SamePath(LoadedCardPath(), cardPath)) << "the card loaded is " + LoadedCardPath();
    EXPECT_EQ(card.Take(), devicecases::FirstOpenCalls()) << "what the card saw";
    EXPECT_EQ(driver.Close(), 0) << "Close";
    EXPECT_EQ(card.Take(), Lines{"unload"}) << "Close";
  } else {
    // The search goes on to the host's folder and the system folder, which hold no card, and
    // always with the flags.
    const std::string olderFlags = " " + std::to_string(LOAD_WITH_ALTERED_SEARCH_PATH);
    bool older = false;
    for (const std::string& attempt : gAttempts)
      older = older || attempt.find(olderFlags) != std::string::npos;
    EXPECT_TRUE(gAttempts.size() == 3 && gAttempts[0] == Load(cardPath) && !older)
        << "the three folders, never the older search: " << ::testing::PrintToString(gAttempts);
    EXPECT_EQ(card.Take(), Lines{}) << "no card reached";
  }
  EXPECT_EQ(LoadedCardPath(), std::string()) << "no card left loaded";
}

// The folders the build gives on the command line.
Stages gStages;

TEST(Paths, TheDriverInAFolderNamedOutsideTheAnsiCodePageFindsItsCardThere) {
  Scratch scratch;
  devicelink::CardFiles card;
  for (const FolderRow& row : kFolderRows)
    DriverInFolder(gStages, scratch, card, row);
}

TEST(Paths, TheDriverLoadedByAPrefixedNameFindsItsCardBesideIt) {
  Scratch scratch;
  devicelink::CardFiles card;
  DriverByPrefixedName(gStages, scratch, card);
}

TEST(Paths, TheHostProgramInAFolderNamedWithAnOmegaGivesItsCard) {
  Scratch scratch;
  devicelink::CardFiles card;
  HostInFolder(gStages, scratch, card);
}

TEST(Paths, TheHostProgramsCardIsUsedUpToTheLoadersNameLimitAndNotPastIt) {
  Scratch scratch;
  devicelink::CardFiles card;
  for (const EdgeRow& row : kEdgeRows)
    HostFolderAtTheEdge(gStages, scratch, card, row);
}

TEST(Paths, TheHostProgramAtADriveRootGivesItsCard) {
  Scratch scratch;
  devicelink::CardFiles card;
  HostAtTheDriveRoot(gStages, scratch, card);
}

TEST(Paths, TheCardsOwnImportsComeOnlyFromBesideItOrTheSystemFolder) {
  Scratch scratch;
  devicelink::CardFiles card;  // the card files named in the environment, as for the other cases
  for (size_t i = 0; i < std::size(kImportRows); ++i)
    CardImports(gStages, scratch, kImportRows[i], i);
}

TEST(Paths, TheOlderSearchOnlyWhereTheSystemRefusesTheLoadFlags) {
  devicelink::CardFiles card;
  for (const FallbackRow& row : kFallbackRows)
    Fallback(gStages, card, row);
}

}  // namespace
}  // namespace winetest

int main(int argc, char** argv) {
  using namespace winetest;
  if (argc == 3 && std::string(argv[1]) == "host-step")
    return HostStep(WindowsPath(argv[2]));
  if (argc == 4 && std::string(argv[1]) == "edge-step")
    return EdgeStep(WindowsPath(argv[2]), static_cast<int32_t>(std::atol(argv[3])));
  ::testing::InitGoogleTest(&argc, argv);
  if (argc != 3) {
    std::printf(
        "usage: device_wine_paths [GoogleTest options] <stage root> <import card folder>\n");
    return 2;
  }
  gStages = {WindowsPath(argv[1]), WindowsPath(argv[2])};
  return RUN_ALL_TESTS();
}
