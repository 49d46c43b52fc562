// The card library at the driver's end, under Wine, each case in a child process of its own that
// logs every call the driver makes into the library loader (through a hook on the driver's own
// imports) to a file, with marks of its own between them:
//
//   - the driver unloaded with FreeLibrary while a connection is open releases the card library
//     exactly once, during its detach;
//   - the process ending (ExitProcess) with a connection open: the driver releases nothing while
//     the process terminates;
//   - the process ending after Close: the one release is Close's.
//
// The first case shows that the hook sees a release made during the driver's detach; the second
// differs from it only in that the detach comes from the process ending, so a release there would
// be seen the same way.
//
//   device_wine_unload [GoogleTest options]   (runs the children, checks the logs)
//   device_wine_unload child <case> <log>     (one case; its checks are FAIL lines)
#include <gtest/gtest.h>

#include "common/link_host.h"
#include "wine_support.h"

namespace winetest {
namespace {

struct Case {
  const char* name;
  const char* what;
  Lines log;  // the whole log the child must leave
};

const std::vector<Case>& Cases() {
  static const std::vector<Case> cases = {
      {"unload-open",
       "FreeLibrary of the driver with a connection open",
       {"LoadLibraryExW card", "opened 0", "FreeLibrary card", "driver unloaded, card gone",
        "ending"}},
      {"exit-open",
       "process ending with a connection open",
       {"LoadLibraryExW card", "opened 0", "ending"}},
      {"exit-closed",
       "process ending after Close",
       {"LoadLibraryExW card", "opened 0", "FreeLibrary card", "closed", "ending"}},
  };
  return cases;
}

// The child: one case, logged; it ends with ExitProcess, never by returning.
std::string Stage() {
  return WindowsPath(VZ_DEVICE_STAGE_ROOT) + "\\device_cdecl";
}

[[noreturn]] void RunChild(const std::string& name, const std::string& logPath) {
  HANDLE log = CreateFileA(logPath.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
  if (log == INVALID_HANDLE_VALUE)
    ExitProcess(3);
  LogLoaderCallsTo(log);
  Driver* driver = new Driver;  // never destroyed: the process ends with it loaded
  if (!driver->Load(Stage() + "\\vazaver.jls"))
    ExitProcess(4);
  LogLine("opened " + std::to_string(driver->Open()));
  if (name == "unload-open") {
    driver->Unload();
    LogLine(GetModuleHandleA("korvudll.dll") == nullptr ? "driver unloaded, card gone"
                                                        : "driver unloaded, card still loaded");
  } else if (name == "exit-closed") {
    driver->Close();
    LogLine("closed");
  }
  LogLine("ending");
  ExitProcess(Log().failed() == 0 ? 0 : 5);
}

// The log with the names of the loaded modules dropped: "<call> <card|other>", or the mark.
Lines ReadLog(const std::string& path) {
  Lines lines;
  std::istringstream in(ReadFileText(path));
  for (std::string line; std::getline(in, line);) {
    const bool call = line.rfind("LoadLibrary", 0) == 0 || line.rfind("FreeLibrary", 0) == 0;
    if (call) {
      const size_t second = line.find(' ', line.find(' ') + 1);
      line = line.substr(0, second);
      if (line.size() > 6 && line.compare(line.size() - 6, 6, " other") == 0)
        continue;  // the runtime's own loads, not the card's
    }
    lines.push_back(line);
  }
  return lines;
}

void RunCase(const Case& c, Scratch& scratch, devicelink::CardFiles& card) {
  SCOPED_TRACE(c.what);
  const std::string log = scratch.Path(std::string(c.name) + ".log");
  // Built by appending: GCC 12 warns falsely about some chains of string concatenation.
  std::ostringstream line;
  line << '"' << ProgramPath() << "\" child " << c.name << " \"" << log << '"';
  uint32_t status = 1;
  ASSERT_TRUE(RunToEnd(line.str(), &status)) << "starting the child";
  EXPECT_EQ(status, 0u) << "the child's exit status";

  // A card release after "ending" is one made while the process terminated.
  EXPECT_EQ(ReadLog(log), c.log) << "the child's log";
  // The card itself is detached either by the driver's release or by the process ending.
  Lines expected = devicecases::FirstOpenCalls();
  expected.push_back("unload");
  EXPECT_EQ(card.Take(), expected) << "what the card saw";
}

TEST(Unload, ReleasesTheCardOnceAndNeverWhileTheProcessEnds) {
  Scratch scratch;
  devicelink::CardFiles card;  // the children inherit the environment that names the files
  for (const Case& c : Cases())
    RunCase(c, scratch, card);
}

}  // namespace
}  // namespace winetest

int main(int argc, char** argv) {
  if (argc == 4 && std::string(argv[1]) == "child")
    winetest::RunChild(argv[2], argv[3]);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
