// What the host does with a loaded driver: it opens the card, composes texts from words and the
// driver's command strings, places an index marker after each sentence or line, speaks, and polls
// until the card has reported every marker it placed (or until polling brings nothing new for a
// while), printing each callback as it comes.
//
// Marker numbers count 0, 1, 2, ... from each Open, which is how the driver rebuilds the running
// number from the card's two-digit reports: it adds a hundred only when a report of 0 follows one
// of 99, so the numbers the card sees must follow each other without gaps. A marker given its own
// number is expected back as the driver rebuilds it (IndexRebuild): 0 after 99 comes back as 100.
// After a stop the markers the card dropped are given up and numbering goes on after the last one
// reported.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "korvu_host/card_watch.h"
#include "korvu_host/driver.h"
#include "korvu_host/output.h"

namespace korvu::host {

// The driver's running index number, rebuilt from the card's two-digit reports as the driver does
// it: a hundred more when 0 follows 99, the hundreds cleared whenever the number falls otherwise.
// The host expects each marker back as the number this gives for it.
//
// A copy of the driver's rule kept here on purpose, written apart from the driver's code: it is
// the oracle the host checks the driver's callbacks against, so the host never takes the rule
// from the code it tests. A change of the rule must be made in both places; until it is, the host
// counts the driver's reports as unexpected.
class IndexRebuild {
 public:
  // The index number the driver reports for the next marker, which the card carries as
  // card_number (0..99).
  std::int32_t Next(std::uint32_t card_number);
  // The state after the driver has reported `index`.
  static IndexRebuild After(std::uint32_t index);

 private:
  std::uint32_t last_ = 0;
  std::uint16_t hundreds_ = 0;
};

struct SessionOptions {
  std::int32_t callback_value = 4242;  // registered with the callback, expected back in each call
  unsigned quiet_polls = 500;          // polls without a new report after which waiting gives up
  unsigned interval_ms = 0;            // pause between two polls (0: poll at once)
};

// Counters for the summary line.
struct SessionCounts {
  std::uint64_t markers_placed = 0;  // in texts the driver accepted
  std::uint64_t reports = 0;         // callbacks from PollIndex
  std::uint64_t unexpected = 0;      // of them, those of no marker placed and outstanding
  std::uint64_t bytes_sent = 0;      // bytes for the card: each text's bytes and closing 0, stops
  std::uint64_t opens = 0;           // successful Opens
};

// One call of the host's callback.
struct Callback {
  std::int32_t value;  // the value the driver handed back
  std::int32_t index;  // the index number
  bool raised;         // it came from RaiseIndex, not from PollIndex

  friend bool operator==(const Callback&, const Callback&) = default;
};

class Session {
 public:
  // Registers the callback with the driver (SetIndexCallback). Only one session exists at a time.
  // `card`, when given, is attached to after every Open and drained after every call that can make
  // the card write a trace line.
  Session(const Driver& driver, const Output& out, const SessionOptions& options,
          CardWatch* card = nullptr);
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;
  // Closes an open connection and unregisters the callback.
  ~Session();

  // Calls Open and shows its status, with `why` when the host calls it by itself; false (after
  // saying why) when it does not return 0.
  bool Open(std::string_view why = {});
  // Calls Close and shows its status, with `why` when the host calls it by itself.
  void Close(std::string_view why = {});
  bool is_open() const { return open_; }

  // Composing the next text; nothing reaches the driver's Speak until one of the Speak calls.
  // `what` names the builder call for the commentary, e.g. "SpeedCommand(7)".
  void AddCommand(const std::string& what, const std::string& command);
  void AddWords(const std::string& words);
  // The next number when none is given.
  void AddMarker(std::optional<std::uint16_t> number);
  // Speaks what was composed as one text. The Speak calls return false (after saying why) when
  // the driver does not return 0; the markers of that text then count as never placed.
  bool SpeakPending();
  // Speaks the sentences of `text`, each followed by a marker, as one text after what was
  // composed.
  bool SpeakSentences(const std::string& text);
  // Speaks the line, followed by a marker, as a text of its own; what was composed goes before
  // it. The text is made in *line itself (what was composed put in front, the marker behind), so
  // that a long line is never copied: a caller that reserves room for both keeps it in place.
  bool SpeakLine(std::string* line);

  // Polls `count` times.
  bool Poll(unsigned count);
  // Polls until every placed marker has been reported or quiet_polls bring nothing new.
  bool Wait();
  // Stop, then collect the reports the card still holds; the rest are dropped.
  bool Stop();
  bool Pause();
  bool Resume();
  // RaiseIndex with this number; prints and returns what it returns (the callback's result).
  std::int32_t Raise(std::int32_t number);

  const SessionCounts& counts() const { return counts_; }
  // The index numbers reported by PollIndex, in order.
  const std::vector<std::int32_t>& reported() const { return reported_; }
  // Every callback, raised ones included, in order.
  const std::vector<Callback>& callbacks() const { return callbacks_; }
  // Numbers of the markers placed and not yet reported, in the order they were placed.
  const std::deque<std::uint32_t>& outstanding() const { return outstanding_; }
  // Numbers of the markers a stop dropped, in order.
  const std::vector<std::uint32_t>& dropped() const { return dropped_; }
  // Numbers of the markers placed and never reported that no stop dropped: those a later Open
  // gave up and those still outstanding, in order.
  std::vector<std::uint32_t> Missing() const;
  // Callbacks that broke a rule: wrong callback value, a number never placed, out of order.
  unsigned oddities() const { return oddities_; }

 private:
  static std::int32_t HOST_CDECL OnIndex(std::int32_t value, std::int32_t index);
  std::int32_t Report(std::int32_t value, std::int32_t index);
  bool Speak(const std::string& text, std::vector<std::uint32_t> markers);
  bool Status(const char* operation, std::int32_t status) const;
  // Polls until nothing is outstanding or quiet_polls bring nothing new; returns the polls made,
  // or nothing when PollIndex failed.
  std::optional<unsigned> PollUntilQuiet();
  // After a stop: collects the reports still to be read and gives up the other markers.
  bool CollectAfterStop();
  // The marker command for the next number, which is added to `markers`.
  std::string NextMarker(std::vector<std::uint32_t>* markers);
  void DrainCard() const;

  const Driver& driver_;
  const Output& out_;
  SessionOptions options_;
  CardWatch* card_;
  bool open_ = false;
  std::string pending_;                         // the text being composed
  std::vector<std::uint32_t> pending_markers_;  // markers in it
  std::uint32_t next_marker_ = 0;
  std::optional<std::uint32_t> last_reported_;  // number of the last marker reported
  std::deque<std::uint32_t> outstanding_;
  std::deque<std::int32_t> expected_;  // the index number each outstanding marker comes back as
  std::optional<std::int32_t> last_index_;  // the index number of the last marker reported
  IndexRebuild rebuild_;
  std::vector<std::uint32_t> dropped_;
  std::vector<std::uint32_t> missing_;  // outstanding when a later Open began afresh
  std::vector<std::int32_t> reported_;
  std::vector<Callback> callbacks_;
  SessionCounts counts_;
  unsigned oddities_ = 0;
  bool raising_ = false;  // a callback now comes from RaiseIndex
};

}  // namespace korvu::host
