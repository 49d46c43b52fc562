// Tests of the card's speech as audio, measured from the audio itself: each render runs in a
// process of its own (korvu-trace --audio on a record the test writes, or korvu-host --audio
// against the staged driver), and the test reads the WAV back and measures it.
//
//   korvu_audio_tests KORVU_TRACE KORVU_HOST DRIVER WORK_DIR [gtest options]
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "korvu_audio/wav_writer.h"
#include "korvu_language/record.h"

namespace korvu::audio {
namespace {

std::string g_trace;
std::string g_host;
std::string g_driver;
std::string g_work;

constexpr std::uint32_t kRate = 22050;
constexpr std::uint32_t kSamplesPerRead = kRate / 10;

const std::string kSentence = "The quick brown fox jumps over the lazy dog.";

std::string Cmd(const std::string& rest) {
  return "\x01" + rest;
}

// A record as the simulated card writes it: a load, Open's bytes, the texts (each closed by a 0),
// with reads and other calls placed by the caller, and an unload.
class Record {
 public:
  Record() {
    Line("load");
    Line("CheckVxdStatus 1");
    Text(Cmd("@") + Cmd("6B"));
  }
  // The bytes of a text and its closing 0.
  Record& Text(const std::string& text) {
    for (char c : text) {
      Line("WriteByte " + std::to_string(static_cast<int>(static_cast<signed char>(c))));
    }
    Line("WriteByte 0");
    return *this;
  }
  Record& Reads(int count) {
    for (int i = 0; i < count; ++i) {
      Line("ReadByte 255");
    }
    return *this;
  }
  Record& Line(const std::string& line) {
    text_ += line + "\n";
    return *this;
  }
  std::string Write(const std::string& name) const {
    const std::string path = g_work + "/" + name + ".record";
    std::ofstream(path, std::ios::binary) << text_ << "unload\n";
    return path;
  }

 private:
  std::string text_;
};

struct Render {
  std::vector<std::int16_t> samples;
  std::vector<std::string> markers;  // "marker N at T s" lines, in order
  std::vector<double> marker_times;
  int status = -1;
};

std::vector<std::int16_t> ReadWav(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::int16_t> samples;
  EXPECT_GE(bytes.size(), 44u) << path;
  if (bytes.size() < 44) {
    return samples;
  }
  auto u32 = [&bytes](std::size_t at) {
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i) {
      v = (v << 8) | static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(i)]);
    }
    return v;
  };
  EXPECT_EQ(bytes.substr(0, 4), "RIFF");
  EXPECT_EQ(bytes.substr(8, 8), "WAVEfmt ");
  EXPECT_EQ(u32(24), kRate) << "sample rate";
  EXPECT_EQ(u32(34) & 0xFFFF, 16u) << "bits per sample";
  EXPECT_EQ(u32(22) & 0xFFFF, 1u) << "channels";
  EXPECT_EQ(u32(40), bytes.size() - 44) << "data size in the header";
  EXPECT_EQ(u32(4), bytes.size() - 8) << "RIFF size in the header";
  for (std::size_t i = 44; i + 1 < bytes.size(); i += 2) {
    samples.push_back(static_cast<std::int16_t>(static_cast<unsigned char>(bytes[i]) |
                                                (static_cast<unsigned char>(bytes[i + 1]) << 8)));
  }
  return samples;
}

// Runs a command, its output to a file, and returns the exit status.
int RunTo(const std::string& command, const std::string& output) {
  const int status = std::system((command + " >'" + output + "' 2>&1").c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void ReadMarkers(const std::string& output, const std::string& prefix, Render* render) {
  std::ifstream in(output);
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind(prefix + "marker ", 0) != 0) {
      continue;
    }
    line = line.substr(prefix.size());
    render->markers.push_back(line);
    const std::size_t at = line.find(" at ");
    render->marker_times.push_back(std::atof(line.c_str() + at + 4));
  }
}

// korvu-trace --audio on a record, in a process of its own.
Render RenderRecord(const std::string& record, const std::string& name) {
  Render render;
  const std::string wav = g_work + "/" + name + ".wav";
  const std::string output = g_work + "/" + name + ".out";
  render.status = RunTo("'" + g_trace + "' --audio '" + wav + "' '" + record + "'", output);
  EXPECT_EQ(render.status, 0) << "korvu-trace on " << record << ", see " << output;
  render.samples = ReadWav(wav);
  ReadMarkers(output, "", &render);
  return render;
}

