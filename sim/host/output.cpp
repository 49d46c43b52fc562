// The host simulator's output lines.
#include "korvu_host/output.h"

#include "korvu_host/platform.h"
#include "korvu_host/text.h"

namespace korvu::host {

void Output::Write(const char* tag, const std::string& line) const {
  if (failed_) {
    return;  // said once at the end; nothing more can get through
  }
  const std::string shown = Printable(line);
  std::fputs(tag, out_);
  std::fwrite(shown.data(), 1, shown.size(), out_);
  std::fputc('\n', out_);
  if (std::fflush(out_) != 0 || std::ferror(out_) != 0) {
    failed_ = true;
    failure_ = platform::LastFileError();
  }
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
  const std::string shown = Printable(line);
  std::fputs("korvu-host: ", err_);
  std::fwrite(shown.data(), 1, shown.size(), err_);
  std::fputc('\n', err_);
  std::fflush(err_);
}

}  // namespace korvu::host
