// Benchmarks of the driver as the screen reader calls it: vazaver.so and the null card library
// loaded from a stage folder, every operation called by its slot.
//
// Speak is measured next to its floor (floor.h): the same bytes handed to the same entry point of
// the same library by the simplest possible loop. After the runs a table gives, for each text size,
// the throughput of both and the cost of Speak relative to the floor.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "bench_text.h"
#include "floor.h"
#include "staged_driver.h"

namespace vz::bench {
namespace {

using hostview::Slot;

// Text sizes: from a short utterance to a whole document.
constexpr int64_t kSizes[] = {int64_t{1} << 10, int64_t{1} << 16, int64_t{1} << 20,
                              int64_t{1} << 24};

std::unique_ptr<StagedDriver> theDriver;  // stage with the null card library

const std::string& Text(int64_t size) {
  static std::map<int64_t, std::string> texts;
  std::string& text = texts[size];
  if (text.empty())
    text = MakeSpeechText(static_cast<size_t>(size));
  return text;
}

void BM_Speak(benchmark::State& state) {
  const std::string& text = Text(state.range(0));
  const StagedDriver& driver = *theDriver;
  driver.Open();
  for (auto _ : state) {
    benchmark::DoNotOptimize(driver.Call<hostview::StatusOfTextFn>(hostview::kSpeak, text.c_str()));
  }
  driver.Close();
  state.SetBytesProcessed(state.iterations() * state.range(0));
}

void BM_Floor(benchmark::State& state) {
  const std::string& text = Text(state.range(0));
  StagedCard card(VZ_BENCH_STAGE_DIR);
  const auto writeByte = reinterpret_cast<WriteByteFn>(card.Entry("KORVU_WriteByte"));
  for (auto _ : state) {
    FloorSpeak(writeByte, text.c_str());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
}

// A builder called with one value, its result kept.
template <typename Fn, typename Arg>
void Builder(benchmark::State& state, Slot slot, Arg value) {
  const StagedDriver& driver = *theDriver;
  driver.Open();
  for (auto _ : state) {
    benchmark::DoNotOptimize(driver.Call<Fn>(slot, value));
  }
  driver.Close();
}

// A lookup by voice name.
template <typename Fn>
void Lookup(benchmark::State& state, Slot slot, const char* name) {
  const StagedDriver& driver = *theDriver;
  driver.Open();
  for (auto _ : state) {
    benchmark::DoNotOptimize(driver.Call<Fn>(slot, name));
  }
  driver.Close();
}

int32_t CountingCallback(int32_t data, int32_t index) {
  benchmark::DoNotOptimize(index);
  return data;
}

// One PollIndex: one report read from the card. In the null stage the card never has anything to
// report; in the marker stage every read is a reached marker handed to the callback.
void PollIndex(benchmark::State& state, StagedDriver& driver) {
  driver.Open();
  driver.Call<hostview::SetIndexCallbackFn>(hostview::kSetIndexCallback, &CountingCallback, 1);
  for (auto _ : state) {
    benchmark::DoNotOptimize(driver.Call<hostview::StatusFn>(hostview::kPollIndex));
  }
  driver.Call<hostview::SetIndexCallbackFn>(hostview::kSetIndexCallback, nullptr, 0);
  driver.Close();
}

void BM_PollIndexNothing(benchmark::State& state) {
  PollIndex(state, *theDriver);
}

void BM_PollIndexMarker(benchmark::State& state) {
  StagedDriver markerDriver(VZ_BENCH_MARKER_STAGE_DIR);
  PollIndex(state, markerDriver);
}

// Open then Close. Loaded each time: nothing else holds the card library, so every Open loads it
// and every Close unloads it. Held: this program holds the library too, so Open finds it loaded.
void BM_OpenCloseLoading(benchmark::State& state) {
  const StagedDriver& driver = *theDriver;
  for (auto _ : state) {
    driver.Open();
    driver.Close();
  }
}

void BM_OpenCloseHeld(benchmark::State& state) {
  const StagedDriver& driver = *theDriver;
  StagedCard card(VZ_BENCH_STAGE_DIR);
  for (auto _ : state) {
    driver.Open();
    driver.Close();
  }
}

void Register() {
  for (int64_t size : kSizes) {
    benchmark::RegisterBenchmark("Speak", BM_Speak)->Arg(size);
    benchmark::RegisterBenchmark("Floor", BM_Floor)->Arg(size);
  }
  benchmark::RegisterBenchmark("SpeedCommand/7", Builder<hostview::TextOfU32Fn, uint32_t>,
                               hostview::kSpeedCommand, 7u);
  benchmark::RegisterBenchmark("PitchCommand/50", Builder<hostview::TextOfU16Fn, uint16_t>,
                               hostview::kPitchCommand, uint16_t{50});
  benchmark::RegisterBenchmark("VolumeCommand/6", Builder<hostview::TextOfU32Fn, uint32_t>,
                               hostview::kVolumeCommand, 6u);
  benchmark::RegisterBenchmark("IndexCommand/12", Builder<hostview::TextOfU16Fn, uint16_t>,
                               hostview::kIndexCommand, uint16_t{12});
  struct LookupRow {
    const char* name;
    Slot slot;
    void (*run)(benchmark::State&, Slot, const char*);
  };
  const LookupRow lookups[] = {
      {"VoiceCommand", hostview::kVoiceCommand, Lookup<hostview::TextOfTextFn>},
      {"GetVoiceSpeed", hostview::kGetVoiceSpeed, Lookup<hostview::I32OfTextFn>},
      {"GetVoiceVolume", hostview::kGetVoiceVolume, Lookup<hostview::I32OfTextFn>},
      {"GetVoicePitch", hostview::kGetVoicePitch, Lookup<hostview::I16OfTextFn>},
  };
  // ROBERT sits in the last built-in slot; ROBERTO matches ROBERT up to its last letter and then
  // no slot at all, so every slot is examined.
  for (const LookupRow& row : lookups) {
    benchmark::RegisterBenchmark((std::string(row.name) + "/hit-ROBERT").c_str(), row.run, row.slot,
                                 "ROBERT");
    benchmark::RegisterBenchmark((std::string(row.name) + "/miss-ROBERTO").c_str(), row.run,
                                 row.slot, "ROBERTO");
  }
  benchmark::RegisterBenchmark("PollIndex/nothing-to-report", BM_PollIndexNothing);
  benchmark::RegisterBenchmark("PollIndex/marker-to-callback", BM_PollIndexMarker);
  benchmark::RegisterBenchmark("OpenClose/library-loaded-each-time", BM_OpenCloseLoading);
  benchmark::RegisterBenchmark("OpenClose/library-already-held", BM_OpenCloseHeld);
}

// The console output as usual, and the throughput of every Speak and floor run kept for the table:
// the median of the repetitions when there are several, else the one run.
class SpeakTableReporter : public benchmark::ConsoleReporter {
 public:
  // In colour only on a terminal.
  SpeakTableReporter()
      : ConsoleReporter(isatty(STDOUT_FILENO) != 0 ? OO_ColorTabular : OO_Tabular) {}

  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      const std::string& name = run.run_name.function_name;
      if (run.error_occurred || (name != "Speak" && name != "Floor"))
        continue;
      const auto rate = run.counters.find("bytes_per_second");
      if (rate == run.counters.end())
        continue;
      const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
      if (run.run_type == Run::RT_Aggregate && !median)
        continue;
      Entry& entry = table_[std::stoll(run.run_name.args)][name];
      if (median) {
        entry = {rate->second.value, true};
      } else if (!entry.median) {
        entry.bytesPerSecond = rate->second.value;
      }
    }
  }

