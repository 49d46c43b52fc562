// The simulated card library called from two threads at once, as a host may: one thread speaks
// (KORVU_WriteByte, a Speak's bytes) while another polls (KORVU_ReadByte, PollIndex), with stops
// and status checks mixed in. The card must hold up: no crash, no sanitizer report, and afterwards
// a record with exactly one line per call, each a record line, between one load and one unload.
// Then a host attached whose callback calls the card back: the inner call is refused.
//
//   korvu_sim_threads_test <folder>/korvudll.so|dll <work folder>
//
// Natively it runs in the sanitizer builds (AddressSanitizer in build/native, ThreadSanitizer in
// build/native-tsan), under Wine with CreateThread. Exit code 0 only when every check held.
#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>

#include <thread>
#endif

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "korvu_sim/attach.h"

namespace {

#ifdef _WIN32
#define CARD_CALL __cdecl
#else
#define CARD_CALL
#endif
using ByteFn = std::int32_t(CARD_CALL*)(std::int32_t);
using NoArgFn = std::int32_t(CARD_CALL*)();

// Pieces spoken by the speaking thread, each with a marker; long enough together that the card's
// queue spills into its temporary file and comes back from it while the other thread reads.
constexpr int kPieces = 3000;
constexpr char kPiece[] =
    "Speech from one thread, read by another. \x01"
    "17I";
// Reads by the polling thread; a status check every kStatusEvery of them.
constexpr int kReads = 40000;
constexpr int kStatusEvery = 1000;
// A stop every kStopEvery pieces.
constexpr int kStopEvery = 500;

int g_failures = 0;

void Check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "FAIL: %s\n", what);
    ++g_failures;
  }
}

class Library {
 public:
  explicit Library(const char* path) {
#ifdef _WIN32
    handle_ = LoadLibraryA(path);
#else
    handle_ = dlopen(path, RTLD_NOW | RTLD_LOCAL);
#endif
    if (handle_ == nullptr) {
      std::fprintf(stderr, "FAIL: cannot load %s\n", path);
      ++g_failures;
    }
  }
  Library(const Library&) = delete;
  Library& operator=(const Library&) = delete;
  ~Library() {
    Unload();
  }

  bool loaded() const {
    return handle_ != nullptr;
  }
  void Unload() {
    if (handle_ != nullptr) {
#ifdef _WIN32
      FreeLibrary(static_cast<HMODULE>(handle_));
#else
      dlclose(handle_);
#endif
      handle_ = nullptr;
    }
  }

  template <typename Fn>
  Fn Get(const char* name) const {
#ifdef _WIN32
    const FARPROC address = GetProcAddress(static_cast<HMODULE>(handle_), name);
#else
    void* address = dlsym(handle_, name);
#endif
    Fn fn = nullptr;
    static_assert(sizeof fn == sizeof address);
    std::memcpy(&fn, &address, sizeof fn);
    if (fn == nullptr) {
      std::fprintf(stderr, "FAIL: no %s\n", name);
      ++g_failures;
    }
    return fn;
  }

 private:
  void* handle_ = nullptr;
};

// Runs `body` on a thread of its own while `other` runs on this one; returns when both are done.
template <typename A, typename B>
void Together(A body, B other) {
#ifdef _WIN32
  struct Start {
    static DWORD WINAPI Run(LPVOID parameter) {
      (*static_cast<A*>(parameter))();
      return 0;
    }
  };
  HANDLE thread = CreateThread(nullptr, 0, &Start::Run, &body, 0, nullptr);
  if (thread == nullptr) {
    Check(false, "CreateThread failed");
    return;
  }
  other();
  WaitForSingleObject(thread, INFINITE);
  CloseHandle(thread);
#else
  std::thread thread(body);
  other();
  thread.join();
#endif
}

void SetEnv(const char* name, const std::string& value) {
#ifdef _WIN32
  SetEnvironmentVariableA(name, value.empty() ? nullptr : value.c_str());
#else
  if (value.empty()) {
    unsetenv(name);
  } else {
    setenv(name, value.c_str(), 1);
  }
#endif
}

std::vector<std::string> ReadLines(const std::string& path) {
  std::vector<std::string> lines;
  std::ifstream in(path, std::ios::binary);
  for (std::string line; std::getline(in, line);) {
    lines.push_back(line);
  }
  return lines;
}

bool StartsWith(const std::string& line, const char* prefix) {
  return line.rfind(prefix, 0) == 0;
}

