// Where the driver looks for korvudll.dll, under Wine: beside the driver itself, then beside the
// host program, then in the system folder, and never in the current folder or on PATH. The first
// folder from which a library loads is the one used, even when that library turns out unusable.
//
// The program lays the folders out itself: the driver is copied into a scratch folder of its
// own; the program's own folder is the host's folder (the build gives it a folder of its own);
// the system folder is that of this test's Wine prefix, so the test runs alone and removes what
// it put there. Which library was loaded is read back from the loader (its full file name), and
// every load the driver asks for is seen through a hook on its imports.
#include <gtest/gtest.h>

#include "common/link_host.h"
#include "wine_support.h"

namespace winetest {
namespace {

enum Place { kDriverFolder, kHostFolder, kSystemFolder, kCurrentFolder, kPathFolder, kPlaces };
const char* const kPlaceNames[kPlaces] = {"driver folder", "host folder", "system folder",
                                          "current folder", "PATH folder"};

struct Layout {
  std::string folders[kPlaces];
  std::string stageRoot;

  std::string Card(const std::string& variant) const {
    return stageRoot + "\\device_" + variant + "\\korvudll.dll";
  }
};

struct Row {
  const char* what;
  const char* cards[kPlaces];  // the card variant placed in each folder, or nullptr
  int32_t status;
  int loadedFrom;          // the Place whose card is loaded, or -1
  std::vector<int> tried;  // the folders the driver tries, in order
};

const std::vector<Row>& Rows() {
  static const std::vector<Row> rows = {
      {"beside the driver, the host and in the system folder",
       {"cdecl", "stdcall", "cdecl", nullptr, nullptr},
       0,
       kDriverFolder,
       {kDriverFolder}},
      {"beside the host and in the system folder",
       {nullptr, "stdcall", "cdecl", nullptr, nullptr},
       0,
       kHostFolder,
       {kDriverFolder, kHostFolder}},
      {"only in the system folder",
       {nullptr, nullptr, "cdecl", nullptr, nullptr},
       0,
       kSystemFolder,
       {kDriverFolder, kHostFolder, kSystemFolder}},
      {"only in the current folder",
       {nullptr, nullptr, nullptr, "cdecl", nullptr},
       122,
       -1,
       {kDriverFolder, kHostFolder, kSystemFolder}},
      {"only on PATH",
       {nullptr, nullptr, nullptr, nullptr, "cdecl"},
       122,
       -1,
       {kDriverFolder, kHostFolder, kSystemFolder}},
      {"in the current folder and on PATH",
       {nullptr, nullptr, nullptr, "cdecl", "stdcall"},
       122,
       -1,
       {kDriverFolder, kHostFolder, kSystemFolder}},
      {"beside the driver, also in the current folder and on PATH",
       {"stdcall", nullptr, nullptr, "cdecl", "cdecl"},
       0,
       kDriverFolder,
       {kDriverFolder}},
      // The first library that loads decides: one lacking an entry point fails the Open, and the
      // usable ones further on are not tried.
      {"an unusable one beside the driver, good ones further on",
       {"no-KORVU_ReadyCheck", "cdecl", "cdecl", nullptr, nullptr},
       122,
       -1,
       {kDriverFolder}},
  };
  return rows;
}

std::string CardIn(const std::string& folder) {
  return folder + "\\korvudll.dll";
}

void RemoveCards(const Layout& layout) {
  for (const std::string& folder : layout.folders)
    EXPECT_TRUE(RemoveFile(CardIn(folder))) << "removing " << CardIn(folder);
}

// A bare-name load from this program finds the card: the trap is live, so the driver not loading
// it means something.
void CheckTrapIsLive(const Layout& layout, const Row& row, devicelink::CardFiles& card) {
  for (int place : {kCurrentFolder, kPathFolder}) {
    if (row.cards[place] == nullptr)
      continue;
    HMODULE bare = LoadLibraryA("korvudll.dll");
    EXPECT_NE(bare, nullptr) << "a bare-name load finds no card: the trap is not set";
    if (bare != nullptr) {
      const std::string from = FolderOf(LoadedCardPath());
      EXPECT_TRUE(lstrcmpiA(from.c_str(), layout.folders[kCurrentFolder].c_str()) == 0 ||
                  lstrcmpiA(from.c_str(), layout.folders[kPathFolder].c_str()) == 0)
          << "the bare-name load came from " << from;
      FreeLibrary(bare);
    }
    break;
  }
  card.Take();
}

void RunRow(const Layout& layout, const Row& row, const std::string& driverPath,
            const std::string& savedPath, devicelink::CardFiles& card) {
  SCOPED_TRACE(std::string("search: ") + row.what);
  for (int place = 0; place < kPlaces; ++place) {
    if (row.cards[place] != nullptr) {
      ASSERT_TRUE(CopyInto(layout.Card(row.cards[place]), CardIn(layout.folders[place])))
          << "placing a card in the " << kPlaceNames[place];
    }
  }
  SetCurrentDirectoryA(layout.folders[kCurrentFolder].c_str());
  const std::string path =
      row.cards[kPathFolder] != nullptr ? layout.folders[kPathFolder] + ";" + savedPath : savedPath;
  SetEnvironmentVariableA("PATH", path.c_str());
  CheckTrapIsLive(layout, row, card);

  {
    Driver driver;
    if (driver.Load(driverPath)) {
      const size_t mark = LoaderCalls().size();
      EXPECT_EQ(driver.Open(), row.status) << "Open";
      const std::string loaded = FolderOf(LoadedCardPath());
      const std::string expected = row.loadedFrom >= 0 ? layout.folders[row.loadedFrom] : "";
      EXPECT_EQ(lstrcmpiA(loaded.c_str(), expected.c_str()), 0)
          << "the card loaded is from \"" << loaded << "\", want \"" << expected << "\"";

      std::vector<int> tried;
      bool fullPaths = true;
      const auto& calls = LoaderCalls();
      for (size_t i = mark; i < calls.size(); ++i) {
        if (calls[i].kind == LoaderCall::kLoadLibraryA ||
            calls[i].kind == LoaderCall::kLoadLibraryExA)
          fullPaths = false;
        if (calls[i].kind != LoaderCall::kLoadLibraryExW)
          continue;
        fullPaths = fullPaths && IsSafeCardLoad(calls[i]);
        int place = -1;
        for (int p = 0; p < kPlaces; ++p) {
          if (lstrcmpiA(calls[i].name.c_str(), CardIn(layout.folders[p]).c_str()) == 0)
            place = p;
        }
        tried.push_back(place);
      }
      EXPECT_EQ(tried, row.tried) << "the folders tried, in order: " << Show(calls, mark);
      EXPECT_TRUE(fullPaths) << "every load wide, by full path, with the card's search flags: "
                             << Show(calls, mark);
      const Lines record = card.Take();
      if (row.loadedFrom >= 0) {
        EXPECT_EQ(record, devicecases::FirstOpenCalls()) << "what the card saw";
        EXPECT_EQ(driver.Close(), 0) << "Close";
        EXPECT_EQ(card.Take(), Lines{"unload"}) << "Close";
      } else if (row.cards[kDriverFolder] != nullptr) {
        EXPECT_EQ(record, (Lines{"load", "unload"})) << "the unusable library, loaded and released";
      } else {
        EXPECT_EQ(record, Lines{}) << "no card reached";
      }
      EXPECT_EQ(GetModuleHandleA("korvudll.dll"), nullptr) << "no korvudll.dll left loaded";
    }
  }
  SetCurrentDirectoryA(layout.folders[kDriverFolder].c_str());
  SetEnvironmentVariableA("PATH", savedPath.c_str());
  RemoveCards(layout);
}

// A driver whose full file name is longer than the loader hands out whole: its own folder cannot
// be known, so it is skipped and the host's folder is next. A cut name would name one of the
// folders above the driver's; each of them holds an unusable card, which would fail the Open.
void DriverWithALongName(const Layout& layout, Scratch& scratch, devicelink::CardFiles& card) {
  SCOPED_TRACE("search: a driver whose full name cannot be had whole");
  std::vector<std::string> folders = {"\\\\?\\" + scratch.Folder("long")};
  while (folders.back().size() < MAX_PATH + 40) {
    folders.push_back(folders.back() + "\\" + std::string(50, 'n'));
    MakeFolderLong(folders.back());
  }
  const std::string driverPath = folders.back() + "\\vazaver.jls";
  bool placed = CopyIntoLong(layout.stageRoot + "\\device_nocard\\vazaver.jls", driverPath) &&
                CopyIntoLong(layout.Card("cdecl"), CardIn(folders.back())) &&
                CopyInto(layout.Card("stdcall"), CardIn(layout.folders[kHostFolder]));
  for (size_t i = 0; i + 1 < folders.size(); ++i)
    placed = placed && CopyIntoLong(layout.Card("no-KORVU_ReadyCheck"), CardIn(folders[i]));
  EXPECT_TRUE(placed) << "laying out the long folders";
  if (placed) {
    Driver driver;
    if (driver.Load(driverPath)) {
      const size_t mark = LoaderCalls().size();
      EXPECT_EQ(driver.Open(), 0) << "Open";
      const std::string loaded = FolderOf(LoadedCardPath());
      EXPECT_EQ(lstrcmpiA(loaded.c_str(), layout.folders[kHostFolder].c_str()), 0)
          << "the card loaded is from \"" << loaded << "\", want the host's";
      EXPECT_EQ(CardLoads(mark), 1) << "one load: " << Show(LoaderCalls(), mark);
      // The name that cannot be had whole gives no folder at all: nothing is asked by a name
      // made from the cut one, or by a name without a folder.
      bool fullPaths = true;
      const std::vector<LoaderCall>& calls = LoaderCalls();
      for (size_t i = mark; i < calls.size(); ++i)
        fullPaths =
            fullPaths && (calls[i].kind == LoaderCall::kFreeLibrary || IsSafeCardLoad(calls[i]));
      EXPECT_TRUE(fullPaths) << "every load by full path: " << Show(calls, mark);
      EXPECT_EQ(driver.Close(), 0) << "Close";
    }
  }
  card.Take();
  for (const std::string& folder : folders)
    RemoveFileLong(CardIn(folder));
  RemoveFileLong(driverPath);
  RemoveCards(layout);
}

std::string Environment(const char* name) {
  char value[32768];
  const DWORD length = GetEnvironmentVariableA(name, value, sizeof value);
  return std::string(value, length < sizeof value ? length : 0);
}

std::string CurrentFolder() {
  char folder[MAX_PATH + 1];
  const DWORD length = GetCurrentDirectoryA(sizeof folder, folder);
  return std::string(folder, length < sizeof folder ? length : 0);
}

TEST(Search, TheFirstTrustedFolderThatHoldsACardIsTheOneUsed) {
  Layout layout;
  layout.stageRoot = WindowsPath(VZ_DEVICE_STAGE_ROOT);
  Scratch scratch;
  layout.folders[kDriverFolder] = scratch.Folder("driver");
  layout.folders[kHostFolder] = FolderOf(ProgramPath());
  layout.folders[kSystemFolder] = SystemFolder();
  layout.folders[kCurrentFolder] = scratch.Folder("current");
  layout.folders[kPathFolder] = scratch.Folder("path");
  const std::string driverPath = layout.folders[kDriverFolder] + "\\vazaver.jls";
  ASSERT_TRUE(CopyInto(layout.stageRoot + "\\device_nocard\\vazaver.jls", driverPath))
      << "copying the driver";
  ASSERT_FALSE(layout.folders[kSystemFolder].empty()) << "the system folder";
  RemoveCards(layout);  // left over from an earlier run that did not finish

  const std::string savedFolder = CurrentFolder();
  const std::string savedPath = Environment("PATH");
  {
    devicelink::CardFiles card;
    for (const Row& row : Rows())
      RunRow(layout, row, driverPath, savedPath, card);
    DriverWithALongName(layout, scratch, card);
  }
  SetCurrentDirectoryA(savedFolder.c_str());
  RemoveCards(layout);
}

}  // namespace
}  // namespace winetest
