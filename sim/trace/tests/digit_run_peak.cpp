// korvu-trace's memory on a record of a run of digits after a Ctrl-A:
//
//   korvu_trace_digit_run_peak <korvu-trace> <digits> [<most KiB> [--audio FILE.wav]]
//
// Runs korvu-trace on its standard input and writes it the record of Ctrl-A, the digits (all
// "0"), "X", the closing 0 and one read, as the card records them. Checks the exit status and the
// line it prints, and prints the peak memory of its process; with <most KiB>, fails when the peak
// is higher. With --audio, korvu-trace renders the record too.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "korvu_language/control_language.h"

namespace {

bool WriteAll(int fd, const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n <= 0) {
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  return true;
}

std::string Grouped(unsigned long long n) {
  std::string text = std::to_string(n);
  for (std::size_t at = text.size(); at > 3; at -= 3) {
    text.insert(at - 3, 1, ',');
  }
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 && argc != 4 && argc != 6) {
    std::fprintf(stderr,
                 "usage: korvu_trace_digit_run_peak <korvu-trace> <digits> [<most KiB> "
                 "[--audio FILE.wav]]\n");
    return 2;
  }
  const unsigned long long digits = std::strtoull(argv[2], nullptr, 10);
  const long most = argc >= 4 ? std::strtol(argv[3], nullptr, 10) : 0;
  const char* audio = argc == 6 ? argv[5] : nullptr;
  std::signal(SIGPIPE, SIG_IGN);

  int input[2];
  std::FILE* output = std::tmpfile();
  if (pipe(input) != 0 || output == nullptr) {
    std::perror("korvu_trace_digit_run_peak");
    return 1;
  }
  const pid_t child = fork();
  if (child < 0) {
    std::perror("korvu_trace_digit_run_peak: fork");
    return 1;
  }
  if (child == 0) {
    dup2(input[0], STDIN_FILENO);
    dup2(fileno(output), STDOUT_FILENO);
    close(input[0]);
    close(input[1]);
    if (audio != nullptr) {
      execl(argv[1], argv[1], "--audio", audio, "-", static_cast<char*>(nullptr));
    } else {
      execl(argv[1], argv[1], "-", static_cast<char*>(nullptr));
    }
    std::perror("korvu_trace_digit_run_peak: exec");
    _exit(127);
  }
  close(input[0]);

  bool written = WriteAll(input[1], "load\nWriteByte 1\n");
  std::string block;
  for (int i = 0; i < 10000; ++i) {
    block += "WriteByte 48\n";
  }
  for (unsigned long long left = digits; written && left > 0;) {
    const unsigned long long n = left < 10000 ? left : 10000;
    written = WriteAll(input[1], block.substr(0, n * 13));
    left -= n;
  }
  written = written && WriteAll(input[1], "WriteByte 88\nWriteByte 0\nReadByte 255\nunload\n");
  close(input[1]);

  int wait_status = 0;
  rusage usage{};
  if (wait4(child, &wait_status, 0, &usage) != child) {
    std::perror("korvu_trace_digit_run_peak: wait");
    return 1;
  }
  int status = 0;
  if (!written) {
    std::fprintf(stderr, "korvu-trace did not take the whole record\n");
    status = 1;
  }
  if (!WIFEXITED(wait_status) || WEXITSTATUS(wait_status) != 0) {
    std::fprintf(stderr, "korvu-trace did not end with status 0 (wait status %d)\n", wait_status);
    status = 1;
  }
  // Its first line, which is short when the run is shown by its length.
  char line[512] = {};
  std::rewind(output);
  if (std::fgets(line, sizeof line, output) == nullptr) {
    line[0] = '\0';
  }
  std::fclose(output);
  const std::string expected = "<0x01><" + Grouped(digits) + " digits " +
                               std::string(korvu::trace::kKeptDigits, '0') + "...>X <end>\n";
  if (digits > korvu::trace::kKeptDigits && line != expected) {
    std::fprintf(stderr, "korvu-trace printed: %.200s\nexpected: %s", line, expected.c_str());
    status = 1;
  }
  std::printf("korvu-trace%s: Ctrl-A, %llu digits, X: peak memory %ld KiB\n",
              audio != nullptr ? " --audio" : "", digits, usage.ru_maxrss);
  if (most > 0 && usage.ru_maxrss > most) {
    std::fprintf(stderr, "more than the %ld KiB allowed\n", most);
    status = 1;
  }
  return status;
}