Render RenderText(const std::string& text, const std::string& name, int reads = 4000) {
  return RenderRecord(Record().Text(text).Reads(reads).Write(name), name);
}

double Rms(const std::vector<std::int16_t>& samples) {
  double sum = 0;
  for (std::int16_t s : samples) {
    sum += static_cast<double>(s) * s;
  }
  return samples.empty() ? 0 : std::sqrt(sum / static_cast<double>(samples.size()));
}

// The median fundamental frequency of the voiced frames, by normalised autocorrelation over
// lags for 40 to 500 Hz.
double FundamentalHz(const std::vector<std::int16_t>& samples) {
  constexpr std::size_t kFrame = 1024;
  const std::size_t min_lag = kRate / 500;
  const std::size_t max_lag = kRate / 40;
  const double loud = 0.1 * Rms(samples);
  std::vector<double> estimates;
  for (std::size_t start = 0; start + kFrame + max_lag < samples.size(); start += kFrame / 2) {
    std::vector<double> frame(
        samples.begin() + static_cast<std::ptrdiff_t>(start),
        samples.begin() + static_cast<std::ptrdiff_t>(start + kFrame + max_lag));
    double energy = 0;
    for (std::size_t i = 0; i < kFrame; ++i) {
      energy += frame[i] * frame[i];
    }
    if (std::sqrt(energy / kFrame) < loud) {
      continue;
    }
    double best = 0;
    std::size_t best_lag = 0;
    for (std::size_t lag = min_lag; lag <= max_lag; ++lag) {
      double cross = 0;
      double shifted = 0;
      for (std::size_t i = 0; i < kFrame; ++i) {
        cross += frame[i] * frame[i + lag];
        shifted += frame[i + lag] * frame[i + lag];
      }
      const double r = cross / std::sqrt(energy * shifted + 1e-9);
      if (r > best) {
        best = r;
        best_lag = lag;
      }
    }
    if (best > 0.5) {
      estimates.push_back(static_cast<double>(kRate) / static_cast<double>(best_lag));
    }
  }
  if (estimates.empty()) {
    return 0;
  }
  std::nth_element(estimates.begin(),
                   estimates.begin() + static_cast<std::ptrdiff_t>(estimates.size() / 2),
                   estimates.end());
  return estimates[estimates.size() / 2];
}

double Seconds(const Render& render) {
  return static_cast<double>(render.samples.size()) / kRate;
}

TEST(Audio, SpeedOneLastsAtLeastHalfAgainAsLongAsSpeedEight) {
  const Render slow = RenderText(Cmd("1S") + kSentence, "speed1");
  const Render fast = RenderText(Cmd("8S") + kSentence, "speed8");
  std::printf("speed 1: %.3f s, speed 8: %.3f s\n", Seconds(slow), Seconds(fast));
  ASSERT_GT(Seconds(fast), 0.5);
  EXPECT_GE(Seconds(slow), 1.5 * Seconds(fast)) << Seconds(slow) << " s against " << Seconds(fast);
}

TEST(Audio, PitchTenIsLowerThanPitchNinety) {
  const double low = FundamentalHz(RenderText(Cmd("10P") + kSentence, "pitch10").samples);
  const double high = FundamentalHz(RenderText(Cmd("90P") + kSentence, "pitch90").samples);
  std::printf("pitch 10: %.0f Hz, pitch 90: %.0f Hz\n", low, high);
  ASSERT_GT(low, 0);
  EXPECT_LT(low, high) << low << " Hz against " << high << " Hz";
}

TEST(Audio, VolumeTwoIsQuieterThanVolumeNine) {
  const double quiet = Rms(RenderText(Cmd("2V") + kSentence, "volume2").samples);
  const double loud = Rms(RenderText(Cmd("9V") + kSentence, "volume9").samples);
  std::printf("RMS at volume 2: %.0f, at volume 9: %.0f\n", quiet, loud);
  ASSERT_GT(quiet, 0);
  EXPECT_LT(quiet, loud) << quiet << " against " << loud;
}

