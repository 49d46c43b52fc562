// Long use of the staged driver under Wine, as the screen reader uses it: thousands of rounds of
// Open, Speak, PollIndex and Close, with re-Opens on an open connection, Opens that the card
// refuses, device operations without a connection, stops, pauses and resumes mixed in.
//
//   load_cycle <folder>/vazaver.jls <work folder>
//
// The driver is called only by slot position through the host's own view of the table. While it
// runs, the program keeps a model of what the simulated card library must see: every call with its
// argument, and every load and unload of the library. Afterwards it compares the card's record
// with that model line by line, checks that loads and unloads balance and never nest, that the
// card library is gone after the last Close, that a final utterance reached the card as the exact
// bytes below, and that unloading the driver touches the card no more. Every call goes through the
// Windows test kit's thunk, with the stack and the callee-saved registers checked around it. Exit
// code 0 only when every check held.
//
// The rounds run in a few processes side by side (the program starts itself once per share, with
// the share's number as a third argument), each with its own record. (They once had to: the
// simulated card took a thread-local slot of the process at every load. It no longer does, which
// sim/card/tests/tls_slots_test.cpp holds.) The first process is one
// GoogleTest test that expects every share to pass; each share reports its own failed checks.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "hostview/host_slots.h"
#include "korvu_language/record_reader.h"
#include "winkit/checks.h"
#include "winkit/slot_call.h"

namespace {

namespace hv = hostview;
using korvu::trace::Event;
using korvu::trace::EventKind;

// Rounds, in kProcesses processes of kRoundsPerProcess each: about 1.15 loads of the card per
// round, well below the thread-local slots of a process. Every kLongRoundEvery-th round keeps one
// connection for kLongRoundUtterances utterances, so that its index numbers pass 99 and gain
// hundreds.
constexpr uint32_t kProcesses = 4;
constexpr uint32_t kRoundsPerProcess = 600;
constexpr uint32_t kLongRoundEvery = 200;
constexpr uint32_t kLongRoundUtterances = 400;

constexpr int32_t kStatusOk = 0;
constexpr int32_t kStatusFailed = 122;  // every failing Open, and device operations unconnected
constexpr char kCardLibrary[] = "korvudll.dll";
constexpr char kDriverModule[] = "vazaver.jls";
constexpr int32_t kStopByte = 0x18;
constexpr int32_t kCallbackData = 0x5EED;
constexpr int32_t kInitialisation[] = {0x01, 0x40, 0x01, 0x36, 0x42, 0x00};

// The card speaks a few characters per read: a text of n bytes needs about n / 4 reads. Polling
// stops with a failure after this many reads beyond the text's length.
constexpr uint32_t kSparePolls = 64;

// Messages printed in full; later failures are only counted.
constexpr uint32_t kMaxPrintedFailures = 20;

winkit::CheckLog g_log;
uint32_t g_share = 0;
uint32_t g_round = 0;  // the round a failure belongs to; kRoundsPerProcess for the final checks

bool Report(bool ok, const char* format, va_list args) __attribute__((format(gnu_printf, 2, 0)));
bool Report(bool ok, const char* format, va_list args) {
  char scope[64];
  std::snprintf(scope, sizeof scope, "share %u, round %u", static_cast<unsigned>(g_share),
                static_cast<unsigned>(g_round));
  return g_log.CheckV(ok, scope, format, args);
}

void Fail(const char* format, ...) __attribute__((format(gnu_printf, 1, 2)));
void Fail(const char* format, ...) {
  va_list args;
  va_start(args, format);
  Report(false, format, args);
  va_end(args);
}

bool Check(bool condition, const char* format, ...) __attribute__((format(gnu_printf, 2, 3)));
bool Check(bool condition, const char* format, ...) {
  va_list args;
  va_start(args, format);
  Report(condition, format, args);
  va_end(args);
  return condition;
}

// A small deterministic generator, so that every run makes the same calls.
class Random {
 public:
  explicit Random(uint32_t share) : state_(0x10AD'C1C1Eull + share) {}
  uint32_t Next() {
    state_ = state_ * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<uint32_t>(state_ >> 33);
  }
  uint32_t Below(uint32_t n) { return Next() % n; }
  bool OneIn(uint32_t n) { return Below(n) == 0; }

 private:
  uint64_t state_;
};

// One expected line of the card's record. A read's result comes from the card, so only the call
// itself is expected.
struct Expected {
  EventKind kind;
  int32_t value;
  bool anyValue;
  uint32_t round;
};

std::string Describe(const Expected& expected) {
  std::string line = korvu::trace::FormatEvent(Event{expected.kind, expected.value});
  if (expected.anyValue)
    line = line.substr(0, line.find(' ')) + " <any>";
  return line;
}

// The index numbers the host's callback has been handed.
std::vector<int32_t> g_reported;

int32_t HOST_CDECL OnIndex(int32_t data, int32_t index) {
  if (data != kCallbackData)
    Fail("index callback got the value %ld, registered %ld", static_cast<long>(data),
         static_cast<long>(kCallbackData));
  g_reported.push_back(index);
  return 0;
}

bool CardLoaded() {
  return GetModuleHandleA(kCardLibrary) != nullptr;
}

// The driver as the host holds it, and the model of what the card must have seen.
class Session {
 public:
  explicit Session(hv::Object* driver) : call_(driver, g_log) {}

