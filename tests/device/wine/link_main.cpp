// The device link under Wine with a working card beside the driver, for one calling convention of
// the card library (the program runs once with the __cdecl card and once with the __stdcall one):
// Open and its defaults, Speak, Stop, Pause, Resume, PollIndex and the index rebuild, re-Open,
// Close and unload, and the device operations without a connection. The driver is loaded with
// LoadLibraryA and called by slot position; every call is checked for the stack and the
// callee-saved registers, which a card called in the wrong convention would upset.
//
//   device_wine_link <stage folder> <label>
#include <cstdio>

#include "wine_support.h"

namespace winetest {
namespace {

using devicecases::FirstOpenCalls;
using devicecases::OpenCalls;

std::string gStage;  // Windows path of the stage folder

std::string DriverPath() {
  return gStage + "\\vazaver.jls";
}
std::string CardPath() {
  return gStage + "\\korvudll.dll";
}

bool SamePath(const std::string& a, const std::string& b) {
  return lstrcmpiA(a.c_str(), b.c_str()) == 0;
}

void OpenWithTheCard(Scratch& scratch, CardFiles& card) {
  Scenario("Open with a working card");
  Driver driver;
  if (!driver.Load(DriverPath()))
    return;
  WCHECK_EQ(driver.LoadSettings(scratch.Path("odd.ini")), 0, "LoadSettings");
  WCHECK_EQ(driver.Text(hv::kGetVoiceName), std::string("Odd"), "the settings were read");
  WCHECK_EQ(card.Take(), Lines{}, "nothing before Open");
  const size_t mark = LoaderCalls().size();

  WCHECK_EQ(driver.Open(), 0, "Open");
  WCHECK_EQ(card.Take(), FirstOpenCalls(), "Open");
  WCHECK(SamePath(LoadedCardPath(), CardPath()), "the card beside the driver is loaded");
  const auto& calls = LoaderCalls();
  WCHECK(
      calls.size() == mark + 1 && calls[mark].kind == LoaderCall::kLoadLibraryExW &&
          SamePath(calls[mark].name, CardPath()) && calls[mark].flags == kCardSearchFlags &&
          calls[mark].card,
      "one load by full path, its imports beside it or in the system folder: " + Show(calls, mark));
  CheckDefaults(driver, "after Open");
  WCHECK_EQ(card.Take(), Lines{}, "the getters call no entry point");
}

void SpeakAndControl(CardFiles& card) {
  Scenario("Speak, Stop, Pause, Resume");
  Driver driver;
  if (!driver.Load(DriverPath()) || !WCHECK_EQ(driver.Open(), 0, "Open"))
    return;
  card.Take();
  const auto rows = devicecases::SpeakCases();
  for (size_t i = 0; i < rows.size(); ++i) {
    const std::string context = RowContext("Speak", i, rows[i].what);
    WCHECK_EQ(driver.Speak(rows[i].text.c_str()), 0, context);
    WCHECK_EQ(card.Take(), rows[i].record, context);
  }

  const std::string text = devicecases::LongText();
  WCHECK_EQ(driver.Speak(text.c_str()), 0, "Speak of a long text");
  WCHECK_EQ(card.Take(), devicecases::ExpectedWrites(text), "Speak of a long text");

  struct Row {
    hv::Slot slot;
    const char* line;
  };
  const Row controls[] = {
      {hv::kStop, "WriteByteImmediate 24"}, {hv::kResume, "ResumeSpeech"},
      {hv::kPause, "PauseSpeech"},          {hv::kPause, "PauseSpeech"},
      {hv::kResume, "ResumeSpeech"},        {hv::kStop, "WriteByteImmediate 24"},
  };
  for (size_t i = 0; i < std::size(controls); ++i) {
    const std::string context = Cat("control row ", i);
    WCHECK_EQ(driver.Status(controls[i].slot), 0, context);
    WCHECK_EQ(card.Take(), Lines{controls[i].line}, context);
  }
}

void IndexReadBack(CardFiles& card) {
  Scenario("PollIndex and the index rebuild");
  const auto rows = devicecases::IndexCases();
  for (size_t i = 0; i < rows.size(); ++i) {
    const std::string context = RowContext("index", i, rows[i].what);
    Driver driver;
    if (!driver.Load(DriverPath()))
      return;
    card.Control(devicecases::ScriptControl(rows[i].script));
    if (!WCHECK_EQ(driver.Open(), 0, context + ": Open"))
      continue;
    card.Take();
    Callbacks().clear();
    WCHECK_EQ(driver.SetCallback(&RecordCallback, 0x5A5A1234), 0, context);
    for (size_t n = 0; n < rows[i].script.size(); ++n)
      WCHECK_EQ(driver.Status(hv::kPollIndex), 0, Cat(context, ": poll ", n));
    WCHECK_EQ(card.Take(), devicecases::ReadLines(rows[i].script), context + ": one read a poll");
    WCHECK_EQ(Callbacks(), CallbacksOf(0x5A5A1234, rows[i].indexes), context);
  }
  card.Control("");
}

void CountersAndCallbackAcrossOpen(CardFiles& card) {
  Scenario("every Open counts afresh; the callback stays");
  Driver driver;
  if (!driver.Load(DriverPath()))
    return;
  Callbacks().clear();
  WCHECK_EQ(driver.SetCallback(&RecordCallback, 77), 0, "SetIndexCallback before Open");

  card.Control(devicecases::ScriptControl({99, 0, 99, 0, 99, 0, 5}));
  WCHECK_EQ(driver.Open(), 0, "Open");
  for (int n = 0; n < 7; ++n)
    driver.Status(hv::kPollIndex);
  WCHECK_EQ(Callbacks(), CallbacksOf(77, {99, 100, 199, 200, 299, 300, 305}), "up to 305");

  card.Control(devicecases::ScriptControl({10}));
  WCHECK_EQ(driver.Open(), 0, "re-Open");
  Callbacks().clear();
  driver.Status(hv::kPollIndex);
  WCHECK_EQ(Callbacks(), CallbacksOf(77, {10}), "after re-Open: 10, not 310");

  WCHECK_EQ(driver.Close(), 0, "Close");
  card.Control(devicecases::ScriptControl({99, 0}));
  WCHECK_EQ(driver.Open(), 0, "Open after Close");
  Callbacks().clear();
  driver.Status(hv::kPollIndex);
  driver.Status(hv::kPollIndex);
  WCHECK_EQ(Callbacks(), CallbacksOf(77, {99, 100}), "callback kept across Close and Open");

  card.Control(devicecases::ScriptControl({99, 0, 1}));
  WCHECK_EQ(driver.Open(), 0, "Open");
  WCHECK_EQ(driver.SetCallback(nullptr, 42), 0, "no callback");
  Callbacks().clear();
  driver.Status(hv::kPollIndex);
  driver.Status(hv::kPollIndex);
  WCHECK_EQ(Callbacks(), std::vector<Callback>{}, "a null callback is never called");
  WCHECK_EQ(driver.SetCallback(&RecordCallback, 9), 0, "callback again");
  WCHECK_EQ(Callbacks(), std::vector<Callback>{}, "registering replays nothing");
  driver.Status(hv::kPollIndex);
  WCHECK_EQ(Callbacks(), CallbacksOf(9, {101}), "the reads without a callback still counted");
  card.Control("");
}

void ReOpen(CardFiles& card) {
  Scenario("re-Open keeps the library loaded and held once");
  Driver driver;
  if (!driver.Load(DriverPath()))
    return;
  WCHECK_EQ(driver.Open(), 0, "Open");
  card.Take();
  const size_t mark = LoaderCalls().size();
  WCHECK_EQ(driver.Open(), 0, "re-Open");
  WCHECK_EQ(card.Take(), OpenCalls(), "re-Open: no unload, no second load");
  const auto& calls = LoaderCalls();
  WCHECK(calls.size() == mark + 2 && calls[mark].kind == LoaderCall::kLoadLibraryExW &&
             calls[mark].card && calls[mark + 1].kind == LoaderCall::kFreeLibrary &&
             calls[mark + 1].card && calls[mark + 1].module == calls[mark].module,
         "the new load first, then the old one released: " + Show(calls, mark));
  WCHECK_EQ(driver.Speak("a"), 0, "Speak on the new connection");
  WCHECK_EQ(card.Take(), devicecases::Writes({0x61, 0}), "Speak on the new connection");
  WCHECK_EQ(driver.Close(), 0, "Close");
  WCHECK_EQ(card.Take(), Lines{"unload"}, "one Close lets the library go");
  WCHECK_EQ(LoadedCardPath(), std::string(), "no korvudll.dll after Close");

  Scenario("a failing re-Open releases both loads");
  WCHECK_EQ(driver.Open(), 0, "Open");
  card.Take();
  card.Control(devicecases::kUnusableCardControl);
  WCHECK_EQ(driver.Open(), 122, "re-Open with the card unusable");
  WCHECK_EQ(card.Take(), (Lines{"CheckVxdStatus 0", "unload"}), "re-Open with the card unusable");
  WCHECK_EQ(LoadedCardPath(), std::string(), "no korvudll.dll after the failing re-Open");
  WCHECK_EQ(driver.Speak("abc"), 122, "Speak without a connection");
  WCHECK_EQ(driver.Status(hv::kStop), 122, "Stop without a connection");
  WCHECK_EQ(card.Take(), Lines{}, "nothing reaches a card");
  card.Control("");
  WCHECK_EQ(driver.Open(), 0, "a later Open works again");
  WCHECK_EQ(card.Take(), FirstOpenCalls(), "a later Open works again");
  driver.Unload();
  WCHECK_EQ(card.Take(), Lines{"unload"}, "unloading the driver releases the open connection's");
}

// The test's own load of the card counts what the driver gives back: if the driver released one
// load too many the card would go before the test lets go of its own, if too few it would stay.
void ReleasedOnce(CardFiles& card) {
  struct Row {
    const char* what;
    int closes;  // Close calls before the driver is unloaded
  };
  const Row rows[] = {{"Close, Close again, then unload", 2},
                      {"unload with the connection open", 0}};
  for (const Row& row : rows) {
    Scenario(std::string("the library released once: ") + row.what);
    HMODULE probe = LoadLibraryA(CardPath().c_str());
    if (!WCHECK(probe != nullptr, "the test's own load of the card"))
      return;
    WCHECK_EQ(card.Take(), Lines{"load"}, "the test's own load");
    const size_t mark = LoaderCalls().size();
    {
      Driver driver;
      if (!driver.Load(DriverPath()))
        return;
      WCHECK_EQ(driver.Open(), 0, "Open");
      WCHECK_EQ(card.Take(), OpenCalls(), "Open");
      for (int n = 0; n < row.closes; ++n)
        WCHECK_EQ(driver.Close(), 0, Cat("Close ", n + 1));
      driver.Unload();
    }
    WCHECK_EQ(CardLoads(mark), 1, "the driver's loads of the card");
    WCHECK_EQ(CardFrees(mark), 1,
              "the driver's releases of the card: " + Show(LoaderCalls(), mark));
    WCHECK_EQ(card.Take(), Lines{}, "the test's own load is left");
    WCHECK(GetModuleHandleA("korvudll.dll") == probe, "the card is still loaded");
    FreeLibrary(probe);
    WCHECK_EQ(card.Take(), Lines{"unload"}, "the test's release was the last");
    WCHECK(GetModuleHandleA("korvudll.dll") == nullptr, "no korvudll.dll at the end");
  }
}

void WithoutAConnection(CardFiles& card) {
  struct Row {
    const char* when;
    int opens;       // Opens before the operations; the last one with the card unusable if
    bool lastFails;  // lastFails
    bool close;      // Close after the Opens
  };
  const Row rows[] = {
      {"before any Open", 0, false, false},
      {"after a failing Open", 1, true, false},
      {"after Close", 1, false, true},
      {"after a failing re-Open", 2, true, false},
  };
  for (const Row& row : rows) {
    Scenario(std::string("device operations without a connection, ") + row.when);
    Driver driver;
    if (!driver.Load(DriverPath()))
      return;
    for (int n = 0; n < row.opens; ++n) {
      card.Control(n == row.opens - 1 && row.lastFails ? devicecases::kUnusableCardControl : "");
      driver.Open();
    }
    if (row.close)
      driver.Close();
    card.Control("");
    Callbacks().clear();
    driver.SetCallback(&RecordCallback, 1);
    card.Take();
    const size_t mark = LoaderCalls().size();
    const std::vector<unsigned char> before = driver.Snapshot();

    WCHECK_EQ(driver.Speak("abc"), 122, "Speak");
    WCHECK_EQ(driver.Speak(""), 122, "Speak of the empty text");
    WCHECK_EQ(driver.Speak("\x18"), 122, "Speak of Ctrl-X");
    WCHECK_EQ(driver.Status(hv::kStop), 122, "Stop");
    WCHECK_EQ(driver.Status(hv::kPause), 122, "Pause");
    WCHECK_EQ(driver.Status(hv::kResume), 122, "Resume");
    WCHECK_EQ(driver.Status(hv::kPollIndex), 122, "PollIndex");

    WCHECK_EQ(card.Take(), Lines{}, "no entry point called");
    WCHECK_EQ(Callbacks(), std::vector<Callback>{}, "no callback");
    WCHECK_EQ(LoaderCalls().size(), mark, "no library loaded or released");
    const std::string difference = driver.SnapshotDifference(before, driver.Snapshot());
    WCHECK(difference.empty(), "the driver's data changed: " + difference);
  }
}

}  // namespace
}  // namespace winetest

int main(int argc, char** argv) {
  using namespace winetest;
  if (argc != 3) {
    std::printf("usage: device_wine_link <stage folder> <label>\n");
    return 2;
  }
  gStage = WindowsPath(argv[1]);
  const std::string program = std::string("device_wine_link_") + argv[2];
  Scratch scratch;
  WriteFileText(scratch.Path("odd.ini"), devicecases::kOddSettings);
  {
    CardFiles card(scratch);
    OpenWithTheCard(scratch, card);
    SpeakAndControl(card);
    IndexReadBack(card);
    CountersAndCallbackAcrossOpen(card);
    ReOpen(card);
    ReleasedOnce(card);
    WithoutAConnection(card);
  }
  return Finish(program.c_str());
}
