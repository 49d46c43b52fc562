// Tests of the built simulated card libraries, loaded with dlopen the way the driver loads them:
// the exports of every variant, the call record, the control file and the readable trace.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace {

namespace fs = std::filesystem;

using NoArgument = std::int32_t (*)();
using OneArgument = std::int32_t (*)(std::int32_t);

// A command: Ctrl-A and the rest, so Cmd("7S") is the speed command for 7.
std::string Cmd(std::string_view rest) {
  return "\x01" + std::string(rest);
}

std::vector<std::string> EntryPoints() {
  std::vector<std::string> names;
  std::stringstream list(KORVU_SIM_ENTRY_LIST);
  for (std::string name; std::getline(list, name, ',');) {
    names.push_back(name);
  }
  return names;
}

std::string LibraryPath(const std::string& variant) {
  return std::string(KORVU_SIM_DIR) + "/" + variant + "/korvudll.so";
}

std::vector<std::string> ReadLines(const fs::path& path) {
  std::vector<std::string> lines;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) {
    lines.push_back(line);
  }
  return lines;
}

void WriteText(const fs::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

// One load of a variant, with its seven entry points looked up.
class Card {
 public:
  explicit Card(const std::string& variant) {
    handle_ = dlopen(LibraryPath(variant).c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle_ == nullptr) {
      ADD_FAILURE() << dlerror();
      return;
    }
    write_ = reinterpret_cast<OneArgument>(dlsym(handle_, "KORVU_WriteByte"));
    read_ = reinterpret_cast<NoArgument>(dlsym(handle_, "KORVU_ReadByte"));
    immediate_ = reinterpret_cast<OneArgument>(dlsym(handle_, "KORVU_WriteByteImmediate"));
    ready_ = reinterpret_cast<NoArgument>(dlsym(handle_, "KORVU_ReadyCheck"));
    status_ = reinterpret_cast<NoArgument>(dlsym(handle_, "KORVU_CheckVxdStatus"));
    pause_ = reinterpret_cast<NoArgument>(dlsym(handle_, "KORVU_PauseSpeech"));
    resume_ = reinterpret_cast<NoArgument>(dlsym(handle_, "KORVU_ResumeSpeech"));
  }
  Card(const Card&) = delete;
  Card& operator=(const Card&) = delete;
  ~Card() { Unload(); }

  void Unload() {
    if (handle_ != nullptr) {
      EXPECT_EQ(dlclose(handle_), 0);
      handle_ = nullptr;
    }
  }

  bool loaded() const { return handle_ != nullptr && write_ != nullptr; }
  std::int32_t WriteByte(std::int32_t b) { return write_(b); }
  std::int32_t ReadByte() { return read_(); }
  std::int32_t WriteByteImmediate(std::int32_t b) { return immediate_(b); }
  std::int32_t ReadyCheck() { return ready_(); }
  std::int32_t CheckVxdStatus() { return status_(); }
  std::int32_t PauseSpeech() { return pause_(); }
  std::int32_t ResumeSpeech() { return resume_(); }

  void Speak(const std::string& text) {
    for (char c : text) {
      WriteByte(static_cast<std::int32_t>(static_cast<signed char>(c)));
    }
    WriteByte(0);
  }

 private:
  void* handle_ = nullptr;
  OneArgument write_ = nullptr;
  NoArgument read_ = nullptr;
  OneArgument immediate_ = nullptr;
  NoArgument ready_ = nullptr;
  NoArgument status_ = nullptr;
  NoArgument pause_ = nullptr;
  NoArgument resume_ = nullptr;
};

// Gives each test its own record, control and trace files, and clears the variables afterwards.
class LibraryTest : public testing::Test {
 protected:
  void SetUp() override {
    const auto* info = testing::UnitTest::GetInstance()->current_test_info();
    dir_ = fs::path(testing::TempDir()) / (std::string("korvu_sim_") + info->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    record_ = dir_ / "record.txt";
    control_ = dir_ / "control.txt";
    trace_ = dir_ / "trace.txt";
    setenv("KORVU_SIM_RECORD", record_.c_str(), 1);
    setenv("KORVU_SIM_CONTROL", control_.c_str(), 1);
    unsetenv("KORVU_SIM_TRACE");
  }
  void TearDown() override {
    unsetenv("KORVU_SIM_RECORD");
    unsetenv("KORVU_SIM_CONTROL");
    unsetenv("KORVU_SIM_TRACE");
    fs::remove_all(dir_);
  }

  fs::path dir_, record_, control_, trace_;
};

TEST_F(LibraryTest, EveryVariantExportsItsEntryPoints) {
  const std::vector<std::string> entries = EntryPoints();
  ASSERT_EQ(entries.size(), 7u);
  struct Row {
    std::string variant;
    std::string missing;  // empty: none
  };
  std::vector<Row> rows = {{"cdecl", ""}, {"null", ""}};
  for (const std::string& entry : entries) {
    rows.push_back({"no-" + entry, entry});
  }
  for (std::size_t i = 0; i < rows.size(); ++i) {
    void* handle = dlopen(LibraryPath(rows[i].variant).c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(handle, nullptr) << "row " << i << ": " << dlerror();
    for (const std::string& entry : entries) {
      const bool present = dlsym(handle, entry.c_str()) != nullptr;
      EXPECT_EQ(present, entry != rows[i].missing) << "row " << i << ", " << entry;
    }
    // Nothing but the entry points is exported.
    EXPECT_EQ(dlsym(handle, "_ZN5korvu3sim7session6OnLoadEv"), nullptr) << "row " << i;
    EXPECT_EQ(dlclose(handle), 0) << "row " << i;
  }
}

TEST_F(LibraryTest, RecordsEveryCallWithLoadAndUnload) {
  {
    Card card("cdecl");
    ASSERT_TRUE(card.loaded());
    EXPECT_EQ(card.CheckVxdStatus(), 1);
    card.Speak(Cmd("05I") + "a\xE9");
    EXPECT_EQ(card.ReadByte(), 5);
    EXPECT_EQ(card.ReadByte(), 255);
    card.PauseSpeech();
    card.ResumeSpeech();
    EXPECT_EQ(card.ReadyCheck(), 1);
    card.WriteByteImmediate(0x18);
  }
  const std::vector<std::string> expected = {
      "load",         "CheckVxdStatus 1", "WriteByte 1",           "WriteByte 48",
      "WriteByte 53", "WriteByte 73",     "WriteByte 97",          "WriteByte -23",
      "WriteByte 0",  "ReadByte 5",       "ReadByte 255",          "PauseSpeech",
      "ResumeSpeech", "ReadyCheck",       "WriteByteImmediate 24", "unload"};
  EXPECT_EQ(ReadLines(record_), expected);
}

TEST_F(LibraryTest, EachLoadStartsAFreshCardAndAppends) {
  {
    Card card("cdecl");
    ASSERT_TRUE(card.loaded());
    card.Speak(Cmd("01I"));
  }
  {
    Card card("cdecl");
    ASSERT_TRUE(card.loaded());
    EXPECT_EQ(card.ReadByte(), 255);  // the marker left unread went with the old load
  }
  const std::vector<std::string> expected = {
      "load",        "WriteByte 1", "WriteByte 48", "WriteByte 49", "WriteByte 73",
      "WriteByte 0", "unload",      "load",         "ReadByte 255", "unload"};
  EXPECT_EQ(ReadLines(record_), expected);
}

TEST_F(LibraryTest, NoRecordWithoutTheVariable) {
  unsetenv("KORVU_SIM_RECORD");
  {
    Card card("cdecl");
    ASSERT_TRUE(card.loaded());
    card.Speak("abc");
    card.ReadByte();
  }
  EXPECT_FALSE(fs::exists(record_));
}

TEST_F(LibraryTest, ControlFileIsReadAtLoadAndAtEveryStatusCheck) {
  WriteText(control_, "vxd_status=0\nread_script=5,99,0,1,200,261\n");
  Card card("cdecl");
  ASSERT_TRUE(card.loaded());
  // Read at load: the script is already in force.
  EXPECT_EQ(card.ReadByte(), 5);
  EXPECT_EQ(card.CheckVxdStatus(), 0);
  std::vector<std::int32_t> reads;
  for (int i = 0; i < 7; ++i) {
    reads.push_back(card.ReadByte());
  }
  EXPECT_EQ(reads, (std::vector<std::int32_t>{5, 99, 0, 1, 200, 261, 255}));

  WriteText(control_, "vxd_status=7\npace=1\n");
  EXPECT_EQ(card.CheckVxdStatus(), 7);
  card.Speak("ab" + Cmd("03I"));
  EXPECT_EQ(card.ReadByte(), 255);
  EXPECT_EQ(card.ReadByte(), 3);

  fs::remove(control_);  // no file: defaults again
  EXPECT_EQ(card.CheckVxdStatus(), 1);
}

TEST_F(LibraryTest, WritesTheReadableTrace) {
  setenv("KORVU_SIM_TRACE", trace_.c_str(), 1);
  {
    Card card("cdecl");
    ASSERT_TRUE(card.loaded());
    card.Speak(Cmd("@") + Cmd("6B"));
    card.Speak(Cmd("7S") + Cmd("12I") + "Hello world");
    card.PauseSpeech();
    card.ResumeSpeech();
    card.WriteByte('x');
    card.WriteByteImmediate(0x18);
    card.WriteByte('y');
  }
  const std::vector<std::string> expected = {"[reset] [init 6B] <end>",
                                             "[speed 7] [index 12] Hello world <end>",
                                             "[pause]",
                                             "[resume]",
                                             "x <unfinished>",
                                             "[stop]",
                                             "y <unfinished>"};
  EXPECT_EQ(ReadLines(trace_), expected);
}

TEST_F(LibraryTest, NullVariantDoesNothing) {
  setenv("KORVU_SIM_TRACE", trace_.c_str(), 1);
  WriteText(control_, "vxd_status=0\nread_script=5\n");
  {
    Card card("null");
    ASSERT_TRUE(card.loaded());
    EXPECT_EQ(card.CheckVxdStatus(), 1);
    card.Speak(Cmd("01I") + "abc");
    EXPECT_EQ(card.ReadByte(), 255);
    EXPECT_EQ(card.ReadByte(), 255);
    EXPECT_EQ(card.ReadyCheck(), 1);
    card.PauseSpeech();
    card.ResumeSpeech();
    card.WriteByteImmediate(0x18);
  }
  EXPECT_FALSE(fs::exists(record_));
  EXPECT_FALSE(fs::exists(trace_));
}

}  // namespace
