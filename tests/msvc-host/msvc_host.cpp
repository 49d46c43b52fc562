// The screen reader's own view of the driver, built the way the host is built: with a Microsoft-ABI
// compiler, so the driver object is a C++ class whose virtual functions take the slots that the
// Microsoft object model gives them (one slot for the virtual destructor, __thiscall members).
//
// The program uses no C runtime and no system headers: it declares the few KERNEL32 functions it
// calls, has its own entry point and writes its report with WriteFile. It loads a staged copy of
// the driver by its full path, obtains the object through GetTTSInterface and calls the operations
// as ordinary virtual calls, each with the stack pointer compared before and after, since the
// called operation removes the arguments that the host passed. When the simulated card library
// sits beside the driver it also opens a connection, speaks and reads index markers back.
//
//   msvc_host.exe <path of vazaver.jls> [card|nocard]
//
// The second argument, when given, states whether a card library must be beside the driver; without
// it the program looks. It prints one line per failed check and a final "N passed, M failed"; the
// exit code is 0 only when nothing failed.

// ---------------------------------------------------------------------------------------------
// Fixed-width types (no headers are used).

using int8_t = signed char;
using uint8_t = unsigned char;
using int16_t = short;
using uint16_t = unsigned short;
using int32_t = int;
using uint32_t = unsigned int;
using size_t = decltype(sizeof(0));

static_assert(sizeof(int16_t) == 2 && sizeof(uint16_t) == 2);
static_assert(sizeof(int32_t) == 4 && sizeof(uint32_t) == 4);
static_assert(sizeof(void*) == 4, "the driver is a 32-bit module");

// ---------------------------------------------------------------------------------------------
// KERNEL32, declared here; the import library comes from kernel32.def.

using Handle = void*;

struct ExceptionRecord {
  uint32_t code;
  uint32_t flags;
  ExceptionRecord* next;
  void* address;
};
struct ExceptionPointers {
  ExceptionRecord* record;
  void* context;
};
using TopLevelFilter = long(__stdcall*)(ExceptionPointers* pointers);

extern "C" {
__declspec(dllimport) Handle __stdcall LoadLibraryA(const char* fileName);
__declspec(dllimport) void* __stdcall GetProcAddress(Handle module, const char* name);
__declspec(dllimport) int __stdcall FreeLibrary(Handle module);
__declspec(dllimport) Handle __stdcall GetModuleHandleA(const char* moduleName);
__declspec(dllimport) uint32_t
    __stdcall GetModuleFileNameA(Handle module, char* buffer, uint32_t size);
__declspec(dllimport) Handle __stdcall GetStdHandle(uint32_t which);
__declspec(dllimport) int __stdcall WriteFile(Handle file, const void* data, uint32_t size,
                                              uint32_t* written, void* overlapped);
__declspec(dllimport) Handle
    __stdcall CreateFileA(const char* fileName, uint32_t access, uint32_t share, void* security,
                          uint32_t disposition, uint32_t attributes, Handle templateFile);
__declspec(dllimport) int __stdcall CloseHandle(Handle object);
__declspec(dllimport) __declspec(noreturn) void __stdcall ExitProcess(uint32_t exitCode);
__declspec(dllimport) char* __stdcall GetCommandLineA();
__declspec(dllimport) uint32_t __stdcall GetFileAttributesA(const char* fileName);
__declspec(dllimport) int __stdcall SetDllDirectoryA(const char* directory);
__declspec(dllimport) int __stdcall SetEnvironmentVariableA(const char* name, const char* value);
__declspec(dllimport) TopLevelFilter __stdcall SetUnhandledExceptionFilter(TopLevelFilter filter);

// The compiler may turn copies and clears of objects into calls of these two.
void* memset(void* destination, int value, size_t count);
void* memcpy(void* destination, const void* source, size_t count);
}

void* memset(void* destination, int value, size_t count) {
  auto* d = static_cast<volatile uint8_t*>(destination);
  for (size_t i = 0; i < count; ++i)
    d[i] = static_cast<uint8_t>(value);
  return destination;
}

void* memcpy(void* destination, const void* source, size_t count) {
  auto* d = static_cast<volatile uint8_t*>(destination);
  const auto* s = static_cast<const uint8_t*>(source);
  for (size_t i = 0; i < count; ++i)
    d[i] = s[i];
  return destination;
}

namespace {

constexpr uint32_t kStdOutput = static_cast<uint32_t>(-11);
constexpr uint32_t kGenericWrite = 0x40000000;
constexpr uint32_t kCreateAlways = 2;
constexpr uint32_t kAttributeNormal = 0x80;
constexpr uint32_t kInvalidAttributes = 0xFFFFFFFF;

}  // namespace

// ---------------------------------------------------------------------------------------------
// The driver's interface as the host declares it: the 58 operations in the host's calling order,
// with the virtual destructor at position 54. Nothing here comes from the driver's own sources.
// The destructor is only declared: the object lives in the driver, and the host reaches the
// destructor through the table alone.

namespace host {

using Text = const char*;
using IndexCallback = int32_t(__cdecl*)(int32_t callbackData, int32_t index);

class TTSDriver {
 public:
  virtual uint32_t GetSpeed() = 0;                                                    // 0
  virtual uint32_t GetVolume() = 0;                                                   // 1
  virtual uint16_t GetPitch() = 0;                                                    // 2
  virtual uint16_t GetPunctuation() = 0;                                              // 3
  virtual uint16_t GetUpperCasePitchIncrement() = 0;                                  // 4
  virtual Text GetVoiceName() = 0;                                                    // 5
  virtual Text GetLanguage() = 0;                                                     // 6
  virtual uint32_t GetMaxSpeed() = 0;                                                 // 7
  virtual uint32_t GetMinSpeed() = 0;                                                 // 8
  virtual uint16_t GetMaxPitch() = 0;                                                 // 9
  virtual uint16_t GetMinPitch() = 0;                                                 // 10
  virtual uint32_t GetMaxVolume() = 0;                                                // 11
  virtual uint32_t GetMinVolume() = 0;                                                // 12
  virtual Text IndexCommand(uint16_t index) = 0;                                      // 13
  virtual Text VoiceCommand(Text voiceName) = 0;                                      // 14
  virtual Text SpeedCommand(uint32_t speed) = 0;                                      // 15
  virtual Text PitchCommand(uint16_t pitch) = 0;                                      // 16
  virtual Text VolumeCommand(uint32_t volume) = 0;                                    // 17
  virtual Text BlankCommand(uint32_t ignored) = 0;                                    // 18
  virtual Text BlankText() = 0;                                                       // 19
  virtual uint32_t GetSpeedIncrease() = 0;                                            // 20
  virtual uint16_t GetPitchIncrease() = 0;                                            // 21
  virtual uint32_t GetVolumeIncrease() = 0;                                           // 22
  virtual uint32_t GetMinWordsInClause() = 0;                                         // 23
  virtual uint32_t GetMaxWordsInClause() = 0;                                         // 24
  virtual uint32_t GetMaxIndexDiff() = 0;                                             // 25
  virtual uint16_t GetWordsForceSpeak() = 0;                                          // 26
  virtual uint16_t GetZeroWord() = 0;                                                 // 27
  virtual uint16_t GetWordsAverageLength() = 0;                                       // 28
  virtual int32_t Speak(Text text) = 0;                                               // 29
  virtual int32_t Stop() = 0;                                                         // 30
  virtual int32_t Pause() = 0;                                                        // 31
  virtual int32_t Resume() = 0;                                                       // 32
  virtual int32_t SetIndexCallback(IndexCallback callback, int32_t data) = 0;         // 33
  virtual int32_t PollIndex() = 0;                                                    // 34
  virtual int32_t ListVoices(Text* names, uint32_t ignored, uint16_t* count) = 0;     // 35
  virtual int16_t GetVoicePitch(Text voiceName) = 0;                                  // 36
  virtual int32_t GetVoiceVolume(Text voiceName) = 0;                                 // 37
  virtual int32_t GetVoiceSpeed(Text voiceName) = 0;                                  // 38
  virtual Text GetSynthName() = 0;                                                    // 39
  virtual int32_t Open(uint32_t, uint32_t, uint32_t, uint32_t) = 0;                   // 40
  virtual int32_t Close() = 0;                                                        // 41
  virtual int32_t AlwaysOne() = 0;                                                    // 42
  virtual void IgnoreThree(uint32_t, uint32_t, uint32_t) = 0;                         // 43
  virtual int32_t ListLanguages(Text* names, uint32_t ignored, uint16_t* count) = 0;  // 44
  virtual int32_t FixedCode(uint32_t ignored) = 0;                                    // 45
  virtual void SetOptionA(int32_t value) = 0;                                         // 46
  virtual int32_t QueryOptionA() = 0;                                                 // 47
  virtual void SetOptionB(int32_t value) = 0;                                         // 48
  virtual int32_t QueryOptionB() = 0;                                                 // 49
  virtual int32_t LoadSettings(Text path) = 0;                                        // 50
  virtual int32_t IgnoreOne(uint32_t ignored) = 0;                                    // 51
  virtual int32_t SetRanges() = 0;                                                    // 52
  virtual int32_t LoadInternalVoices() = 0;                                           // 53
  virtual ~TTSDriver();                                                               // 54
  virtual uint16_t GetWordsCapacity() = 0;                                            // 55
  virtual uint32_t GetInterfaceVersion() = 0;                                         // 56
  virtual int32_t RaiseIndex(int32_t value) = 0;                                      // 57
};

}  // namespace host

