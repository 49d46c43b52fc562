// Tests of the built simulated card libraries, loaded with dlopen the way the driver loads them:
// the exports of every variant, the call record, the control file and the readable trace.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "korvu_sim/attach.h"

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
  std::int32_t Attach(const KorvuSimHost* host) {
    const auto attach = reinterpret_cast<KorvuSimAttachFn>(dlsym(handle_, KORVU_SIM_ATTACH_EXPORT));
    return attach != nullptr ? attach(host) : -1;
  }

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
    // A folder made new for this run, so that two runs at once (two presets, two working copies)
    // never share a record.
    std::string pattern =
        (fs::path(testing::TempDir()) / (std::string("korvu_sim_") + info->name() + "-XXXXXX"))
            .string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr) << "cannot make a folder from " << pattern;
    dir_ = pattern;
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
    // And in every variant the attach of a host, but nothing else.
    EXPECT_NE(dlsym(handle, KORVU_SIM_ATTACH_EXPORT), nullptr) << "row " << i;
    EXPECT_EQ(dlsym(handle, "_ZN5korvu3sim7session6OnLoadEv"), nullptr) << "row " << i;
    EXPECT_EQ(dlclose(handle), 0) << "row " << i;
  }
}

// A host attached to the card: what the card hands it, and the reads it answers from `answers`.
struct Host {
  std::vector<std::string> lines;
  std::string line;
  std::vector<std::string> events;
  std::vector<std::int32_t> answers;  // the clock's answers, in order; 255 after them
  std::size_t next_answer = 0;

  KorvuSimHost Callbacks(bool with_clock) {
    KorvuSimHost host{};
    host.version = KORVU_SIM_HOST_VERSION;
    host.context = this;
    host.line_part = [](void* self, const char* text, std::uint32_t size) {
      static_cast<Host*>(self)->line.append(text, size);
    };
    host.line_end = [](void* self) {
      auto* me = static_cast<Host*>(self);
      me->lines.push_back(me->line);
      me->line.clear();
    };
    host.event = [](void* self, const char* text, std::uint32_t size) {
      static_cast<Host*>(self)->events.emplace_back(text, size);
    };
    if (with_clock) {
      host.read = [](void* self) {
        auto* me = static_cast<Host*>(self);
        return me->next_answer < me->answers.size() ? me->answers[me->next_answer++] : 255;
      };
    }
    return host;
  }
};

TEST_F(LibraryTest, AttachedHostGetsTheWholeLoadAsTheFilesHoldIt) {
  setenv("KORVU_SIM_TRACE", trace_.c_str(), 1);
  Host host;
  {
    Card card("cdecl");
    ASSERT_TRUE(card.loaded());
    EXPECT_EQ(card.CheckVxdStatus(), 1);
    card.Speak("Before " + Cmd("03I"));  // before the host comes: handed over at the attach
    const KorvuSimHost callbacks = host.Callbacks(false);
    ASSERT_EQ(card.Attach(&callbacks), KORVU_SIM_ATTACHED);
    EXPECT_EQ(host.events.size(), 14u) << "the load's events so far come with the attach";
    card.Speak("after");
    for (int i = 0; i < 4; ++i) {
      card.ReadByte();  // the card's own pace still answers
    }
    card.PauseSpeech();
    card.WriteByteImmediate(0x18);
  }
  EXPECT_EQ(host.events, ReadLines(record_));
  EXPECT_EQ(host.lines, ReadLines(trace_));
  EXPECT_EQ(host.lines.size(), 4u);  // two pieces, pause, stop
  EXPECT_TRUE(host.line.empty());
}