  // One row per text size: both throughputs in MB/s (10^6 bytes of text per second) and Speak's
  // time relative to the floor's (the floor's rate over Speak's). Returns false if a row is
  // missing.
  bool PrintTable() const {
    std::printf("\nSpeak against its floor (MB/s = 10^6 bytes of text per second)\n");
    std::printf("%10s %12s %12s %12s\n", "size", "Speak MB/s", "floor MB/s", "Speak/floor");
    bool complete = !table_.empty();
    for (const auto& [size, byName] : table_) {
      const auto speak = byName.find("Speak");
      const auto floor = byName.find("Floor");
      if (speak == byName.end() || floor == byName.end()) {
        complete = false;
        continue;
      }
      std::printf("%10lld %12.1f %12.1f %12.3f\n", static_cast<long long>(size),
                  speak->second.bytesPerSecond / 1e6, floor->second.bytesPerSecond / 1e6,
                  floor->second.bytesPerSecond / speak->second.bytesPerSecond);
    }
    return complete;
  }

 private:
  struct Entry {
    double bytesPerSecond = 0;
    bool median = false;
  };
  std::map<int64_t, std::map<std::string, Entry>> table_;
};

}  // namespace
}  // namespace vz::bench

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv))
    return 1;
  vz::bench::theDriver = std::make_unique<vz::bench::StagedDriver>(VZ_BENCH_STAGE_DIR);
  vz::bench::Register();
  vz::bench::SpeakTableReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  if (!reporter.PrintTable())
    std::printf("(a size lacks Speak or its floor: filtered out or failed)\n");
  vz::bench::theDriver.reset();
  benchmark::Shutdown();
  return 0;
}