// Two threads at once; then the record, line by line.
void TwoThreads(const char* path, const std::string& record) {
  std::remove(record.c_str());
  SetEnv("KORVU_SIM_RECORD", record);
  std::atomic<std::uint64_t> writes{0}, immediates{0}, reads{0}, statuses{0};
  std::atomic<int> markers{0};
  {
    Library card(path);
    if (!card.loaded()) {
      return;
    }
    const auto write = card.Get<ByteFn>("KORVU_WriteByte");
    const auto immediate = card.Get<ByteFn>("KORVU_WriteByteImmediate");
    const auto read = card.Get<NoArgFn>("KORVU_ReadByte");
    const auto status = card.Get<NoArgFn>("KORVU_CheckVxdStatus");
    if (write == nullptr || immediate == nullptr || read == nullptr || status == nullptr) {
      return;
    }
    const auto speak = [&] {
      for (int piece = 1; piece <= kPieces; ++piece) {
        for (const char c : kPiece) {  // the last one is the closing 0
          write(static_cast<std::int32_t>(static_cast<signed char>(c)));
          ++writes;
        }
        if (piece % kStopEvery == 0) {
          immediate(0x18);
          ++immediates;
        }
      }
    };
    const auto poll = [&] {
      for (int i = 1; i <= kReads; ++i) {
        const std::int32_t report = read();
        ++reads;
        if (report == 17) {
          ++markers;
        } else if (report != 255) {
          Check(false, "a read reported a marker that was never sent");
        }
        if (i % kStatusEvery == 0) {
          Check(status() == 1, "the card's status changed under two threads");
          ++statuses;
        }
      }
    };
    Together(speak, poll);
  }
  const std::vector<std::string> lines = ReadLines(record);
  const std::uint64_t calls = writes + immediates + reads + statuses;
  std::printf(
      "%llu writes and %llu stops on one thread, %llu reads and %llu status checks on "
      "another; %d markers read back; %zu record lines\n",
      static_cast<unsigned long long>(writes.load()),
      static_cast<unsigned long long>(immediates.load()),
      static_cast<unsigned long long>(reads.load()),
      static_cast<unsigned long long>(statuses.load()), markers.load(), lines.size());
  Check(lines.size() == calls + 2, "the record holds a line per call and the load and unload");
  Check(markers > 0, "no marker came back while the other thread spoke");
  if (lines.size() < 2) {
    return;
  }
  Check(lines.front() == "load" && lines.back() == "unload",
        "the record is not one load and one unload around the calls");
  std::uint64_t seen_writes = 0, seen_reads = 0, seen_other = 0, bad = 0;
  for (std::size_t i = 1; i + 1 < lines.size(); ++i) {
    const std::string& line = lines[i];
    if (StartsWith(line, "WriteByte ")) {
      ++seen_writes;
    } else if (StartsWith(line, "ReadByte ")) {
      ++seen_reads;
    } else if (line == "WriteByteImmediate 24" || line == "CheckVxdStatus 1") {
      ++seen_other;
    } else {
      ++bad;
    }
  }
  Check(bad == 0, "the record holds lines that are no whole record line");
  Check(seen_writes == writes && seen_reads == reads && seen_other == immediates + statuses,
        "the record's calls are not the calls made");
}

// A host whose event callback calls the card back: the inner call must be refused.
struct Reentering {
  NoArgFn read = nullptr;
  KorvuSimAttachFn attach = nullptr;
  int events = 0;
  int inner_reads = 0;
  int inner_attaches = 0;
};

void CallbackCallsBack(const char* path, const std::string& record) {
  std::remove(record.c_str());
  SetEnv("KORVU_SIM_RECORD", record);
  Reentering host;
  {
    Library card(path);
    if (!card.loaded()) {
      return;
    }
    const auto write = card.Get<ByteFn>("KORVU_WriteByte");
    host.read = card.Get<NoArgFn>("KORVU_ReadByte");
    host.attach = card.Get<KorvuSimAttachFn>(KORVU_SIM_ATTACH_EXPORT);
    if (write == nullptr || host.read == nullptr || host.attach == nullptr) {
      return;
    }
    KorvuSimHost callbacks{};
    callbacks.version = KORVU_SIM_HOST_VERSION;
    callbacks.context = &host;
    callbacks.event = [](void* context, const char*, std::uint32_t) {
      auto* self = static_cast<Reentering*>(context);
      ++self->events;
      if (self->read() == 255) {
        ++self->inner_reads;
      }
      if (self->attach(nullptr) == KORVU_SIM_ATTACH_BUSY) {
        ++self->inner_attaches;
      }
    };
    Check(host.attach(&callbacks) == KORVU_SIM_ATTACHED, "the host could not attach");
    write('a');
    write(0);
  }
  // load (handed over at the attach), the two writes, the unload.
  Check(host.events == 4, "the host was not handed the load's four events");
  Check(host.inner_reads == host.events, "a read from inside a callback was not refused");
  Check(host.inner_attaches == host.events, "an attach from inside a callback was not refused");
  const std::vector<std::string> expected = {"load", "WriteByte 97", "WriteByte 0", "unload"};
  Check(ReadLines(record) == expected, "calls from inside a callback reached the record");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: korvu_sim_threads_test <folder>/korvudll.so|dll <work folder>\n");
    return 2;
  }
  const std::string work = argv[2];
  std::error_code error;
  std::filesystem::create_directories(work, error);
  SetEnv("KORVU_SIM_TRACE", "");
  SetEnv("KORVU_SIM_CONTROL", "");
  TwoThreads(argv[1], work + "/two_threads.record");
  CallbackCallsBack(argv[1], work + "/callback.record");
  std::printf("%s\n", g_failures == 0 ? "all checks held" : "FAILED");
  return g_failures == 0 ? 0 : 1;
}