namespace {

using host::IndexCallback;
using host::Text;
using host::TTSDriver;

using GetTTSInterfaceFn = int32_t(__cdecl*)(TTSDriver** driver);
using GetTTSInterfaceVersionFn = uint32_t(__cdecl*)();

constexpr uint32_t kInterfaceVersion = 0x03000000;
constexpr int32_t kFailed = 122;
constexpr uint32_t kListRoom = 50;  // room the driver may fill in a name array

// ---------------------------------------------------------------------------------------------
// Text helpers, bounded.

uint32_t Length(const char* text) {
  uint32_t n = 0;
  while (text[n] != '\0')
    ++n;
  return n;
}

bool Same(const char* a, const char* b) {
  if (a == nullptr || b == nullptr)
    return a == b;
  uint32_t i = 0;
  for (; a[i] != '\0' && a[i] == b[i]; ++i) {
  }
  return a[i] == b[i];
}

// A text buffer that never overflows; what does not fit is dropped.
template <uint32_t Capacity>
class Buffer {
 public:
  Buffer& Add(const char* text) {
    for (uint32_t i = 0; text[i] != '\0'; ++i)
      AddChar(text[i]);
    return *this;
  }
  Buffer& AddChar(char c) {
    if (length_ + 1 < Capacity) {
      data_[length_++] = c;
      data_[length_] = '\0';
    }
    return *this;
  }
  Buffer& AddNumber(uint32_t value) {
    char digits[10];
    uint32_t n = 0;
    do {
      digits[n++] = static_cast<char>('0' + value % 10);
      value /= 10;
    } while (value != 0);
    while (n > 0)
      AddChar(digits[--n]);
    return *this;
  }
  Buffer& AddSigned(int32_t value) {
    if (value < 0) {
      AddChar('-');
      return AddNumber(0u - static_cast<uint32_t>(value));
    }
    return AddNumber(static_cast<uint32_t>(value));
  }
  Buffer& AddHex(uint32_t value) {
    static constexpr char kHex[] = "0123456789abcdef";
    Add("0x");
    bool started = false;
    for (int shift = 28; shift >= 0; shift -= 4) {
      const uint32_t digit = (value >> shift) & 0xF;
      if (digit != 0 || started || shift == 0) {
        AddChar(kHex[digit]);
        started = true;
      }
    }
    return *this;
  }
  // A text as the report shows it: quoted, control and high bytes as <NN> in hex, a null address
  // named.
  Buffer& AddQuoted(const char* text) {
    if (text == nullptr)
      return Add("(null)");
    static constexpr char kHex[] = "0123456789abcdef";
    AddChar('"');
    for (uint32_t i = 0; text[i] != '\0' && i < 300; ++i) {
      const auto byte = static_cast<uint8_t>(text[i]);
      if (byte < 0x20 || byte >= 0x7F || byte == '"' || byte == '<') {
        Add("<").AddChar(kHex[byte >> 4]).AddChar(kHex[byte & 0xF]).Add(">");
      } else {
        AddChar(static_cast<char>(byte));
      }
    }
    return AddChar('"');
  }
  void Clear() {
    length_ = 0;
    data_[0] = '\0';
  }
  const char* c_str() const { return data_; }
  uint32_t size() const { return length_; }

