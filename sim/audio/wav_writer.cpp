// The streaming WAV writer.
#include "korvu_audio/wav_writer.h"

#include <cstring>

namespace korvu::audio {
namespace {

// Offsets into the fixed 44-byte header that Open lays down. The two size fields at 4 and 40 are
// unknown until the end, so Close seeks back to them.
constexpr std::uint32_t kHeaderBytes = 44;
constexpr std::uint32_t kFormatBytes = 16;  // the "fmt " chunk of plain PCM
constexpr std::uint16_t kPcm = 1;
constexpr std::uint16_t kChannels = 1;
constexpr std::uint16_t kBitsPerSample = 16;
constexpr std::uint32_t kRiffSizeOffset = 4;
constexpr std::uint32_t kDataSizeOffset = 40;

// Writing byte by byte, low byte first, gives the file's order on any machine: 0x1234 becomes 34
// 12.
void Put16(unsigned char* at, std::uint16_t value) {
  at[0] = static_cast<unsigned char>(value & 0xFF);
  at[1] = static_cast<unsigned char>(value >> 8);
}

void Put32(unsigned char* at, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) {
    at[i] = static_cast<unsigned char>((value >> (8 * i)) & 0xFF);
  }
}

}  // namespace

WavWriter::~WavWriter() {
  std::string ignored;
  Close(&ignored);
}

bool WavWriter::Open(const std::string& path, std::uint32_t sample_rate, std::string* error,
                     std::uint64_t max_data_bytes) {
  std::string ignored;
  // Finishes a file still open from an earlier Open, whose result is dropped here, before the
  // state below is reset for the new one.
  Close(&ignored);
  path_ = path;
  // Rounds the limit down to whole 16-bit samples, so a cut in Write never splits one: 5 becomes
  // 4.
  max_data_bytes_ = max_data_bytes & ~std::uint64_t{1};
  data_bytes_ = 0;
  offered_ = 0;
  full_ = false;
  failed_ = false;
  file_ = std::fopen(path.c_str(), "wb");
  if (file_ == nullptr) {
    *error = "cannot write " + path;
    return false;
  }
  unsigned char header[kHeaderBytes];
  std::memcpy(header, "RIFF", 4);
  Put32(header + kRiffSizeOffset, 36);
  std::memcpy(header + 8, "WAVEfmt ", 8);
  Put32(header + 16, kFormatBytes);
  Put16(header + 20, kPcm);
  Put16(header + 22, kChannels);
  Put32(header + 24, sample_rate);
  Put32(header + 28, sample_rate * kChannels * kBitsPerSample / 8);
  Put16(header + 32, kChannels * kBitsPerSample / 8);
  Put16(header + 34, kBitsPerSample);
  std::memcpy(header + 36, "data", 4);
  Put32(header + kDataSizeOffset, 0);
  if (std::fwrite(header, 1, sizeof header, file_) != sizeof header) {
    failed_ = true;
  }
  return true;
}

void WavWriter::Write(const std::int16_t* samples, std::size_t count) {
  // Counts every sample passed in, including those dropped because no file is open or the limit
  // was reached.
  offered_ += count;
  if (file_ == nullptr || full_ || count == 0) {
    return;
  }
  std::uint64_t bytes = std::uint64_t{count} * 2;
  // Cuts the block that crosses the limit. With a limit of 10 and 8 bytes written, 3 samples (6
  // bytes) shrink to 2 bytes, one sample. Filling the limit exactly does not set full_; the next
  // sample does.
  if (data_bytes_ + bytes > max_data_bytes_) {
    bytes = max_data_bytes_ - data_bytes_;
    full_ = true;
  }
  // Little-endian samples, whatever this machine is.
  unsigned char buffer[4096];
  std::uint64_t done = 0;
  while (done < bytes) {
    std::size_t n = 0;
    // Converts at most 2048 samples per round; done and n count bytes, hence the division by 2 for
    // the sample index.
    for (; n + 2 <= sizeof buffer && done + n < bytes; n += 2) {
      Put16(buffer + n, static_cast<std::uint16_t>(samples[(done + n) / 2]));
    }
    if (std::fwrite(buffer, 1, n, file_) != n) {
      failed_ = true;
    }
    done += n;
  }
  data_bytes_ += bytes;
  // Runs at most once per Open, since later calls return early on full_, and only after the last
  // samples are written and counted.
  if (full_ && on_full) {
    on_full();
  }
}

bool WavWriter::Close(std::string* error) {
  // Makes a second Close, or the destructor after one, a harmless success.
  if (file_ == nullptr) {
    return true;
  }
  unsigned char size[4];
  // The RIFF size leaves out the first 8 bytes of the file, so it is 36 header bytes plus the
  // data: 100 samples give 236 here and 200 in the data field.
  Put32(size, static_cast<std::uint32_t>(36 + data_bytes_));
  failed_ = failed_ || std::fseek(file_, kRiffSizeOffset, SEEK_SET) != 0 ||
            std::fwrite(size, 1, 4, file_) != 4;
  Put32(size, static_cast<std::uint32_t>(data_bytes_));
  failed_ = failed_ || std::fseek(file_, kDataSizeOffset, SEEK_SET) != 0 ||
            std::fwrite(size, 1, 4, file_) != 4;
  // fclose stands on the left so that it runs even after an earlier failure; it can also report a
  // failed flush of buffered data.
  failed_ = std::fclose(file_) != 0 || failed_;
  file_ = nullptr;
  if (failed_) {
    *error = "writing " + path_ + " failed";
    return false;
  }
  return true;
}

}  // namespace korvu::audio