  uint32_t loads() const { return loads_; }
  bool open() const { return open_; }
  const std::vector<Expected>& expected() const { return expected_; }
  uint32_t nextMarker() const { return nextMarker_; }

  struct Counts {
    uint32_t opens = 0, reopens = 0, refusedOpens = 0, closes = 0, utterances = 0, stops = 0,
             polls = 0, pauses = 0, unconnected = 0, highestIndex = 0;
  } counts;

  // Open, succeeding or (when the card says it cannot be used) failing with 122.
  void Open(bool cardUsable) {
    const bool wasOpen = open_;
    const int32_t status = call_.Call<hv::kOpen>(1u, 2u, 3u, 4u).value;
    if (!wasOpen)
      Expect(EventKind::kLoad);
    Expect(EventKind::kCheckVxdStatus, cardUsable ? 1 : 0);
    if (cardUsable) {
      Check(status == kStatusOk, "Open returned %ld, expected 0", static_cast<long>(status));
      for (int32_t byte : kInitialisation)
        Expect(EventKind::kWriteByte, byte);
      if (!wasOpen)
        ++loads_;
      open_ = true;
      nextMarker_ = 0;  // index numbers count afresh after every Open
      ++(wasOpen ? counts.reopens : counts.opens);
    } else {
      Check(status == kStatusFailed, "refused Open returned %ld, expected 122",
            static_cast<long>(status));
      if (!wasOpen)
        ++loads_;
      Expect(EventKind::kUnload);
      open_ = false;
      ++counts.refusedOpens;
    }
    CheckCardLoaded(cardUsable ? "after Open" : "after a refused Open");
  }

  void Close() {
    const int32_t status = call_.Call<hv::kClose>().value;
    Check(status == kStatusOk, "Close returned %ld", static_cast<long>(status));
    if (open_)
      Expect(EventKind::kUnload);
    open_ = false;
    ++counts.closes;
    CheckCardLoaded("after Close");
  }

  // Every byte as the card must receive it: a line feed as 0, a byte above 0x7F as a negative
  // number, then a closing 0; a text that starts with the stop byte is a stop and nothing else.
  void Speak(const std::string& text) {
    const int32_t status = call_.Call<hv::kSpeak>(text.c_str()).value;
    if (!open_) {
      Check(status == kStatusFailed, "Speak without a connection returned %ld",
            static_cast<long>(status));
      ++counts.unconnected;
      return;
    }
    Check(status == kStatusOk, "Speak returned %ld", static_cast<long>(status));
    ++counts.utterances;
    if (!text.empty() && text[0] == static_cast<char>(kStopByte)) {
      Expect(EventKind::kWriteByteImmediate, kStopByte);
      ++counts.stops;
      return;
    }
    for (char c : text)
      Expect(EventKind::kWriteByte, c == '\n' ? 0 : static_cast<int32_t>(static_cast<int8_t>(c)));
    Expect(EventKind::kWriteByte, 0);
  }

  // One status-returning device operation without arguments, and the call the card must see.
  // False when there was no connection to use.
  bool Control(hv::Slot slot, EventKind kind, int32_t value, const char* name) {
    const int32_t status = call_.CallAs<hv::StatusFn>(slot).value;
    if (!open_) {
      Check(status == kStatusFailed, "%s without a connection returned %ld", name,
            static_cast<long>(status));
      ++counts.unconnected;
      return false;
    }
    Check(status == kStatusOk, "%s returned %ld", name, static_cast<long>(status));
    Expect(kind, value);
    return true;
  }