 private:
  char data_[Capacity] = {};
  uint32_t length_ = 0;
};

using Line = Buffer<1024>;
using Path = Buffer<520>;

void Print(const Line& line) {
  uint32_t written = 0;
  WriteFile(GetStdHandle(kStdOutput), line.c_str(), line.size(), &written, nullptr);
  WriteFile(GetStdHandle(kStdOutput), "\n", 1, &written, nullptr);
}

bool WriteWholeFile(const char* path, const char* text) {
  Handle file =
      CreateFileA(path, kGenericWrite, 0, nullptr, kCreateAlways, kAttributeNormal, nullptr);
  if (reinterpret_cast<size_t>(file) == static_cast<size_t>(-1))  // INVALID_HANDLE_VALUE
    return false;
  uint32_t written = 0;
  const int ok = WriteFile(file, text, Length(text), &written, nullptr);
  CloseHandle(file);
  return ok != 0 && written == Length(text);
}

// ---------------------------------------------------------------------------------------------
// Checks. Every check has a running number; a check from a table also names its row. The step is
// recorded before the driver is called, so that a crash inside the call can still be reported.

struct Tally {
  uint32_t passed;
  uint32_t failed;
  uint32_t number;
  const char* what;
  int32_t row;         // -1: not from a table
  const char* detail;  // what the row is about, or null
  bool hasArgument;
  uint32_t argument;
};
constinit Tally g_tally = {0, 0, 0, "start", -1, nullptr, false, 0};

void At(const char* what, int32_t row = -1) {
  g_tally.number++;
  g_tally.what = what;
  g_tally.row = row;
  g_tally.detail = nullptr;
  g_tally.hasArgument = false;
}

void AtNamed(const char* what, int32_t row, const char* detail) {
  At(what, row);
  g_tally.detail = detail;
}

void AtArgument(const char* what, int32_t row, uint32_t argument) {
  At(what, row);
  g_tally.hasArgument = true;
  g_tally.argument = argument;
}

void StartFailure(Line& line) {
  line.Add("FAIL #").AddNumber(g_tally.number).Add(" ").Add(g_tally.what);
  if (g_tally.row >= 0)
    line.Add(" row ").AddSigned(g_tally.row);
  if (g_tally.detail != nullptr)
    line.Add(" [").Add(g_tally.detail).Add("]");
  if (g_tally.hasArgument)
    line.Add(" (argument ").AddNumber(g_tally.argument).Add(")");
  line.Add(": ");
}

void Failure(const char* message) {
  Line line;
  StartFailure(line);
  line.Add(message);
  Print(line);
  g_tally.failed++;
}

void AddValue(Line& line, uint32_t value) {
  line.AddSigned(static_cast<int32_t>(value)).Add(" (").AddHex(value).Add(")");
}

bool ExpectNumber(uint32_t got, uint32_t want) {
  if (got == want) {
    g_tally.passed++;
    return true;
  }
  Line line;
  StartFailure(line);
  line.Add("got ");
  AddValue(line, got);
  line.Add(", expected ");
  AddValue(line, want);
  Print(line);
  g_tally.failed++;
  return false;
}

bool ExpectText(const char* got, const char* want) {
  if (Same(got, want)) {
    g_tally.passed++;
    return true;
  }
  Line line;
  StartFailure(line);
  line.Add("got ").AddQuoted(got).Add(", expected ").AddQuoted(want);
  Print(line);
  g_tally.failed++;
  return false;
}

bool ExpectTrue(bool condition, const char* message) {
  if (condition) {
    g_tally.passed++;
    return true;
  }
  Failure(message);
  return false;
}

constinit uint32_t g_watchedCalls = 0;  // calls into the driver made with the stack watched

[[noreturn]] void Finish() {
  Line calls;
  calls.AddNumber(g_watchedCalls).Add(" calls into the driver, the stack pointer watched on each");
  Print(calls);
  Line line;
  line.AddNumber(g_tally.passed).Add(" passed, ").AddNumber(g_tally.failed).Add(" failed");
  Print(line);
  ExitProcess(g_tally.failed == 0 ? 0 : 1);
}

// ---------------------------------------------------------------------------------------------
// The stack pointer around every call into the driver. A member call passes its arguments on the
// stack and leaves it to the called operation to remove them, so an operation that takes other
// arguments than the host's declaration says returns with the stack pointer moved. The watch
// notes the stack pointer before the call and compares it after; a move is a failure of the
// current step, and the stack pointer is put back where the compiler expects it, so that the run
// goes on. The marks are kept in module storage, never on the stack that is being watched.

constexpr uint32_t kWatchDepth = 8;
constinit uint32_t g_stackMarks[kWatchDepth] = {};
constinit uint32_t g_watchDepth = 0;

void StackMoved(uint32_t before, uint32_t after) {
  Line line;
  StartFailure(line);
  if (after > before) {
    line.Add("the call removed ").AddNumber(after - before);
    line.Add(" bytes more from the stack than the host passed");
  } else {
    line.Add("the call left ").AddNumber(before - after);
    line.Add(" bytes of the host's arguments on the stack");
  }
  Print(line);
  g_tally.failed++;
}

class StackWatch {
 public:
  [[gnu::always_inline]] StackWatch() {
    if (g_watchDepth < kWatchDepth)
      asm volatile("movl %%esp, %0" : "=m"(g_stackMarks[g_watchDepth])::"memory");
    g_watchDepth++;
  }
  // Reads the stack pointer and puts the mark back into it in one step, before the compiler can
  // place anything on the stack: a moved stack pointer would put it at the wrong address.
  [[gnu::always_inline]] ~StackWatch() {
    g_watchDepth--;
    g_watchedCalls++;
    if (g_watchDepth >= kWatchDepth)
      return;
    uint32_t now;
    asm volatile("movl %%esp, %0\n\tmovl %1, %%esp"
                 : "=&r"(now)
                 : "m"(g_stackMarks[g_watchDepth])
                 : "memory");
    if (now != g_stackMarks[g_watchDepth])
      StackMoved(g_stackMarks[g_watchDepth], now);
  }
  StackWatch(const StackWatch&) = delete;
  StackWatch& operator=(const StackWatch&) = delete;
};

// One call into the driver, an ordinary virtual call, with the stack pointer watched around it.
// The call runs in a function of its own that is not optimised, so that nothing is put on the
// stack between the driver's return and the watch's reading of the stack pointer.
#define WATCH(call)                                           \
  ([&]() __attribute__((optnone, noinline))->decltype(auto) { \
    const StackWatch watch;                                   \
    return call;                                              \
  }())

constinit Handle g_driverModule = nullptr;

// Whether an address lies in the image of a loaded module (its size from the PE header).
bool InModule(Handle module, size_t address) {
  if (module == nullptr)
    return false;
  const auto base = reinterpret_cast<size_t>(module);
  const auto* image = static_cast<const uint8_t*>(module);
  const uint32_t peOffset = *reinterpret_cast<const uint32_t*>(image + 0x3C);
  const uint32_t sizeOfImage = *reinterpret_cast<const uint32_t*>(image + peOffset + 0x50);
  return address >= base && address - base < sizeOfImage;
}

long __stdcall OnCrash(ExceptionPointers* pointers) {
  const auto address = reinterpret_cast<size_t>(pointers->record->address);
  Line line;
  StartFailure(line);
  line.Add("crashed, exception ").AddHex(pointers->record->code).Add(" at ");
  line.AddHex(static_cast<uint32_t>(address));
  if (InModule(GetModuleHandleA(nullptr), address))
    line.Add(" in this program");
  else if (InModule(g_driverModule, address))
    line.Add(" in the driver");
  Print(line);
  g_tally.failed++;
  Finish();
}

// ---------------------------------------------------------------------------------------------
// The host's index callback: records every call and answers with a value derived from its input.

struct Report {
  int32_t data;
  int32_t index;
};
constexpr uint32_t kReportRoom = 64;
constinit Report g_reports[kReportRoom] = {};
constinit uint32_t g_reportCount = 0;

int32_t CallbackAnswer(int32_t index) {
  return static_cast<int32_t>(static_cast<uint32_t>(index) * 3u + 7u);
}

extern "C" int32_t __cdecl OnIndex(int32_t callbackData, int32_t index) {
  if (g_reportCount < kReportRoom)
    g_reports[g_reportCount] = Report{callbackData, index};
  g_reportCount++;
  return CallbackAnswer(index);
}

// Compares the reports since the last reset with the expected index numbers, all with one value.
void ExpectReports(const int32_t* want, uint32_t wantCount, int32_t data) {
  bool same = g_reportCount == wantCount;
  for (uint32_t i = 0; same && i < wantCount; ++i)
    same = g_reports[i].data == data && g_reports[i].index == want[i];
  if (same) {
    g_tally.passed++;
    return;
  }
  Line line;
  StartFailure(line);
  line.Add("callbacks got [");
  for (uint32_t i = 0; i < g_reportCount && i < kReportRoom; ++i) {
    line.Add(i == 0 ? "" : ", ")
        .AddSigned(g_reports[i].data)
        .Add("/")
        .AddSigned(g_reports[i].index);
  }
  line.Add("], expected [");
  for (uint32_t i = 0; i < wantCount; ++i)
    line.Add(i == 0 ? "" : ", ").AddSigned(data).Add("/").AddSigned(want[i]);
  line.Add("] (value/index)");
  Print(line);
  g_tally.failed++;
}

// Calls PollIndex the given number of times; every call must return 0.
void PollTimes(TTSDriver* driver, uint32_t times) {
  At("PollIndex returns 0 on an open connection");
  uint32_t bad = 0;
  int32_t badResult = 0;
  for (uint32_t i = 0; i < times; ++i) {
    const int32_t result = WATCH(driver->PollIndex());
    if (result != 0) {
      ++bad;
      badResult = result;
    }
  }
  if (bad == 0) {
    g_tally.passed++;
    return;
  }
  Line line;
  StartFailure(line);
  line.AddNumber(bad).Add(" of ").AddNumber(times).Add(" calls returned nonzero, the last ");
  AddValue(line, static_cast<uint32_t>(badResult));
  Print(line);
  g_tally.failed++;
}

// ---------------------------------------------------------------------------------------------
// Tables.

// The seventeen settings keys, each with its own value in the file, and the getter that reports
// it. UseInternalVoices has no getter: it is written to the file but cannot be observed.
struct SettingKey {
  const char* section;
  const char* key;
  const char* fileValue;
  uint32_t (*number)(TTSDriver*);
  Text (*text)(TTSDriver*);
  uint32_t loaded;  // reported after LoadSettings with the file
  const char* loadedText;
  uint32_t opened;  // reported after a successful Open
  const char* openedText;
  bool increase;  // SetRanges sets it back to 1
};

constinit const SettingKey kSettings[] = {
    {"DefaultValues", "Volume", "3", [](TTSDriver* d) -> uint32_t { return WATCH(d->GetVolume()); },
     nullptr, 3, nullptr, 6, nullptr, false},
    // Stored as read, outside the speed bounds.
    {"DefaultValues", "Speed", "20", [](TTSDriver* d) -> uint32_t { return WATCH(d->GetSpeed()); },
     nullptr, 20, nullptr, 5, nullptr, false},
    // Stored whole; the getter reports its low 16 bits.
    {"DefaultValues", "Pitch", "70000",
     [](TTSDriver* d) -> uint32_t { return WATCH(d->GetPitch()); }, nullptr, 70000u & 0xFFFFu,
     nullptr, 50, nullptr, false},
    {"DefaultValues", "Punctuation", "2",
     [](TTSDriver* d) -> uint32_t { return WATCH(d->GetPunctuation()); }, nullptr, 2, nullptr, 5,
     nullptr, false},
    {"DefaultValues", "UpperCasePitchIncrement", "33",
     [](TTSDriver* d) -> uint32_t { return WATCH(d->GetUpperCasePitchIncrement()); }, nullptr, 33,
     nullptr, 40, nullptr, false},
    {"DefaultValues", "VoiceName", "Kit", nullptr,
     [](TTSDriver* d) { return WATCH(d->GetVoiceName()); }, 0, "Kit", 0, "Paul", false},
    {"DefaultValues", "Language", "Deutsch", nullptr,
     [](TTSDriver* d) { return WATCH(d->GetLanguage()); }, 0, "Deutsch", 0, "English", false},
    {"General", "VolumeIncrease", "4",
     [](TTSDriver* d) -> uint32_t { return WATCH(d->GetVolumeIncrease()); }, nullptr, 4, nullptr, 1,
     nullptr, true},
    {"General", "PitchIncrease", "11",
     [](TTSDriver* d) -> uint32_t { return WATCH(d->GetPitchIncrease()); }, nullptr, 11, nullptr, 1,
     nullptr, true},
    {"General", "SpeedIncrease", "12",
     [](TTSDriver* d) -> uint32_t { return WATCH(d->GetSpeedIncrease()); }, nullptr, 12, nullptr, 1,
     nullptr, true},
    {"General", "MinWordsInClause", "13",
     [](TTSDriver* d) -> uint32_t { return WATCH(d->GetMinWordsInClause()); }, nullptr, 13, nullptr,
     10, nullptr, false},
    {"General", "MaxWordsInClause", "27",
     [](TTSDriver* d) -> uint32_t { return WATCH(d->GetMaxWordsInClause()); }, nullptr, 27, nullptr,
     20, nullptr, false},
    {"General", "MaxIndexDiff", "15",
     [](TTSDriver* d) -> uint32_t { return WATCH(d->GetMaxIndexDiff()); }, nullptr, 15, nullptr, 10,
     nullptr, false},
    // A 16-bit field keeps the low 16 bits.
    {"General", "WordsCapacity", "65617",
     [](TTSDriver* d) -> uint32_t { return WATCH(d->GetWordsCapacity()); }, nullptr,
     65617u & 0xFFFFu, nullptr, 100, nullptr, false},
    {"General", "WordsForceSpeak", "17",
     [](TTSDriver* d) -> uint32_t { return WATCH(d->GetWordsForceSpeak()); }, nullptr, 17, nullptr,
     50, nullptr, false},
    {"General", "WordsAverageLength", "19",
     [](TTSDriver* d) -> uint32_t { return WATCH(d->GetWordsAverageLength()); }, nullptr, 19,
     nullptr, 20, nullptr, false},
    {"General", "UseInternalVoices", "1", nullptr, nullptr, 0, nullptr, 0, nullptr, false},
};
constexpr uint32_t kSettingCount = sizeof(kSettings) / sizeof(kSettings[0]);
static_assert(kSettingCount == 17);

// The six bounds, 0 until SetRanges sets them.
struct Bound {
  const char* getter;
  uint32_t (*read)(TTSDriver*);
  uint32_t afterSetRanges;
};
constinit const Bound kBounds[] = {
    {"GetMaxSpeed", [](TTSDriver* d) -> uint32_t { return WATCH(d->GetMaxSpeed()); }, 9},
    {"GetMinSpeed", [](TTSDriver* d) -> uint32_t { return WATCH(d->GetMinSpeed()); }, 0},
    {"GetMaxPitch", [](TTSDriver* d) -> uint32_t { return WATCH(d->GetMaxPitch()); }, 99},
    {"GetMinPitch", [](TTSDriver* d) -> uint32_t { return WATCH(d->GetMinPitch()); }, 0},
    {"GetMaxVolume", [](TTSDriver* d) -> uint32_t { return WATCH(d->GetMaxVolume()); }, 9},
    {"GetMinVolume", [](TTSDriver* d) -> uint32_t { return WATCH(d->GetMinVolume()); }, 0},
};

// The three parameter builders; before SetRanges every bound is 0 and so is every value.
enum class Builder { kSpeed, kPitch, kVolume };
struct BuilderRow {
  Builder builder;
  uint32_t argument;
  const char* clamped;  // with the bounds of SetRanges
};
constinit const BuilderRow kBuilderRows[] = {
    {Builder::kSpeed, 7,
     "\x01"
     "7S"},
    {Builder::kSpeed, 12,
     "\x01"
     "9S"},
    {Builder::kSpeed, 0,
     "\x01"
     "0S"},
    {Builder::kSpeed, 9,
     "\x01"
     "9S"},
    {Builder::kSpeed, 0xFFFFFFFF,
     "\x01"
     "9S"},
    {Builder::kPitch, 50,
     "\x01"
     "50P"},
    {Builder::kPitch, 5,
     "\x01"
     "05P"},
    {Builder::kPitch, 0,
     "\x01"
     "00P"},
    {Builder::kPitch, 99,
     "\x01"
     "99P"},
    {Builder::kPitch, 100,
     "\x01"
     "99P"},
    {Builder::kPitch, 65535,
     "\x01"
     "99P"},
    {Builder::kVolume, 6,
     "\x01"
     "6V"},
    {Builder::kVolume, 10,
     "\x01"
     "9V"},
    {Builder::kVolume, 0,
     "\x01"
     "0V"},
    {Builder::kVolume, 0xFFFFFFFF,
     "\x01"
     "9V"},
};

const char* BuilderName(Builder builder) {
  switch (builder) {
    case Builder::kSpeed:
      return "SpeedCommand";
    case Builder::kPitch:
      return "PitchCommand";
    case Builder::kVolume:
      return "VolumeCommand";
  }
  return "?";
}

Text Build(TTSDriver* driver, Builder builder, uint32_t argument) {
  switch (builder) {
    case Builder::kSpeed:
      return WATCH(driver->SpeedCommand(argument));
    case Builder::kPitch:
      return WATCH(driver->PitchCommand(static_cast<uint16_t>(argument)));
    case Builder::kVolume:
      return WATCH(driver->VolumeCommand(argument));
  }
  return nullptr;
}

const char* UnrangedCommand(Builder builder) {
  switch (builder) {
    case Builder::kSpeed:
      return "\x01"
             "0S";
    case Builder::kPitch:
      return "\x01"
             "00P";
    case Builder::kVolume:
      return "\x01"
             "0V";
  }
  return nullptr;
}

struct IndexRow {
  uint16_t index;
  const char* command;
};
constinit const IndexRow kIndexRows[] = {
    {0,
     "\x01"
     "00I"},
    {7,
     "\x01"
     "07I"},
    {12,
     "\x01"
     "12I"},
    {99,
     "\x01"
     "99I"},
    {100,
     "\x01"
     "00I"},
    {123,
     "\x01"
     "23I"},
    {65535,
     "\x01"
     "35I"},
};

// Lookups by name once the eight built-in voices are loaded; a miss gives the empty command and -1.
struct VoiceRow {
  const char* name;
  const char* command;
  int32_t speed;
  int32_t volume;
  int16_t pitch;
};
constinit const VoiceRow kVoiceRows[] = {
    {"pa",
     "\x01"
     "0O",
     5, 6, 50},
    {"Paul",
     "\x01"
     "0O",
     5, 6, 50},
    {"PAUL",
     "\x01"
     "0O",
     5, 6, 50},
    {"Paulx", "", -1, -1, -1},
    {"",
     "\x01"
     "0O",
     5, 6, 50},
    {"vader",
     "\x01"
     "1O",
     5, 6, 48},
    {"jimmy",
     "\x01"
     "2O",
     6, 6, 50},
    {"MIKE",
     "\x01"
     "3O",
     5, 6, 50},
    {"dave",
     "\x01"
     "4O",
     5, 6, 50},
    {"kit",
     "\x01"
     "5O",
     5, 6, 60},
    {"r",
     "\x01"
     "6O",
     5, 6, 50},
    {"ro",
     "\x01"
     "7O",
     5, 6, 50},
    {"ROBERTO", "", -1, -1, -1},
    {"zzz", "", -1, -1, -1},
};
constinit const char* const kBuiltInNames[] = {"Paul", "VADER", "JIMMY", "MIKE",
                                               "DAVE", "Kit",   "RANDY", "ROBERT"};
constexpr uint32_t kBuiltInCount = 8;

// ---------------------------------------------------------------------------------------------
// The checks, grouped by the state of the driver.

struct Setup {
  Path driverPath;
  Path driverDirectory;
  Path settingsPath;
  Path missingSettingsPath;
  Path cardControlPath;
  bool card;
  GetTTSInterfaceVersionFn getVersion;  // the export, for a last call after the destructor
};
constinit Setup g_setup = {};

// What the getters of the settings table report.
enum class Values {
  kFresh,         // nothing set yet: every number 0, every name empty
  kLoaded,        // as read from the settings file
  kLoadedRanged,  // read from the file, then SetRanges: the three increases back to 1
  kOpened,        // the defaults of a successful Open
};

uint32_t WantNumber(const SettingKey& key, Values values) {
  switch (values) {
    case Values::kFresh:
      return 0;
    case Values::kLoaded:
      return key.loaded;
    case Values::kLoadedRanged:
      return key.increase ? 1 : key.loaded;
    case Values::kOpened:
      return key.opened;
  }
  return 0;
}

const char* WantText(const SettingKey& key, Values values) {
  switch (values) {
    case Values::kFresh:
      return "";
    case Values::kLoaded:
    case Values::kLoadedRanged:
      return key.loadedText;
    case Values::kOpened:
      return key.openedText;
  }
  return "";
}

void CheckSettingsTable(TTSDriver* driver, const char* what, Values values) {
  for (uint32_t i = 0; i < kSettingCount; ++i) {
    const SettingKey& key = kSettings[i];
    if (key.number == nullptr && key.text == nullptr)
      continue;
    AtNamed(what, static_cast<int32_t>(i), key.key);
    if (key.number != nullptr)
      ExpectNumber(key.number(driver), WantNumber(key, values));
    else
      ExpectText(key.text(driver), WantText(key, values));
  }
}

void CheckBounds(TTSDriver* driver, const char* what, bool ranged) {
  for (uint32_t i = 0; i < sizeof(kBounds) / sizeof(kBounds[0]); ++i) {
    AtNamed(what, static_cast<int32_t>(i), kBounds[i].getter);
    ExpectNumber(kBounds[i].read(driver), ranged ? kBounds[i].afterSetRanges : 0);
  }
}

// ListVoices or ListLanguages into an array whose unused entries hold a marker address.
uint16_t ListInto(TTSDriver* driver, bool voices, Text (&names)[kListRoom + 2]) {
  static constexpr char kUntouched[] = "untouched";
  for (auto& name : names)
    name = kUntouched;
  uint16_t count = 0xBEEF;
  At(voices ? "ListVoices returns 0" : "ListLanguages returns 0");
  const int32_t result = voices ? WATCH(driver->ListVoices(names, 0xFFFFFFFF, &count))
                                : WATCH(driver->ListLanguages(names, 0xFFFFFFFF, &count));
  ExpectNumber(static_cast<uint32_t>(result), 0);
  At(voices ? "ListVoices leaves the entries past the count alone"
            : "ListLanguages leaves the entries past the count alone");
  bool untouched = true;
  for (uint32_t i = count; i < kListRoom + 2 && count <= kListRoom; ++i)
    untouched = untouched && names[i] == kUntouched;
  ExpectTrue(untouched, "an entry past the count was written");
  return count;
}

void CheckVoiceList(TTSDriver* driver, bool loaded) {
  Text names[kListRoom + 2];
  const uint16_t count = ListInto(driver, true, names);
  At("ListVoices count");
  if (!ExpectNumber(count, loaded ? kBuiltInCount : 0) || !loaded)
    return;
  for (uint32_t i = 0; i < kBuiltInCount; ++i) {
    AtNamed("ListVoices name", static_cast<int32_t>(i), kBuiltInNames[i]);
    ExpectText(names[i], kBuiltInNames[i]);
  }
}

// Nothing fills the language table, so the list is empty in every state.
void CheckLanguageList(TTSDriver* driver, const char* what) {
  Text names[kListRoom + 2];
  const uint16_t count = ListInto(driver, false, names);
  At(what);
  ExpectNumber(count, 0);
}

void CheckVoiceLookups(TTSDriver* driver, bool loaded) {
  for (uint32_t i = 0; i < sizeof(kVoiceRows) / sizeof(kVoiceRows[0]); ++i) {
    const VoiceRow& row = kVoiceRows[i];
    const auto r = static_cast<int32_t>(i);
    AtNamed("VoiceCommand", r, row.name);
    ExpectText(WATCH(driver->VoiceCommand(row.name)), loaded ? row.command : "");
    AtNamed("GetVoiceSpeed", r, row.name);
    ExpectNumber(static_cast<uint32_t>(WATCH(driver->GetVoiceSpeed(row.name))),
                 static_cast<uint32_t>(loaded ? row.speed : -1));
    AtNamed("GetVoiceVolume", r, row.name);
    ExpectNumber(static_cast<uint32_t>(WATCH(driver->GetVoiceVolume(row.name))),
                 static_cast<uint32_t>(loaded ? row.volume : -1));
    AtNamed("GetVoicePitch", r, row.name);
    ExpectNumber(static_cast<uint32_t>(WATCH(driver->GetVoicePitch(row.name))),
                 static_cast<uint32_t>(loaded ? row.pitch : -1));
  }
  At("VoiceCommand returns the builders' buffer");
  Text first = WATCH(driver->VoiceCommand("zzz"));
  Text second = WATCH(driver->SpeedCommand(3));
  ExpectTrue(first == second && first != nullptr, "VoiceCommand and SpeedCommand differ");
}

void CheckBuilders(TTSDriver* driver, bool ranged) {
  for (uint32_t i = 0; i < sizeof(kBuilderRows) / sizeof(kBuilderRows[0]); ++i) {
    const BuilderRow& row = kBuilderRows[i];
    AtArgument(BuilderName(row.builder), static_cast<int32_t>(i), row.argument);
    ExpectText(Build(driver, row.builder, row.argument),
               ranged ? row.clamped : UnrangedCommand(row.builder));
  }
  for (uint32_t i = 0; i < sizeof(kIndexRows) / sizeof(kIndexRows[0]); ++i) {
    AtArgument("IndexCommand", static_cast<int32_t>(i), kIndexRows[i].index);
    ExpectText(WATCH(driver->IndexCommand(kIndexRows[i].index)), kIndexRows[i].command);
  }
  At("SpeedCommand and PitchCommand share one buffer");
  Text speed = WATCH(driver->SpeedCommand(1));
  Text pitch = WATCH(driver->PitchCommand(42));
  if (ExpectTrue(speed == pitch && speed != nullptr, "the two addresses differ")) {
    At("PitchCommand replaces the speed command");
    ExpectText(speed, ranged ? "\x01"
                               "42P"
                             : "\x01"
                               "00P");
  }
}

void CheckConstantsAndOptions(TTSDriver* driver) {
  At("GetZeroWord");
  ExpectNumber(WATCH(driver->GetZeroWord()), 0);
  At("AlwaysOne");
  ExpectNumber(static_cast<uint32_t>(WATCH(driver->AlwaysOne())), 1);
  static constexpr uint32_t anyValues[] = {0, 1, 119, 0xFFFFFFFF};
  for (uint32_t i = 0; i < 4; ++i) {
    AtArgument("FixedCode", static_cast<int32_t>(i), anyValues[i]);
    ExpectNumber(static_cast<uint32_t>(WATCH(driver->FixedCode(anyValues[i]))), 119);
    AtArgument("IgnoreOne", static_cast<int32_t>(i), anyValues[i]);
    ExpectNumber(static_cast<uint32_t>(WATCH(driver->IgnoreOne(anyValues[i]))), 0);
    AtArgument("BlankCommand", static_cast<int32_t>(i), anyValues[i]);
    ExpectText(WATCH(driver->BlankCommand(anyValues[i])), "");
  }
  At("GetInterfaceVersion");
  ExpectNumber(WATCH(driver->GetInterfaceVersion()), kInterfaceVersion);
  At("BlankText");
  Text blank = WATCH(driver->BlankText());
  ExpectText(blank, "");
  At("BlankText gives the same address every time");
  ExpectTrue(WATCH(driver->BlankText()) == blank, "the address changed");

  // Whatever is stored, both queries answer 1.
  struct OptionRow {
    bool optionB;
    int32_t value;
  };
  static constexpr OptionRow options[] = {{false, 0}, {true, 0}, {false, 7}, {true, -1}};
  for (uint32_t i = 0; i < sizeof(options) / sizeof(options[0]); ++i) {
    const OptionRow& row = options[i];
    const auto r = static_cast<int32_t>(i);
    const auto value = static_cast<uint32_t>(row.value);
    AtArgument(row.optionB ? "SetOptionB, then QueryOptionA" : "SetOptionA, then QueryOptionA", r,
               value);
    if (row.optionB)
      WATCH(driver->SetOptionB(row.value));
    else
      WATCH(driver->SetOptionA(row.value));
    ExpectNumber(static_cast<uint32_t>(WATCH(driver->QueryOptionA())), 1);
    AtArgument(row.optionB ? "SetOptionB, then QueryOptionB" : "SetOptionA, then QueryOptionB", r,
               value);
    ExpectNumber(static_cast<uint32_t>(WATCH(driver->QueryOptionB())), 1);
  }

  const uint32_t speed = WATCH(driver->GetSpeed());
  const uint32_t volume = WATCH(driver->GetVolume());
  At("IgnoreThree changes nothing");
  WATCH(driver->IgnoreThree(1, 2, 3));
  ExpectTrue(WATCH(driver->GetSpeed()) == speed && WATCH(driver->GetVolume()) == volume,
             "a getter changed after IgnoreThree");
}

void CheckNameGetters(TTSDriver* driver, const char* voice, const char* language,
                      const char* synth) {
  At("GetVoiceName");
  Text voiceText = WATCH(driver->GetVoiceName());
  ExpectText(voiceText, voice);
  At("GetLanguage");
  Text languageText = WATCH(driver->GetLanguage());
  ExpectText(languageText, language);
  At("GetVoiceName and GetLanguage share one buffer");
  if (ExpectTrue(voiceText == languageText, "the addresses differ")) {
    At("GetLanguage replaces the voice name");
    ExpectText(voiceText, language);
  }
  At("GetSynthName");
  Text synthText = WATCH(driver->GetSynthName());
  ExpectText(synthText, synth);
  At("GetSynthName shares the buffer too");
  ExpectTrue(synthText == voiceText, "the addresses differ");
}

// Without an open connection the device operations call nothing and report the failure status.
void CheckWithoutConnection(TTSDriver* driver) {
  At("Speak without a connection");
  ExpectNumber(static_cast<uint32_t>(WATCH(driver->Speak("abc"))), kFailed);
  At("Stop without a connection");
  ExpectNumber(static_cast<uint32_t>(WATCH(driver->Stop())), kFailed);
  At("Pause without a connection");
  ExpectNumber(static_cast<uint32_t>(WATCH(driver->Pause())), kFailed);
  At("Resume without a connection");
  ExpectNumber(static_cast<uint32_t>(WATCH(driver->Resume())), kFailed);
  g_reportCount = 0;
  At("PollIndex without a connection");
  ExpectNumber(static_cast<uint32_t>(WATCH(driver->PollIndex())), kFailed);
  At("PollIndex without a connection calls no callback");
  ExpectReports(nullptr, 0, 0);
}

// On a table whose slots are shifted by one, RaiseIndex reaches an operation that takes no
// argument: the stack watch reports the argument left behind and puts the stack back.
void CheckCallbacks(TTSDriver* driver) {
  At("SetIndexCallback with no callback first");
  ExpectNumber(static_cast<uint32_t>(WATCH(driver->SetIndexCallback(nullptr, 0))), 0);
  At("RaiseIndex without a callback");
  ExpectNumber(static_cast<uint32_t>(WATCH(driver->RaiseIndex(5))), 0);

  At("SetIndexCallback");
  ExpectNumber(static_cast<uint32_t>(WATCH(driver->SetIndexCallback(OnIndex, 0x1234))), 0);
  static constexpr int32_t raised[] = {5, -7, 0x7FFFFFFF, 0};
  for (uint32_t i = 0; i < 4; ++i) {
    g_reportCount = 0;
    AtArgument("RaiseIndex returns the callback's answer", static_cast<int32_t>(i),
               static_cast<uint32_t>(raised[i]));
    ExpectNumber(static_cast<uint32_t>(WATCH(driver->RaiseIndex(raised[i]))),
                 static_cast<uint32_t>(CallbackAnswer(raised[i])));
    At("RaiseIndex calls back with the value and the number", static_cast<int32_t>(i));
    ExpectReports(&raised[i], 1, 0x1234);
  }

  g_reportCount = 0;
  At("SetIndexCallback with no callback");
  ExpectNumber(static_cast<uint32_t>(WATCH(driver->SetIndexCallback(nullptr, 42))), 0);
  At("RaiseIndex after the callback is gone");
  ExpectNumber(static_cast<uint32_t>(WATCH(driver->RaiseIndex(5))), 0);
  At("no callback once it is gone");
  ExpectReports(nullptr, 0, 0);
}

void WriteSettingsFile() {
  static Buffer<2048> file;
  file.Clear();
  const char* section = "";
  for (uint32_t i = 0; i < kSettingCount; ++i) {
    if (!Same(section, kSettings[i].section)) {
      section = kSettings[i].section;
      file.Add("[").Add(section).Add("]\r\n");
    }
    file.Add(kSettings[i].key).Add("=").Add(kSettings[i].fileValue).Add("\r\n");
  }
  At("writing the settings file");
  ExpectTrue(WriteWholeFile(g_setup.settingsPath.c_str(), file.c_str()),
             "could not write the settings file");
}

// LoadSettings with the file; SetRanges afterwards puts the three increases back to 1.
void CheckLoadSettings(TTSDriver* driver, bool ranged) {
  At("LoadSettings with the file");
  ExpectNumber(static_cast<uint32_t>(WATCH(driver->LoadSettings(g_setup.settingsPath.c_str()))), 0);
  CheckSettingsTable(driver, "after LoadSettings", Values::kLoaded);
  At("SpeedCommand with the loaded speed");
  const uint32_t loadedSpeed = WATCH(driver->GetSpeed());
  ExpectText(WATCH(driver->SpeedCommand(loadedSpeed)), ranged ? "\x01"
                                                                "9S"
                                                              : "\x01"
                                                                "0S");

  At("LoadSettings with a path that names no file");
  ExpectNumber(
      static_cast<uint32_t>(WATCH(driver->LoadSettings(g_setup.missingSettingsPath.c_str()))), 0);
  CheckSettingsTable(driver, "after LoadSettings without a file", Values::kLoaded);

  At("SetRanges after LoadSettings");
  ExpectNumber(static_cast<uint32_t>(WATCH(driver->SetRanges())), 0);
  CheckSettingsTable(driver, "after LoadSettings and SetRanges", Values::kLoadedRanged);
}

// Fresh driver: nothing set yet, no connection.
void CheckFreshDriver(TTSDriver* driver) {
  CheckSettingsTable(driver, "fresh getter", Values::kFresh);
  CheckBounds(driver, "fresh bound", false);
  CheckNameGetters(driver, "", "", "");
  CheckConstantsAndOptions(driver);
  CheckBuilders(driver, false);
  CheckVoiceLookups(driver, false);
  CheckVoiceList(driver, false);
  CheckLanguageList(driver, "ListLanguages count before Open");
  At("Close without a connection");
  ExpectNumber(static_cast<uint32_t>(WATCH(driver->Close())), 0);
  CheckWithoutConnection(driver);
}

void CheckRanged(TTSDriver* driver) {
  for (int32_t round = 0; round < 2; ++round) {
    At("SetRanges", round);
    ExpectNumber(static_cast<uint32_t>(WATCH(driver->SetRanges())), 0);
    CheckBounds(driver, "bound after SetRanges", true);
  }
  CheckBuilders(driver, true);
}

// --- with the simulated card ----------------------------------------------------------------

constexpr char kCardLibrary[] = "korvudll.dll";

bool CardLoaded() {
  return GetModuleHandleA(kCardLibrary) != nullptr;
}

bool OpenCard(TTSDriver* driver, const char* what) {
  At(what);
  if (!ExpectNumber(static_cast<uint32_t>(WATCH(driver->Open(1, 2, 3, 4))), 0))
    return false;
  At("the card library is loaded while the connection is open");
  return ExpectTrue(CardLoaded(), "korvudll.dll is not loaded");
}

void CloseCard(TTSDriver* driver) {
  At("Close");
  ExpectNumber(static_cast<uint32_t>(WATCH(driver->Close())), 0);
  At("Close releases the card library");
  ExpectTrue(!CardLoaded(), "korvudll.dll is still loaded");
}

// The host holds a load of the card library of its own, so that a release too many shows: the
// library then leaves the process while the host still holds it.
bool HoldCard(Handle& hold) {
  At("the host loads the card library itself");
  hold = LoadLibraryA(kCardLibrary);
  return ExpectTrue(hold != nullptr, "LoadLibraryA of korvudll.dll failed");
}

void DropCard(Handle hold) {
  At("the host releases its own load of the card library");
  ExpectTrue(FreeLibrary(hold) != 0 && !CardLoaded(), "korvudll.dll is still loaded");
}

// Open takes one load of the card library and Close gives it back once, however often it runs.
void CheckReleasedOnce(TTSDriver* driver) {
  Handle hold = nullptr;
  if (!HoldCard(hold))
    return;
  At("Open beside the host's own load");
  ExpectNumber(static_cast<uint32_t>(WATCH(driver->Open(0, 0, 0, 0))), 0);
  for (int32_t round = 0; round < 2; ++round) {
    At("Close beside the host's own load", round);
    ExpectNumber(static_cast<uint32_t>(WATCH(driver->Close())), 0);
    At("Close releases the card library no more than once", round);
    ExpectTrue(CardLoaded(), "korvudll.dll was released one time too many");
  }
  DropCard(hold);
}

void CheckOpenDefaults(TTSDriver* driver) {
  CheckSettingsTable(driver, "after Open", Values::kOpened);
  CheckBounds(driver, "bound after Open", true);
  CheckNameGetters(driver, "Paul", "English", "Korvu");
  CheckVoiceList(driver, true);
  CheckLanguageList(driver, "ListLanguages count after Open");
  CheckVoiceLookups(driver, true);
}

// Copies a command into the host's own text at once, since the next builder call replaces it.
template <uint32_t Capacity>
void AddIndex(Buffer<Capacity>& text, TTSDriver* driver, uint16_t index) {
  text.Add(WATCH(driver->IndexCommand(index)));
}

void CheckSpeech(TTSDriver* driver) {
  At("SetIndexCallback before speaking");
  ExpectNumber(static_cast<uint32_t>(WATCH(driver->SetIndexCallback(OnIndex, 77))), 0);

  g_reportCount = 0;
  PollTimes(driver, 3);
  At("nothing reported before anything is spoken");
  ExpectReports(nullptr, 0, 77);

  Buffer<256> text;
  AddIndex(text, driver, 5);
  text.Add("abcd");
  AddIndex(text, driver, 6);
  text.Add("ef");
  At("Speak with two markers");
  ExpectNumber(static_cast<uint32_t>(WATCH(driver->Speak(text.c_str()))), 0);
  PollTimes(driver, 20);
  static constexpr int32_t first[] = {5, 6};
  At("markers 5 and 6 reported");
  ExpectReports(first, 2, 77);

  // Past 99 the running number goes on into the hundreds.
  g_reportCount = 0;
  text.Clear();
  AddIndex(text, driver, 98);
  text.Add("ab");
  AddIndex(text, driver, 99);
  text.Add("cd");
  AddIndex(text, driver, 100);
  text.Add("ef");
  AddIndex(text, driver, 101);
  At("Speak with markers across a hundred");
  ExpectNumber(static_cast<uint32_t>(WATCH(driver->Speak(text.c_str()))), 0);
  PollTimes(driver, 20);
  static constexpr int32_t second[] = {98, 99, 100, 101};
  At("markers 98, 99, 100, 101 reported");
  ExpectReports(second, 4, 77);

  // Paused speech reaches no marker until it is resumed.
  g_reportCount = 0;
  At("Pause");
  ExpectNumber(static_cast<uint32_t>(WATCH(driver->Pause())), 0);
  text.Clear();
  text.Add("abc");
  AddIndex(text, driver, 7);
  At("Speak while paused");
  ExpectNumber(static_cast<uint32_t>(WATCH(driver->Speak(text.c_str()))), 0);
  PollTimes(driver, 6);
  At("no marker while paused");
  ExpectReports(nullptr, 0, 77);
  At("Resume");
  ExpectNumber(static_cast<uint32_t>(WATCH(driver->Resume())), 0);
  PollTimes(driver, 20);
  static constexpr int32_t third[] = {107};  // marker 7 after 101 stays in the first hundred above
  At("marker 7 reported after Resume");
  ExpectReports(third, 1, 77);

  // A stop drops what is not yet spoken, its markers with it.
  g_reportCount = 0;
  text.Clear();
  text.Add("abcdefghijklmnopqrstuvwxyz");
  AddIndex(text, driver, 9);
  At("Speak before a stop");
  ExpectNumber(static_cast<uint32_t>(WATCH(driver->Speak(text.c_str()))), 0);
  At("Stop");
  ExpectNumber(static_cast<uint32_t>(WATCH(driver->Stop())), 0);
  PollTimes(driver, 20);
  At("no marker after Stop");
  ExpectReports(nullptr, 0, 77);

  g_reportCount = 0;
  text.Clear();
  text.Add(
      "\x18"
      "abc");
  AddIndex(text, driver, 11);
  At("Speak with a text that begins with Ctrl-X");
  ExpectNumber(static_cast<uint32_t>(WATCH(driver->Speak(text.c_str()))), 0);
  PollTimes(driver, 20);
  At("a text that begins with Ctrl-X is only a stop");
  ExpectReports(nullptr, 0, 77);
}

// The card replays a fixed list of reads; the index numbers count afresh after Open.
void CheckScriptedReads(TTSDriver* driver) {
  At("writing the card's read script");
  ExpectTrue(
      WriteWholeFile(g_setup.cardControlPath.c_str(), "read_script=5,99,0,1,200,261,3,3\r\n"),
      "could not write the card's control file");
  if (!OpenCard(driver, "Open with a read script"))
    return;
  g_reportCount = 0;
  PollTimes(driver, 12);
  // 200 is no marker; 261 is marker 5 (low 8 bits); 3 after 5 starts the hundreds afresh.
  static constexpr int32_t want[] = {5, 99, 100, 101, 105, 3, 3};
  At("scripted reads rebuilt into index numbers");
  ExpectReports(want, 7, 77);
  CloseCard(driver);
}

void CheckWithCard(TTSDriver* driver) {
  At("the card library is not loaded before Open");
  ExpectTrue(!CardLoaded(), "korvudll.dll is already loaded");
  if (!OpenCard(driver, "Open with the card"))
    return;
  CheckOpenDefaults(driver);
  CheckLoadSettings(driver, true);
  CloseCard(driver);
  CheckSettingsTable(driver, "after Close the values stay", Values::kLoadedRanged);
  CheckBounds(driver, "after Close the bounds stay", true);
  CheckNameGetters(driver, "Kit", "Deutsch", "Korvu");
  CheckVoiceList(driver, true);

  if (!OpenCard(driver, "Open again after LoadSettings"))
    return;
  CheckSettingsTable(driver, "after Open again", Values::kOpened);
  CheckSpeech(driver);
  CloseCard(driver);
  CheckReleasedOnce(driver);

  CheckScriptedReads(driver);

  CheckWithoutConnection(driver);
  CheckVoiceList(driver, true);
  CheckLanguageList(driver, "ListLanguages count after Close");
  CheckVoiceLookups(driver, true);
  CheckNameGetters(driver, "Paul", "English", "Korvu");
}

void CheckWithoutCard(TTSDriver* driver) {
  At("Open without a card");
  ExpectNumber(static_cast<uint32_t>(WATCH(driver->Open(0, 0, 0, 0))), kFailed);
  CheckSettingsTable(driver, "a failed Open changes no field", Values::kLoadedRanged);
  CheckBounds(driver, "a failed Open changes no bound", true);
  CheckNameGetters(driver, "Kit", "Deutsch", "");
  CheckVoiceList(driver, false);
  CheckLanguageList(driver, "ListLanguages count after a failed Open");
  CheckWithoutConnection(driver);
  At("Close after a failed Open");
  ExpectNumber(static_cast<uint32_t>(WATCH(driver->Close())), 0);
}

// Position 54 is the host's one-slot destructor: called with a flags word, it does the work of
// Close and leaves the static object in place, every value as it was. Called once, at the end.
void CheckDestructor(TTSDriver* driver) {
  if (g_setup.card && !OpenCard(driver, "Open before the destructor"))
    return;
  At("the destructor at position 54");
  WATCH(driver->~TTSDriver());
  if (g_setup.card) {
    At("the destructor releases the card library");
    ExpectTrue(!CardLoaded(), "korvudll.dll is still loaded after the destructor");
  }
  // Nothing frees the object: it keeps answering with the values it had.
  const Values values = g_setup.card ? Values::kOpened : Values::kLoadedRanged;
  CheckSettingsTable(driver, "after the destructor", values);
  CheckBounds(driver, "bound after the destructor", true);
  if (g_setup.card)
    CheckNameGetters(driver, "Paul", "English", "Korvu");
  else
    CheckNameGetters(driver, "Kit", "Deutsch", "");
  CheckVoiceList(driver, g_setup.card);
  At("GetInterfaceVersion after the destructor");
  ExpectNumber(WATCH(driver->GetInterfaceVersion()), kInterfaceVersion);
  CheckWithoutConnection(driver);
}

// --- start-up --------------------------------------------------------------------------------

// Splits the command line: the program's name, then up to two arguments.
uint32_t Arguments(Path* out, uint32_t room) {
  const char* p = GetCommandLineA();
  uint32_t count = 0;
  bool first = true;
  while (*p != '\0') {
    while (*p == ' ' || *p == '\t')
      ++p;
    if (*p == '\0')
      break;
    Path word;
    bool quoted = false;
    for (; *p != '\0' && (quoted || (*p != ' ' && *p != '\t')); ++p) {
      if (*p == '"')
        quoted = !quoted;
      else
        word.AddChar(*p);
    }
    if (first) {
      first = false;
    } else if (count < room) {
      out[count++] = word;
    }
  }
  return count;
}

// A Unix path, as the build passes it, becomes the same path on Wine's drive Z:.
Path WindowsPath(const char* path) {
  Path result;
  if (path[0] == '/')
    result.Add("Z:");
  for (uint32_t i = 0; path[i] != '\0'; ++i)
    result.AddChar(path[i] == '/' ? '\\' : path[i]);
  return result;
}

Path DirectoryOf(const char* path) {
  uint32_t cut = 0;
  for (uint32_t i = 0; path[i] != '\0'; ++i) {
    if (path[i] == '\\')
      cut = i;
  }
  Path result;
  for (uint32_t i = 0; i < cut; ++i)
    result.AddChar(path[i]);
  return result;
}

void Usage() {
  Line line;
  line.Add("usage: msvc_host.exe <path of vazaver.jls> [card|nocard]");
  Print(line);
  ExitProcess(2);
}

void Prepare() {
  Path arguments[2];
  const uint32_t count = Arguments(arguments, 2);
  if (count < 1)
    Usage();
  g_setup.driverPath = WindowsPath(arguments[0].c_str());
  g_setup.driverDirectory = DirectoryOf(g_setup.driverPath.c_str());

  Path cardPath = g_setup.driverDirectory;
  cardPath.Add("\\").Add(kCardLibrary);
  g_setup.card = GetFileAttributesA(cardPath.c_str()) != kInvalidAttributes;
  if (count == 2) {
    const bool wantCard = Same(arguments[1].c_str(), "card");
    if (!wantCard && !Same(arguments[1].c_str(), "nocard"))
      Usage();
    At("card library beside the driver as the command line says");
    ExpectTrue(wantCard == g_setup.card,
               g_setup.card ? "a card library is there" : "no card library is there");
  }

  // Files of this run go beside the program, named after the mode so that runs do not meet.
  char self[260] = {};
  GetModuleFileNameA(nullptr, self, sizeof(self) - 1);
  const Path here = DirectoryOf(self);
  const char* mode = g_setup.card ? "card" : "nocard";
  g_setup.settingsPath = here;
  g_setup.settingsPath.Add("\\msvc_host_").Add(mode).Add(".ini");
  g_setup.missingSettingsPath = here;
  g_setup.missingSettingsPath.Add("\\msvc_host_no_such_file.ini");
  g_setup.cardControlPath = here;
  g_setup.cardControlPath.Add("\\msvc_host_").Add(mode).Add("_card.txt");

  // The driver loads the card library by its bare name; the host makes the driver's folder part of
  // the search, as an installation beside the driver needs. The simulated card reads its switches
  // from the file named in its environment, set before any runtime is loaded.
  SetDllDirectoryA(g_setup.driverDirectory.c_str());
  if (g_setup.card) {
    WriteWholeFile(g_setup.cardControlPath.c_str(), "# the card's defaults\r\n");
    SetEnvironmentVariableA("KORVU_SIM_CONTROL", g_setup.cardControlPath.c_str());
  }

  Line line;
  line.Add("driver ").Add(g_setup.driverPath.c_str()).Add(g_setup.card ? ", with" : ", without");
  line.Add(" a card library");
  Print(line);
}

TTSDriver* LoadDriver(Handle& module) {
  At("LoadLibraryA of the staged driver");
  module = LoadLibraryA(g_setup.driverPath.c_str());
  g_driverModule = module;
  if (!ExpectTrue(module != nullptr, "the driver did not load"))
    return nullptr;
  At("the module is known by its file name");
  ExpectTrue(GetModuleHandleA("vazaver.jls") == module, "GetModuleHandleA differs");

  At("GetTTSInterface is exported");
  auto* getInterface =
      reinterpret_cast<GetTTSInterfaceFn>(GetProcAddress(module, "GetTTSInterface"));
  auto* getVersion =
      reinterpret_cast<GetTTSInterfaceVersionFn>(GetProcAddress(module, "GetTTSInterfaceVersion"));
  if (!ExpectTrue(getInterface != nullptr, "no export GetTTSInterface"))
    return nullptr;
  At("GetTTSInterfaceVersion is exported");
  if (!ExpectTrue(getVersion != nullptr, "no export GetTTSInterfaceVersion"))
    return nullptr;
  At("GetTTSInterface is ordinal 1");
  ExpectTrue(reinterpret_cast<void*>(getInterface) ==
                 GetProcAddress(module, reinterpret_cast<const char*>(1)),
             "ordinal 1 is another function");
  At("GetTTSInterfaceVersion is ordinal 2");
  ExpectTrue(reinterpret_cast<void*>(getVersion) ==
                 GetProcAddress(module, reinterpret_cast<const char*>(2)),
             "ordinal 2 is another function");

  At("GetTTSInterfaceVersion");
  ExpectNumber(getVersion(), kInterfaceVersion);
  g_setup.getVersion = getVersion;
  TTSDriver* driver = nullptr;
  TTSDriver* again = nullptr;
  At("GetTTSInterface returns 0");
  ExpectNumber(static_cast<uint32_t>(getInterface(&driver)), 0);
  At("GetTTSInterface hands out an object");
  if (!ExpectTrue(driver != nullptr, "null object"))
    return nullptr;
  At("GetTTSInterface hands out the same object twice");
  getInterface(&again);
  ExpectTrue(again == driver, "two different objects");
  return driver;
}

}  // namespace

