// The host simulator's output lines.
#include "korvu_host/output.h"

namespace korvu::host {

void Output::Write(const char* tag, const std::string& line) const {
  std::fputs(tag, out_);
  std::fputs(line.c_str(), out_);
  std::fputc('\n', out_);
  std::fflush(out_);
}

void Output::Line(const std::string& line) const {
  Write("host: ", line);
}

void Output::Chatter(const std::string& line) const {
  if (!quiet_) {
    Write("host: ", line);
  }
}

void Output::Card(const std::string& line) const {
  Write("card: ", line);
}

void Output::Plain(const std::string& line) const {
  Write("", line);
}

void Output::Error(const std::string& line) const {
  std::fflush(out_);
  std::fputs("korvu-host: ", err_);
  std::fputs(line.c_str(), err_);
  std::fputc('\n', err_);
  std::fflush(err_);
}

}  // namespace korvu::host