  void Stop() {
    if (Control(hv::kStop, EventKind::kWriteByteImmediate, kStopByte, "Stop"))
      ++counts.stops;
  }
  void Pause() {
    if (Control(hv::kPause, EventKind::kPauseSpeech, 0, "Pause"))
      ++counts.pauses;
  }
  void Resume() { Control(hv::kResume, EventKind::kResumeSpeech, 0, "Resume"); }

  void PollIndex() {
    const int32_t status = call_.Call<hv::kPollIndex>().value;
    if (!open_) {
      Check(status == kStatusFailed, "PollIndex without a connection returned %ld",
            static_cast<long>(status));
      ++counts.unconnected;
      return;
    }
    Check(status == kStatusOk, "PollIndex returned %ld", static_cast<long>(status));
    Expect(EventKind::kReadByte, 0, true);
    ++counts.polls;
  }

  // Polls until the callback has been handed every marker placed so far on this connection, in
  // order and nothing else, or fails after a bounded number of reads.
  void PollUntilReported(uint32_t firstMarker, size_t textLength) {
    const size_t wanted = nextMarker_ - firstMarker;
    const size_t limit = textLength + kSparePolls;
    for (size_t polls = 0; g_reported.size() < wanted && polls < limit; ++polls)
      PollIndex();
    if (!Check(g_reported.size() == wanted,
               "%u markers placed, the callback was handed %u index numbers",
               static_cast<unsigned>(wanted), static_cast<unsigned>(g_reported.size())))
      return;
    for (size_t i = 0; i < wanted; ++i) {
      const int32_t want = static_cast<int32_t>(firstMarker + i);
      if (!Check(g_reported[i] == want, "index number %ld reported where %ld was placed",
                 static_cast<long>(g_reported[i]), static_cast<long>(want)))
        return;
      if (static_cast<uint32_t>(want) > counts.highestIndex)
        counts.highestIndex = static_cast<uint32_t>(want);
    }
  }

  // A marker command for the next running index number.
  std::string NextMarker() {
    return call_.Call<hv::kIndexCommand>(static_cast<uint16_t>(nextMarker_++)).value;
  }
  std::string Command(hv::Slot slot, uint32_t value) {
    if (slot == hv::kPitchCommand)
      return call_.CallAs<hv::TextOfU16Fn>(slot, static_cast<uint16_t>(value)).value;
    return call_.CallAs<hv::TextOfU32Fn>(slot, value).value;
  }

 private:
  void Expect(EventKind kind, int32_t value = 0, bool anyValue = false) {
    expected_.push_back(Expected{kind, value, anyValue, g_round});
  }
  void CheckCardLoaded(const char* when) {
    const bool loaded = CardLoaded();
    Check(loaded == open_, "%s the card library is %s, the connection %s", when,
          loaded ? "loaded" : "not loaded", open_ ? "open" : "closed");
  }

  winkit::SlotCaller call_;
  bool open_ = false;
  uint32_t loads_ = 0;
  uint32_t nextMarker_ = 0;
  std::vector<Expected> expected_;
};

// Pieces that utterances are made of: plain words, line ends, bytes above 0x7F, a stop byte that is
// not first, control bytes.
const char* const kPieces[] = {
    "hello world", "a\nb", "\r\n", "caf\xE9 \xFF\x80", "x\x18y", "", "\x7F\x01\x02", "end.\n",
};

// Writes the card's control file: whether the card can be used.
bool SetCardUsable(const std::string& controlPath, bool usable) {
  std::FILE* file = std::fopen(controlPath.c_str(), "wb");
  if (file == nullptr) {
    Fail("cannot write %s", controlPath.c_str());
    return false;
  }
  std::fputs(usable ? "vxd_status=1\n" : "vxd_status=0\n", file);
  std::fclose(file);
  return true;
}

class CardSwitch {
 public:
  explicit CardSwitch(std::string path) : path_(std::move(path)) {}
  void Set(bool usable) {
    if (usable != usable_ && SetCardUsable(path_, usable))
      usable_ = usable;
  }
  bool Init() { return SetCardUsable(path_, true); }