extern "C" void HostMain() {
  SetUnhandledExceptionFilter(OnCrash);
  Prepare();
  Handle module = nullptr;
  TTSDriver* driver = LoadDriver(module);
  if (driver == nullptr)
    Finish();

  CheckFreshDriver(driver);
  CheckRanged(driver);
  WriteSettingsFile();
  CheckLoadSettings(driver, true);
  if (g_setup.card)
    CheckWithCard(driver);
  else
    CheckWithoutCard(driver);
  CheckCallbacks(driver);
  At("GetInterfaceVersion at the end");
  ExpectNumber(WATCH(driver->GetInterfaceVersion()), kInterfaceVersion);
  CheckDestructor(driver);
  At("GetTTSInterfaceVersion after the destructor");
  ExpectNumber(g_setup.getVersion(), kInterfaceVersion);

  // Unloading runs the driver's destruction once more; after the destructor it releases nothing.
  Handle hold = nullptr;
  const bool holding = g_setup.card && HoldCard(hold);
  At("FreeLibrary of the driver");
  g_driverModule = nullptr;
  ExpectTrue(FreeLibrary(module) != 0, "FreeLibrary failed");
  At("the driver is unloaded");
  ExpectTrue(GetModuleHandleA("vazaver.jls") == nullptr, "the driver is still loaded");
  if (holding) {
    At("unloading the driver releases the card library no more");
    ExpectTrue(CardLoaded(), "korvudll.dll was released one time too many");
    DropCard(hold);
  }
  Finish();
}
