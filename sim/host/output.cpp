// The host simulator's output lines.
#include "korvu_host/output.h"

#include "korvu_host/platform.h"
#include "korvu_host/text.h"

namespace korvu::host {

// The first failure sticks: from then on every call returns at once, and failure_ keeps the reason
// of that first one.
void Output::Write(const char* tag, const std::string& line) const {
  if (failed_) {
    return;  // said once at the end; nothing more can get through
  }
  const std::string shown = tag + Printable(line) + "\n";
  const bool written = platform::WriteText(out_, shown);
  // Flushing after each line brings a buffered write's failure out here, while errno can still
  // give its reason.
  if (!written || std::fflush(out_) != 0 || std::ferror(out_) != 0) {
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
  // out_ is flushed first so that lines already written come before the error when both streams
  // share one destination.
  std::fflush(out_);
  platform::WriteText(err_, "korvu-host: " + Printable(line) + "\n");
  std::fflush(err_);
}

}  // namespace korvu::host