 private:
  std::string path_;
  bool usable_ = true;
};

// A random utterance, spoken and its markers polled for.
void Utterance(Session& session, Random& random) {
  // A text that starts with the stop byte is a stop: nothing of it reaches the queue, so it holds
  // no markers (a marker that never comes would make the next ones look like a restart).
  const bool stopText = random.OneIn(24);
  std::string text;
  if (stopText)
    text += static_cast<char>(kStopByte);
  const uint32_t firstMarker = session.nextMarker();
  const uint32_t pieces = random.Below(6);
  for (uint32_t i = 0; i < pieces; ++i) {
    switch (random.Below(5)) {
      case 0:
        if (!stopText)
          text += session.NextMarker();
        break;
      case 1: {
        static const hv::Slot kBuilders[] = {hv::kSpeedCommand, hv::kPitchCommand,
                                             hv::kVolumeCommand};
        text += session.Command(kBuilders[random.Below(3)], random.Below(120));
        break;
      }
      default:
        text += kPieces[random.Below(sizeof kPieces / sizeof kPieces[0])];
        break;
    }
  }
  session.Speak(text);
  g_reported.clear();
  if (stopText)
    return;
  if (random.OneIn(8)) {
    session.Pause();
    session.PollIndex();
    session.Resume();
  }
  session.PollUntilReported(firstMarker, text.size());
  if (random.OneIn(10))
    session.Stop();
}

// The record's events, read by the tree's one record reader; nothing when the file cannot be read.
// Lines that are not record lines are reported with their numbers when `report` is set.
std::optional<std::vector<Event>> ReadRecord(const std::string& path, bool report) {
  std::vector<Event> events;
  const bool read =
      korvu::trace::ReadRecordFile(path, [&events, report](const korvu::trace::RecordLine& line) {
        if (line.event)
          events.push_back(*line.event);
        else if (report)
          Fail("record line %u is not a call record line", static_cast<unsigned>(line.number));
      });
  if (!read)
    return std::nullopt;
  return events;
}

// Loads and unloads in the record: equal in number, alternating, none left open. Returns the
// number of loads.
uint32_t CheckBalance(const std::vector<Event>& events, uint32_t expectedLoads) {
  uint32_t loads = 0, unloads = 0;
  int depth = 0;
  for (size_t i = 0; i < events.size(); ++i) {
    if (events[i].kind == EventKind::kLoad) {
      ++loads;
      if (++depth > 1)
        Fail("record entry %u: a load while the library was loaded", static_cast<unsigned>(i));
    } else if (events[i].kind == EventKind::kUnload) {
      ++unloads;
      if (--depth < 0)
        Fail("record entry %u: an unload without a load", static_cast<unsigned>(i));
    } else if (depth != 1) {
      Fail("record entry %u: a call while the library was not loaded", static_cast<unsigned>(i));
    }
  }
  Check(loads == unloads, "record holds %u loads and %u unloads", static_cast<unsigned>(loads),
        static_cast<unsigned>(unloads));
  Check(loads == expectedLoads, "record holds %u loads, the rounds made %u",
        static_cast<unsigned>(loads), static_cast<unsigned>(expectedLoads));
  return loads;
}

void CheckAgainstModel(const std::vector<Event>& events, const std::vector<Expected>& expected) {
  const size_t n = events.size() < expected.size() ? events.size() : expected.size();
  for (size_t i = 0; i < n; ++i) {
    const Expected& want = expected[i];
    if (events[i].kind != want.kind || (!want.anyValue && events[i].value != want.value)) {
      const uint32_t round = g_round;
      g_round = want.round;
      Fail("record entry %u is \"%s\", expected \"%s\"", static_cast<unsigned>(i),
           korvu::trace::FormatEvent(events[i]).c_str(), Describe(want).c_str());
      g_round = round;
      return;
    }
  }
  Check(events.size() == expected.size(), "record holds %u entries, expected %u",
        static_cast<unsigned>(events.size()), static_cast<unsigned>(expected.size()));
}

// The final utterance: a speed command, a marker, a word, a line feed and a byte above 0x7F, as the
// card must receive them, written out by hand.
constexpr int32_t kFinalBytes[] = {0x01, '7', 'S', 0x01, '1', '2', 'I', 'h', 'i', 0, -23, 0};

void CheckFinalUtterance(const std::vector<Event>& events) {
  size_t last = events.size();
  while (last > 0 && events[last - 1].kind != EventKind::kLoad)
    --last;
  if (!Check(last > 0, "no load in the record"))
    return;
  std::vector<Event> want = {{EventKind::kLoad, 0}, {EventKind::kCheckVxdStatus, 1}};
  for (int32_t byte : kInitialisation)
    want.push_back({EventKind::kWriteByte, byte});
  for (int32_t byte : kFinalBytes)
    want.push_back({EventKind::kWriteByte, byte});
  size_t i = last - 1;
  for (const Event& event : want) {
    if (!Check(i < events.size() && events[i] == event,
               "final utterance: record entry %u is \"%s\", expected \"%s\"",
               static_cast<unsigned>(i),
               i < events.size() ? korvu::trace::FormatEvent(events[i]).c_str() : "(end)",
               korvu::trace::FormatEvent(event).c_str()))
      return;
    ++i;
  }
  bool sawMarker = false;
  for (; i < events.size() && events[i].kind == EventKind::kReadByte; ++i)
    sawMarker = sawMarker || (events[i].value & 0xFF) == 12;
  Check(sawMarker, "final utterance: the card never reported the marker 12");
  Check(i + 1 == events.size() && events[i].kind == EventKind::kUnload,
        "final utterance: the record does not end with the reads and one unload");
}

// One share of the rounds, in this process. Returns the exit code.
int RunShare(const char* driverPath, const std::string& work, uint32_t share) {
  g_share = share;
  g_log.LimitReports(static_cast<int>(kMaxPrintedFailures));
  const std::string name = work + "/share" + std::to_string(share);
  const std::string recordPath = name + ".record";
  const std::string controlPath = name + ".control";
  DeleteFileA(recordPath.c_str());
  CardSwitch card(controlPath);
  if (!card.Init())
    return 1;
  SetEnvironmentVariableA("KORVU_SIM_RECORD", recordPath.c_str());
  SetEnvironmentVariableA("KORVU_SIM_CONTROL", controlPath.c_str());
  SetEnvironmentVariableA("KORVU_SIM_TRACE", nullptr);

  HMODULE module = LoadLibraryA(driverPath);
  if (module == nullptr) {
    std::fprintf(stderr, "cannot load %s (error %lu)\n", driverPath, GetLastError());
    return 1;
  }
  const FARPROC exported = GetProcAddress(module, "GetTTSInterface");
  hv::GetTTSInterfaceFn getInterface = nullptr;
  static_assert(sizeof getInterface == sizeof exported);
  std::memcpy(&getInterface, &exported, sizeof getInterface);
  hv::Object* driver = nullptr;
  if (getInterface == nullptr || getInterface(&driver) != 0 || driver == nullptr) {
    std::fprintf(stderr, "GetTTSInterface did not hand out the driver\n");
    return 1;
  }
  Check(!CardLoaded(), "the card library is loaded before any Open");
  winkit::SlotCaller call(driver, g_log);
  call.Call<hv::kSetIndexCallback>(&OnIndex, kCallbackData);

  Session session(driver);
  Random random(share);
  for (g_round = 0; g_round < kRoundsPerProcess; ++g_round) {
    // A refused Open, and device operations without a connection.
    if (random.OneIn(8)) {
      card.Set(false);
      session.Open(false);
      card.Set(true);
      session.Speak("unheard");
      session.PollIndex();
    }
    session.Open(true);
    const bool longRound = g_round % kLongRoundEvery == kLongRoundEvery - 1;
    const uint32_t utterances = longRound ? kLongRoundUtterances : 1 + random.Below(3);
    for (uint32_t i = 0; i < utterances; ++i)
      Utterance(session, random);
    if (random.OneIn(4)) {  // Open again on the open connection
      session.Open(true);
      Utterance(session, random);
    }
    if (random.OneIn(8)) {  // a refused Open on the open connection ends it
      card.Set(false);
      session.Open(false);
      card.Set(true);
      session.Stop();
    }
    session.Close();
    if (random.OneIn(6))
      session.Close();  // a second Close releases nothing
  }

  // The final utterance.
  session.Open(true);
  std::string text = session.Command(hv::kSpeedCommand, 7);
  text += call.Call<hv::kIndexCommand>(static_cast<uint16_t>(12)).value;
  text += "hi\n\xE9";
  session.Speak(text);
  g_reported.clear();
  for (uint32_t polls = 0; g_reported.empty() && polls < kSparePolls; ++polls)
    session.PollIndex();
  Check(g_reported.size() == 1 && g_reported[0] == 12,
        "final utterance: the callback was not handed the index number 12 alone");
  session.Close();
  Check(!CardLoaded(), "GetModuleHandleA(\"%s\") is not null after the last Close", kCardLibrary);

  const std::optional<std::vector<Event>> record = ReadRecord(recordPath, true);
  if (!record) {
    Fail("no record at %s", recordPath.c_str());
    return 1;
  }
  const std::vector<Event>& events = *record;
  const uint32_t loads = CheckBalance(events, session.loads());
  CheckAgainstModel(events, session.expected());
  CheckFinalUtterance(events);

  // Unloading the driver does the work of Close once more, which finds nothing to release.
  FreeLibrary(module);
  Check(GetModuleHandleA(kDriverModule) == nullptr, "the driver is still loaded after FreeLibrary");
  Check(!CardLoaded(), "the card library is loaded after the driver was unloaded");
  const std::optional<std::vector<Event>> after = ReadRecord(recordPath, false);
  Check(after && *after == *record, "unloading the driver reached the card library");

  const Session::Counts& c = session.counts;
  Check(c.highestIndex >= 100, "no connection got past the marker 99, so no hundreds were rebuilt");
  std::printf(
      "share %u: %u rounds, %u card loads and unloads; %u opens, %u re-opens on an open "
      "connection, %u refused opens, %u closes, %u utterances (%u stops), %u polls, %u pauses, "
      "%u calls without a connection; index numbers up to %u; %u record lines\n",
      static_cast<unsigned>(share), static_cast<unsigned>(kRoundsPerProcess),
      static_cast<unsigned>(loads), static_cast<unsigned>(c.opens),
      static_cast<unsigned>(c.reopens), static_cast<unsigned>(c.refusedOpens),
      static_cast<unsigned>(c.closes), static_cast<unsigned>(c.utterances),
      static_cast<unsigned>(c.stops), static_cast<unsigned>(c.polls),
      static_cast<unsigned>(c.pauses), static_cast<unsigned>(c.unconnected),
      static_cast<unsigned>(c.highestIndex), static_cast<unsigned>(events.size()));
  const std::string tally = "share " + std::to_string(share) + " checks";
  g_log.PrintTally(tally.c_str());
  return g_log.failed() == 0 ? 0 : 1;
}

// Starts one process per share, all at once, and waits for them. Returns the exit code.
int RunShares(const char* driverPath, const std::string& work) {
  char self[MAX_PATH + 1];
  const DWORD length = GetModuleFileNameA(nullptr, self, sizeof self);
  if (length == 0 || length >= sizeof self) {
    std::fprintf(stderr, "cannot name this program\n");
    return 1;
  }
  CreateDirectoryA(work.c_str(), nullptr);
  const ULONGLONG started = GetTickCount64();
  std::vector<PROCESS_INFORMATION> children;
  int result = 0;
  for (uint32_t share = 0; share < kProcesses; ++share) {
    std::string line = std::string("\"") + self + "\" \"" + driverPath + "\" \"" + work + "\" " +
                       std::to_string(share);
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION child = {};
    if (!CreateProcessA(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                        &child)) {
      std::fprintf(stderr, "cannot start share %u (error %lu)\n", static_cast<unsigned>(share),
                   GetLastError());
      result = 1;
      continue;
    }
    children.push_back(child);
  }
  for (size_t i = 0; i < children.size(); ++i) {
    WaitForSingleObject(children[i].hProcess, INFINITE);
    DWORD code = 1;
    GetExitCodeProcess(children[i].hProcess, &code);
    if (code != 0) {
      std::fprintf(stderr, "share %u ended with exit code %lu\n", static_cast<unsigned>(i), code);
      result = 1;
    }
    CloseHandle(children[i].hThread);
    CloseHandle(children[i].hProcess);
  }
  std::printf("%u rounds in %u processes: %s, %llu ms\n",
              static_cast<unsigned>(kProcesses * kRoundsPerProcess),
              static_cast<unsigned>(kProcesses), result == 0 ? "all checks passed" : "FAILED",
              static_cast<unsigned long long>(GetTickCount64() - started));
  return result;
}

std::string g_driverPath;
std::string g_workFolder;

TEST(LoadCycle, EveryShareOfTheRoundsPasses) {
  EXPECT_EQ(RunShares(g_driverPath.c_str(), g_workFolder), 0)
      << "a share failed; its lines above name the failed checks";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4)  // one share, started by the first process
    return RunShare(argv[1], argv[2], static_cast<uint32_t>(std::strtoul(argv[3], nullptr, 10)));
  testing::InitGoogleTest(&argc, argv);
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s <folder>/vazaver.jls <work folder> [GoogleTest options]\n",
                 argv[0]);
    return 2;
  }
  g_driverPath = argv[1];
  g_workFolder = argv[2];
  return RUN_ALL_TESTS();
}