TEST_F(LibraryTest, AttachedClockAnswersTheReadsInsteadOfTheCardsPace) {
  WriteText(control_, "pace=100\n");
  Host host;
  host.answers = {255, 7, 255};
  {
    Card card("cdecl");
    ASSERT_TRUE(card.loaded());
    card.Speak("Hi" + Cmd("04I"));
    EXPECT_EQ(card.ReadByte(), 4) << "before the attach the card's own pace answers";
    const KorvuSimHost callbacks = host.Callbacks(true);
    ASSERT_EQ(card.Attach(&callbacks), KORVU_SIM_ATTACHED);
    card.Speak("Ho" + Cmd("05I"));
    EXPECT_EQ(card.ReadByte(), 255);  // the card alone would have reported 5 at once
    EXPECT_EQ(card.ReadByte(), 7);
    EXPECT_EQ(card.ReadByte(), 255);
    EXPECT_EQ(card.ReadByte(), 255);
  }
  const std::vector<std::string> record = ReadLines(record_);
  ASSERT_EQ(record.size(), 21u);
  EXPECT_EQ(std::vector<std::string>(record.begin() + 16, record.end()),
            (std::vector<std::string>{"ReadByte 255", "ReadByte 7", "ReadByte 255", "ReadByte 255",
                                      "unload"}));
  // The host is handed every event but the reads its clock answered; the early read comes.
  std::vector<std::string> expected;
  for (const std::string& line : record) {
    if (line.rfind("ReadByte", 0) != 0 || line == "ReadByte 4") {
      expected.push_back(line);
    }
  }
  EXPECT_EQ(host.events, expected);
  EXPECT_EQ(host.next_answer, 3u);
}

TEST_F(LibraryTest, AttachRefusesWhatItCannotServe) {
  struct Row {
    const char* what;
    std::string variant;
    std::uint32_t version;
    std::uint32_t events_before;  // WriteByte calls before the attach
    bool attached_first;          // the same host attached before
    bool detached_first;          // a host attached and detached before
    std::int32_t expected;
  };
  const Row rows[] = {
      {"a fresh load", "cdecl", KORVU_SIM_HOST_VERSION, 10, false, false, KORVU_SIM_ATTACHED},
      {"another layout", "cdecl", KORVU_SIM_HOST_VERSION + 1, 0, false, false,
       KORVU_SIM_ATTACH_BAD_VERSION},
      {"all the load's start kept", "cdecl", KORVU_SIM_HOST_VERSION, KORVU_SIM_EARLY_EVENTS - 1,
       false, false, KORVU_SIM_ATTACHED},
      {"more than the start kept", "cdecl", KORVU_SIM_HOST_VERSION, KORVU_SIM_EARLY_EVENTS, false,
       false, KORVU_SIM_ATTACH_TOO_LATE},
      {"a host there", "cdecl", KORVU_SIM_HOST_VERSION, 0, true, false, KORVU_SIM_ATTACH_TAKEN},
      {"after a detach", "cdecl", KORVU_SIM_HOST_VERSION, 0, false, true,
       KORVU_SIM_ATTACH_TOO_LATE},
      {"the null card", "null", KORVU_SIM_HOST_VERSION, 0, false, false, KORVU_SIM_ATTACH_NOTHING},
  };
  for (const Row& row : rows) {
    Host host;
    Card card(row.variant);
    ASSERT_TRUE(card.loaded()) << row.what;
    for (std::uint32_t i = 0; i < row.events_before; ++i) {
      card.WriteByte('a');
    }
    KorvuSimHost callbacks = host.Callbacks(false);
    if (row.attached_first || row.detached_first) {
      ASSERT_EQ(card.Attach(&callbacks), KORVU_SIM_ATTACHED) << row.what;
    }
    if (row.detached_first) {
      ASSERT_EQ(card.Attach(nullptr), KORVU_SIM_ATTACHED) << row.what;
    }
    host.events.clear();
    callbacks.version = row.version;
    EXPECT_EQ(card.Attach(&callbacks), row.expected) << row.what;
    // Only an attach that took hands over the load so far (the load and the writes).
    const std::size_t handed = row.expected == KORVU_SIM_ATTACHED ? row.events_before + 1u : 0u;
    EXPECT_EQ(host.events.size(), handed) << row.what;
    card.WriteByte('b');
    const bool follows = row.expected == KORVU_SIM_ATTACHED || row.attached_first;
    EXPECT_EQ(host.events.size(), handed + (follows ? 1u : 0u))
        << row.what << ": the attached host follows on";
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
