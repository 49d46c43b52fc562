// A measurement, not a test: one long text through the simulated card library, loaded as the
// driver loads it, to show that the card's memory stays the same however long the text is.
//
//   korvu_sim_stream_probe <korvudll.so> <megabytes>
//
// Writes the given number of MiB of text (a marker after every sentence of about 60 bytes, the
// numbers counting 0..99 as the driver's do) and the closing 0 through KORVU_WriteByte, without
// holding the text anywhere, then reads until the card has reported the last marker. Run it under
// /usr/bin/time -v for the peak memory; KORVU_SIM_RECORD gives the record for korvu-trace.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "probe_card.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: korvu_sim_stream_probe <korvudll.so> <megabytes>\n");
    return 2;
  }
  probe::Card card{};
  if (!probe::Load(argv[1], &card)) {
    return 1;
  }
  const probe::ByteFn write = card.write;
  const probe::ReadFn read = card.read;
  const std::uint64_t total = std::strtoull(argv[2], nullptr, 10) << 20;
  const std::string sentence = "The card is given one long text, sentence after sentence. ";
  std::uint64_t sent = 0;
  std::uint32_t markers = 0;
  int last_marker = -1;
  while (sent < total) {
    for (char c : sentence) {
      write(c);
    }
    last_marker = static_cast<int>(markers++ % 100);
    const std::string marker =
        "\x01" + std::string(last_marker < 10 ? "0" : "") + std::to_string(last_marker) + "I";
    for (char c : marker) {
      write(c);
    }
    sent += sentence.size() + marker.size();
  }
  write(0);
  std::uint64_t reads = 0;
  std::uint32_t reports = 0;
  while (reports < markers) {
    ++reads;
    const std::int32_t report = read();
    if (report >= 0 && report <= 99) {
      ++reports;
    }
  }
  std::printf("%llu bytes and the closing 0 written, %u markers, %u reported in %llu reads\n",
              static_cast<unsigned long long>(sent), markers, reports,
              static_cast<unsigned long long>(reads));
  dlclose(card.library);
  return reports == markers ? 0 : 1;
}
