// Every way Open fails, under Wine: no card library to be found, a library lacking any one of the
// seven entry points (KORVU_CheckVxdStatus then never called), and a card that reports itself
// unusable. Each gives 122, leaves every byte of the driver's data as it was (settings read
// before it included), releases what it loaded, and leaves no connection: the device operations
// then give 122 and reach no card.
//
//   device_wine_open_fail <stage root>   (the folder holding the device_<variant> stages)
#include <cstdio>

#include "wine_support.h"

namespace winetest {
namespace {

struct Row {
  std::string variant;
  std::string control;
  Lines record;  // what the card sees of the failing Open
  int loads;     // LoadLibraryExA calls the driver makes (the three folders when none loads)
};

std::vector<Row> Rows() {
  std::vector<Row> rows = {
      {"nocard", "", {}, 3},
      {"cdecl", devicecases::kUnusableCardControl, {"load", "CheckVxdStatus 0", "unload"}, 1},
      {"stdcall", devicecases::kUnusableCardControl, {"load", "CheckVxdStatus 0", "unload"}, 1},
  };
  for (const std::string& entry : devicecases::EntryPointNames())
    rows.push_back({"no-" + entry, "", {"load", "unload"}, 1});
  return rows;
}

void FailingOpen(const std::string& stageRoot, const Row& row, Scratch& scratch, CardFiles& card) {
  Scenario("Open fails: " + row.variant);
  card.Control(row.control);
  Driver driver;
  if (!driver.Load(stageRoot + "\\device_" + row.variant + "\\vazaver.jls"))
    return;
  WCHECK_EQ(driver.LoadSettings(scratch.Path("odd.ini")), 0, "LoadSettings");
  WCHECK_EQ(driver.SetCallback(&RecordCallback, 5), 0, "SetIndexCallback");
  card.Take();
  const std::vector<unsigned char> before = driver.Snapshot();
  const size_t mark = LoaderCalls().size();

  WCHECK_EQ(driver.Open(), 122, "Open");
  WCHECK_EQ(card.Take(), row.record, "what the card saw");
  const std::string difference = driver.SnapshotDifference(before, driver.Snapshot());
  WCHECK(difference.empty(), "a failing Open changed the driver's data: " + difference);
  WCHECK_EQ(driver.Text(hv::kGetVoiceName), std::string("Odd"), "the settings stay");
  WCHECK_EQ(driver.Call<hv::U32Fn>(hv::kGetSpeed), 7u, "the settings stay");
  WCHECK(GetModuleHandleA("korvudll.dll") == nullptr, "no korvudll.dll left loaded");

  const auto& calls = LoaderCalls();
  int loads = 0;
  HMODULE loaded = nullptr;
  bool fullPaths = true;
  for (size_t i = mark; i < calls.size(); ++i) {
    if (calls[i].kind == LoaderCall::kLoadLibraryA ||
        calls[i].kind == LoaderCall::kLoadLibraryExA) {
      fullPaths = false;
    } else if (calls[i].kind == LoaderCall::kLoadLibraryExW) {
      ++loads;
      loaded = calls[i].module != nullptr ? calls[i].module : loaded;
      fullPaths = fullPaths && calls[i].name.size() > 3 && calls[i].name[1] == ':' &&
                  calls[i].name[2] == '\\' && calls[i].flags == kCardSearchFlags;
    }
  }
  WCHECK_EQ(loads, row.loads, "load attempts: " + Show(calls, mark));
  WCHECK(fullPaths,
         "every load wide, by full path, with the card's search flags: " + Show(calls, mark));
  if (loaded != nullptr) {
    WCHECK_EQ(CardLoads(mark), 1, "one load of the card");
    WCHECK_EQ(CardFrees(mark), 1, "the load released once: " + Show(calls, mark));
  } else {
    WCHECK_EQ(CardFrees(mark), 0, "nothing released");
  }

  Callbacks().clear();
  const size_t afterOpen = LoaderCalls().size();
  WCHECK_EQ(driver.Speak("abc"), 122, "Speak");
  WCHECK_EQ(driver.Status(hv::kStop), 122, "Stop");
  WCHECK_EQ(driver.Status(hv::kPause), 122, "Pause");
  WCHECK_EQ(driver.Status(hv::kResume), 122, "Resume");
  WCHECK_EQ(driver.Status(hv::kPollIndex), 122, "PollIndex");
  WCHECK_EQ(driver.Close(), 0, "Close");
  WCHECK_EQ(card.Take(), Lines{}, "no entry point called afterwards");
  WCHECK_EQ(Callbacks(), std::vector<Callback>{}, "no callback");
  WCHECK_EQ(LoaderCalls().size(), afterOpen, "Close releases nothing");
  driver.Unload();
  WCHECK_EQ(LoaderCalls().size(), afterOpen, "unloading releases nothing");
}

}  // namespace
}  // namespace winetest

int main(int argc, char** argv) {
  using namespace winetest;
  if (argc != 2) {
    std::printf("usage: device_wine_open_fail <stage root>\n");
    return 2;
  }
  const std::string stageRoot = WindowsPath(argv[1]);
  Scratch scratch;
  WriteFileText(scratch.Path("odd.ini"), devicecases::kOddSettings);
  {
    CardFiles card(scratch);
    for (const auto& row : Rows())
      FailingOpen(stageRoot, row, scratch, card);
  }
  return Finish("device_wine_open_fail");
}
