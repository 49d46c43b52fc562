// Writing 16-bit mono PCM audio to a WAV file as it comes, in constant memory. The sizes in the
// header are written when the file is closed. A WAV file holds at most 4 GiB: the writer stops
// there, keeps what it has, and says so once through `on_full`.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>

namespace korvu::audio {

class WavWriter {
 public:
  // The most sample data a WAV file can hold: its RIFF size field counts 36 bytes of header and
  // the data in 32 bits. Even, so that it ends on a whole sample.
  static constexpr std::uint64_t kMaxDataBytes = 0xFFFFFFFFull - 36 - 1;

  WavWriter() = default;
  WavWriter(const WavWriter&) = delete;
  WavWriter& operator=(const WavWriter&) = delete;
  ~WavWriter();

  // Creates (or empties) the file. False, with the reason in *error, when it cannot be written.
  // `max_data_bytes` is for tests; a real file takes the default.
  bool Open(const std::string& path, std::uint32_t sample_rate, std::string* error,
            std::uint64_t max_data_bytes = kMaxDataBytes);
  // Appends samples; those beyond the limit are left out (on_full is called once).
  void Write(const std::int16_t* samples, std::size_t count);
  // The samples handed to Write so far, written or not.
  std::uint64_t samples_offered() const { return offered_; }
  std::uint64_t samples_written() const { return data_bytes_ / 2; }
  bool full() const { return full_; }
  // Writes the sizes into the header and closes. False, with the reason, when writing failed.
  bool Close(std::string* error);

  std::function<void()> on_full;

 private:
  std::FILE* file_ = nullptr;
  std::string path_;
  std::uint64_t max_data_bytes_ = kMaxDataBytes;
  std::uint64_t data_bytes_ = 0;
  std::uint64_t offered_ = 0;
  bool full_ = false;
  bool failed_ = false;
};

}  // namespace korvu::audio