// Each voice number gives audio of its own; the deep one is lower than the first, the child's
// higher.
TEST(Audio, EightVoicesOfTheirOwn) {
  std::vector<Render> voices;
  std::vector<double> f0;
  for (int v = 0; v < 8; ++v) {
    voices.push_back(
        RenderText(Cmd(std::to_string(v) + "O") + kSentence, "voice" + std::to_string(v)));
    ASSERT_FALSE(voices.back().samples.empty()) << "voice " << v;
    f0.push_back(FundamentalHz(voices.back().samples));
  }
  for (int a = 0; a < 8; ++a) {
    for (int b = a + 1; b < 8; ++b) {
      EXPECT_NE(voices[static_cast<std::size_t>(a)].samples,
                voices[static_cast<std::size_t>(b)].samples)
          << "voices " << a << " and " << b;
    }
  }
  std::string all;
  for (double hz : f0) {
    all += " " + std::to_string(static_cast<int>(hz));
  }
  std::printf("fundamental frequency of voices 0 to 7, Hz:%s\n", all.c_str());
  EXPECT_LT(f0[1], f0[0]) << "VADER against Paul; all in Hz:" << all;
  EXPECT_GT(f0[5], f0[0]) << "Kit against Paul; all in Hz:" << all;
}

TEST(Audio, MarkerTimesIncreaseWithinTheAudio) {
  std::string text;
  for (int i = 0; i < 5; ++i) {
    text +=
        "This is sentence number " + std::to_string(i) + ". " + Cmd("0" + std::to_string(i) + "I");
  }
  const Render render = RenderText(Cmd("0I") + text, "markers");
  ASSERT_EQ(render.markers.size(), 6u);
  EXPECT_EQ(render.marker_times[0], 0.0) << "a marker before any text";
  for (std::size_t i = 1; i < render.marker_times.size(); ++i) {
    EXPECT_GT(render.marker_times[i], render.marker_times[i - 1]) << render.markers[i];
  }
  EXPECT_LE(render.marker_times.back(), Seconds(render) + 0.0005);
  EXPECT_GT(render.marker_times.back(), Seconds(render) - 0.1) << "the last marker ends the text";
}

// A stop halfway: the audio is the first part of the same text's audio without the stop, up to
// the clock at the stop, and ends there.
TEST(Audio, StopCutsTheAudioWhereTheClockWas) {
  std::string text;
  for (int i = 0; i < 12; ++i) {
    text += "Sentence " + std::to_string(i) + " goes on for a little while. ";
  }
  const Render whole = RenderText(text, "unstopped");
  const int reads_before_stop = static_cast<int>(whole.samples.size() / 2 / kSamplesPerRead);
  ASSERT_GT(reads_before_stop, 10);
  const Render stopped = RenderRecord(Record()
                                          .Text(text)
                                          .Reads(reads_before_stop)
                                          .Line("WriteByteImmediate 24")
                                          .Reads(200)
                                          .Write("stopped"),
                                      "stopped");
  ASSERT_EQ(stopped.samples.size(), static_cast<std::size_t>(reads_before_stop) * kSamplesPerRead);
  EXPECT_TRUE(std::equal(stopped.samples.begin(), stopped.samples.end(), whole.samples.begin()));
}

// A pause: silence for each read while paused, then the rest of the same audio.
TEST(Audio, PauseIsSilenceForAsLongAsItLasts) {
  const Render whole = RenderText(kSentence + " " + kSentence, "unpaused");
  const int before = 8;
  const int paused = 15;
  const Render held = RenderRecord(Record()
                                       .Text(kSentence + " " + kSentence)
                                       .Reads(before)
                                       .Line("PauseSpeech")
                                       .Reads(paused)
                                       .Line("ResumeSpeech")
                                       .Reads(4000)
                                       .Write("paused"),
                                   "paused");
  const std::size_t cut = static_cast<std::size_t>(before) * kSamplesPerRead;
  const std::size_t gap = static_cast<std::size_t>(paused) * kSamplesPerRead;
  ASSERT_EQ(held.samples.size(), whole.samples.size() + gap);
  EXPECT_TRUE(std::equal(whole.samples.begin(), whole.samples.begin() + cut, held.samples.begin()));
  EXPECT_TRUE(std::all_of(held.samples.begin() + cut, held.samples.begin() + cut + gap,
                          [](std::int16_t s) { return s == 0; }));
  EXPECT_TRUE(std::equal(whole.samples.begin() + cut, whole.samples.end(),
                         held.samples.begin() + cut + gap));
}

