// The simulated card's memory on a run of digits after a Ctrl-A, loaded as the driver loads it:
//
//   korvu_sim_digit_run_probe <korvudll.so> <digits> [<most KiB>]
//
// Writes Ctrl-A, the digits (all "0"), "X" and the closing 0 through KORVU_WriteByte, then reads
// once, as the driver's PollIndex does: the card takes the whole run to find that it begins no
// command. Prints how much the process's peak memory grew; with <most KiB>, fails when it grew by
// more. Speech must go on as before: the first reads speak the Ctrl-A and the digits and report
// nothing.
#include <sys/resource.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "probe_card.h"

namespace {

long PeakKiB() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 && argc != 4) {
    std::fprintf(stderr, "usage: korvu_sim_digit_run_probe <korvudll.so> <digits> [<most KiB>]\n");
    return 2;
  }
  probe::Card card{};
  if (!probe::Load(argv[1], &card)) {
    return 1;
  }
  const probe::ByteFn write = card.write;
  const probe::ReadFn read = card.read;
  const unsigned long long digits = std::strtoull(argv[2], nullptr, 10);
  const long most = argc == 4 ? std::strtol(argv[3], nullptr, 10) : 0;

  const long before = PeakKiB();
  write(1);
  for (unsigned long long i = 0; i < digits; ++i) {
    write('0');
  }
  write('X');
  write(0);
  int status = 0;
  for (int i = 0; i < 3; ++i) {
    if (const std::int32_t report = read(); report != 255) {
      std::fprintf(stderr, "read %d gave %d, expected 255\n", i + 1, static_cast<int>(report));
      status = 1;
    }
  }
  const long grown = PeakKiB() - before;
  std::printf("card: Ctrl-A, %llu digits, X: peak memory grew by %ld KiB\n", digits, grown);
  dlclose(card.library);
  if (most > 0 && grown > most) {
    std::fprintf(stderr, "more than the %ld KiB allowed\n", most);
    status = 1;
  }
  return status;
}
