// Where the host simulator's lines go. Every line is flushed at once, so that it stands in order
// with what other parts of the process (the simulated card) write to the same stream.
//
// The host's own lines begin with "host: ", the card's trace lines with "card: ", headings with
// nothing, so that a reader (or a script) can tell them apart.
#pragma once

#include <cstdio>
#include <string>

namespace korvu::host {

class Output {
 public:
  // `quiet` drops the running commentary (Chatter).
  Output(std::FILE* out, std::FILE* err, bool quiet) : out_(out), err_(err), quiet_(quiet) {}

  // A host line that is always shown: reports, callbacks, what a step was asked to print.
  void Line(const std::string& line) const;
  // Commentary on each call made: shown unless quiet.
  void Chatter(const std::string& line) const;
  // A line of the card's trace.
  void Card(const std::string& line) const;
  // A line as it is: headings, the summary.
  void Plain(const std::string& line) const;
  // A problem, on the error stream as "korvu-host: ...".
  void Error(const std::string& line) const;

  // A line could not be written to the output stream (a full disk, a closed pipe): the run is to
  // end, and failure() gives the system's reason. Nothing more is written there after it.
  bool failed() const { return failed_; }
  const std::string& failure() const { return failure_; }

 private:
  void Write(const char* tag, const std::string& line) const;

  std::FILE* out_;
  std::FILE* err_;
  bool quiet_;
  mutable bool failed_ = false;
  mutable std::string failure_;
};

}  // namespace korvu::host