// A record from a card that keeps a pace of its own (the Windows DLL's card speaks characters per
// read): when it reports a marker the audio has not reached, the audio goes on to it, and a stop
// right after cuts there.
TEST(Audio, ARecordedReportTakesTheAudioToItsMarker) {
  const std::string text = kSentence + Cmd("01I") + " " + kSentence + Cmd("02I");
  const Render render = RenderRecord(Record()
                                         .Text(text)
                                         .Line("ReadByte 1")
                                         .Line("WriteByteImmediate 24")
                                         .Reads(100)
                                         .Write("ahead"),
                                     "ahead");
  ASSERT_EQ(render.markers.size(), 1u);
  EXPECT_EQ(render.markers[0].rfind("marker 1 at ", 0), 0u) << render.markers[0];
  EXPECT_GT(Seconds(render), 1.0) << "the audio went past the one read's tenth of a second";
  EXPECT_NEAR(render.marker_times[0], Seconds(render), 0.0005) << "the stop cut at the marker";
}

TEST(Audio, SameRecordTwiceGivesTheSameBytes) {
  const std::string record =
      Record()
          .Text(Cmd("3O") + Cmd("7S") + kSentence + Cmd("12I") + " And more.")
          .Reads(500)
          .Write("twice");
  const Render first = RenderRecord(record, "twice-1");
  const Render second = RenderRecord(record, "twice-2");
  ASSERT_FALSE(first.samples.empty());
  EXPECT_EQ(first.samples, second.samples);
  EXPECT_EQ(first.markers, second.markers);
}

// The host's run with --audio and korvu-trace's render of that run's record give the same file,
// and name the same markers at the same times.
TEST(Audio, HostRunEqualsTheRenderOfItsRecord) {
  const std::string wav = g_work + "/host.wav";
  const std::string record = g_work + "/host.record";
  const std::string output = g_work + "/host.out";
  const int status = RunTo(
      "'" + g_host + "' -q --audio '" + wav + "' --card-record '" + record + "' '" + g_driver +
          "' open voice Kit say 'One sentence. Two sentences.'" +
          " queue 'A long text that the host will stop. It goes on and on.'" +
          " poll 12 stop voice 1 say 'After the stop.' close open" + " say 'A second connection.'",
      output);
  ASSERT_EQ(status, 0) << "see " << output;
  Render host;
  host.samples = ReadWav(wav);
  ReadMarkers(output, "card: ", &host);
  const Render trace = RenderRecord(record, "host-trace");
  ASSERT_FALSE(host.samples.empty());
  EXPECT_EQ(host.samples, trace.samples);
  EXPECT_EQ(host.markers, trace.markers);
  // Two sentences; none of the stopped text in the 1.2 s before the stop; one after it; one on the
  // second connection.
  EXPECT_EQ(host.markers.size(), 4u);
}

TEST(WavWriter, StopsAtItsLimitAndSaysSoOnce) {
  const std::string path = g_work + "/limit.wav";
  WavWriter wav;
  std::string error;
  ASSERT_TRUE(wav.Open(path, kRate, &error, 10));
  int full = 0;
  wav.on_full = [&full] { ++full; };
  const std::int16_t samples[] = {1, -2, 3, -4, 5, -6, 7, -8};
  wav.Write(samples, 3);
  wav.Write(samples, 8);
  wav.Write(samples, 8);
  EXPECT_TRUE(wav.full());
  EXPECT_EQ(full, 1);
  EXPECT_EQ(wav.samples_written(), 5u);
  EXPECT_EQ(wav.samples_offered(), 19u);
  ASSERT_TRUE(wav.Close(&error)) << error;
  EXPECT_EQ(ReadWav(path), (std::vector<std::int16_t>{1, -2, 3, 1, -2}));
}

TEST(WavWriter, TheLimitIsWhatARiffHeaderCanCount) {
  EXPECT_EQ(WavWriter::kMaxDataBytes % 2, 0u);
  EXPECT_LE(WavWriter::kMaxDataBytes + 36, 0xFFFFFFFFull);
  EXPECT_GT(WavWriter::kMaxDataBytes + 36 + 2, 0xFFFFFFFFull) << "no room is left unused";
}

}  // namespace
}  // namespace korvu::audio

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  if (argc != 5) {
    std::fprintf(stderr, "usage: korvu_audio_tests KORVU_TRACE KORVU_HOST DRIVER WORK_DIR\n");
    return 2;
  }
  korvu::audio::g_trace = argv[1];
  korvu::audio::g_host = argv[2];
  korvu::audio::g_driver = argv[3];
  korvu::audio::g_work = argv[4];
  return RUN_ALL_TESTS();
}
