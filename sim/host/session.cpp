// The host's speech session: composing texts, placing markers, polling and the callback.
#include "korvu_host/session.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>

#include "korvu_host/text.h"
#include "korvu_language/control_language.h"

namespace korvu::host {

// The host's own copy of the driver's index rule, the oracle of session.h: not shared with src/.
std::int32_t IndexRebuild::Next(std::uint32_t card_number) {
  constexpr std::uint32_t kLastBeforeWrap = 99;
  if (last_ == kLastBeforeWrap && card_number == 0) {
    hundreds_ = static_cast<std::uint16_t>(hundreds_ + 1);
  } else if (card_number < last_) {
    hundreds_ = 0;
  }
  last_ = card_number;
  return static_cast<std::int32_t>((card_number + 100u * hundreds_) & 0xFFFFu);
}

IndexRebuild IndexRebuild::After(std::uint32_t index) {
  IndexRebuild rebuild;
  rebuild.last_ = index % 100;
  rebuild.hundreds_ = static_cast<std::uint16_t>(index / 100);
  return rebuild;
}

namespace {

// The one session the callback reports to; the driver's callback carries only a 32-bit value.
Session* g_session = nullptr;

// A text that begins with the stop byte is a stop, not speech.
constexpr char kStopByte = 0x18;

// The card's marker command carries the number modulo 100.
constexpr std::uint32_t kMarkerModulus = 100;
constexpr std::uint32_t kIndexMask = 0xFFFF;

// What IndexCommand is given for marker n: n itself while it fits the slot's 16 bits (so that
// the driver's own modulo is exercised), beyond that n modulo 100, which is what the card must see
// for the driver's running number to go on as n's low 16 bits.
std::uint16_t BuilderArgument(std::uint32_t number) {
  return static_cast<std::uint16_t>(number <= kIndexMask ? number : number % kMarkerModulus);
}

std::string Numbers(const std::vector<std::uint32_t>& numbers) {
  std::vector<std::uint32_t> sorted(numbers);
  std::sort(sorted.begin(), sorted.end());
  return Ranges(sorted);
}

// A text longer than this is shown in the commentary by its start and its end only, so that the
// line (and what decoding it costs) stays the same size however long the text is.
constexpr std::size_t kShownHeadBytes = 160;
constexpr std::size_t kShownTailBytes = 48;
// No command of the card's language is longer than this (Ctrl-A, digits, its letter).
constexpr std::size_t kLongestCommand = 16;

// Renders bytes as Decode does, leaving out a command that the bytes end in the middle of.
void Render(std::string_view bytes, std::string* out) {
  trace::TokenStream stream;
  trace::TokenRenderer renderer;
  std::vector<trace::Token> tokens;
  for (const char c : bytes) {
    stream.Push(static_cast<std::uint8_t>(c), &tokens);
    for (const trace::Token& token : tokens) {
      renderer.Append(token, out);
    }
    tokens.clear();
  }
}

// Where a command could begin at or after `at`, so that rendering from there never starts inside
// one: a Ctrl-A shortly before `at` whose command may run past it, or `at` itself.
std::size_t SafeStart(std::string_view text, std::size_t at) {
  const std::size_t from = at > kLongestCommand ? at - kLongestCommand : 0;
  const std::size_t found =
      text.substr(from, at - from).rfind(static_cast<char>(trace::kCommandByte));
  return found == std::string_view::npos ? at : from + found;
}

// The text of a Speak as the commentary shows it, with its closing "<end>".
std::string Shown(std::string_view text) {
  if (text.size() <= kShownHeadBytes + kShownTailBytes) {
    return trace::Decode(std::string(text) + '\0');
  }
  std::string shown;
  Render(text.substr(0, kShownHeadBytes), &shown);
  const std::size_t tail = SafeStart(text, text.size() - kShownTailBytes);
  shown += " ... (" + std::to_string(tail) + " bytes in all up to here) ... ";
  shown += trace::Decode(std::string(text.substr(tail)) + '\0');
  return shown;
}

// The last token of a text is a character, not a command: a text that ends with a command has a
// Ctrl-A among its last bytes, and only those need decoding.
bool EndsWithCharacter(std::string_view text) {
  const std::size_t from = SafeStart(text, text.size());
  const std::vector<trace::Token> tokens = trace::Tokenize(text.substr(from));
  return tokens.empty() || tokens.back().kind == trace::TokenKind::kChar;
}

}  // namespace

Session::Session(const Driver& driver, const Output& out, const SessionOptions& options,
                 CardWatch* card)
    : driver_(driver), out_(out), options_(options), card_(card) {
  g_session = this;
  const std::int32_t status = driver_.SetIndexCallback(&Session::OnIndex, options_.callback_value);
  out_.Chatter("SetIndexCallback: value " + std::to_string(options_.callback_value) + ", status " +
               std::to_string(status));
}

Session::~Session() {
  if (open_) {
    Close();
  }
  const std::int32_t status = driver_.SetIndexCallback(nullptr, 0);
  out_.Chatter("SetIndexCallback: none, status " + std::to_string(status));
  g_session = nullptr;
}

std::int32_t HOST_CDECL Session::OnIndex(std::int32_t value, std::int32_t index) {
  if (g_session == nullptr) {
    return 0;
  }
  return g_session->Report(value, index);
}

std::int32_t Session::Report(std::int32_t value, std::int32_t index) {
  callbacks_.push_back(Callback{value, index, raising_});
  std::string line = "index " + std::to_string(index) + " (callback value " + std::to_string(value);
  if (value != options_.callback_value) {
    line += "; registered " + std::to_string(options_.callback_value);
    ++oddities_;
  }
  if (raising_) {
    line += "; raised";
  } else {
    ++counts_.reports;
    reported_.push_back(index);
    const auto found = std::find(expected_.begin(), expected_.end(), index);
    if (found == expected_.end()) {
      line += "; not a marker placed";
      ++counts_.unexpected;
      ++oddities_;
    } else {
      if (found != expected_.begin()) {
        line += "; out of order";
        ++oddities_;
      }
      const auto number = outstanding_.begin() + (found - expected_.begin());
      if (*number != static_cast<std::uint32_t>(index)) {
        line += "; marker " + std::to_string(*number);
      }
      last_reported_ = *number;
      last_index_ = index;
      outstanding_.erase(number);
      expected_.erase(found);
    }
  }
  out_.Line(line + ")");
  // RaiseIndex hands this back; it tells the callbacks apart.
  return static_cast<std::int32_t>(callbacks_.size());
}

bool Session::Status(const char* operation, std::int32_t status) const {
  if (status != 0) {
    out_.Error(std::string(operation) + " returned status " + std::to_string(status));
    return false;
  }
  return true;
}

void Session::DrainCard() const {
  if (card_ != nullptr) {
    card_->Drain(out_);
  }
}

bool Session::Open(std::string_view why) {
  const std::int32_t status = driver_.Open();
  if (card_ != nullptr) {
    card_->Attach(out_);  // Open loads the card: what it did so far comes with the attach
  }
  DrainCard();
  const std::string because = why.empty() ? std::string() : " (" + std::string(why) + ")";
  out_.Chatter("Open: status " + std::to_string(status) + because);
  if (status != 0) {
    out_.Error("Open failed with status " + std::to_string(status) +
               " (korvudll.dll is not beside the driver, beside the host or in the system "
               "folder, or the card cannot be used)");
    return false;
  }
  open_ = true;
  ++counts_.opens;
  // The driver starts its running number afresh; markers of an earlier connection are gone.
  next_marker_ = 0;
  last_reported_.reset();
  last_index_.reset();
  rebuild_ = IndexRebuild{};
  // Those an earlier connection never reported stay missing.
  missing_.insert(missing_.end(), outstanding_.begin(), outstanding_.end());
  outstanding_.clear();
  expected_.clear();
  return true;
}

void Session::Close(std::string_view why) {
  const std::int32_t status = driver_.Close();
  DrainCard();
  open_ = false;
  const std::string because = why.empty() ? std::string() : " (" + std::string(why) + ")";
  out_.Chatter("Close: status " + std::to_string(status) + because);
}

std::vector<std::uint32_t> Session::Missing() const {
  std::vector<std::uint32_t> missing(missing_);
  missing.insert(missing.end(), outstanding_.begin(), outstanding_.end());
  return missing;
}

void Session::AddCommand(const std::string& what, const std::string& command) {
  out_.Chatter(what + " = " + trace::DecodeCommand(command));
  pending_ += command;
}

void Session::AddWords(const std::string& words) {
  pending_ += words;
}

std::string Session::NextMarker(std::vector<std::uint32_t>* markers) {
  const std::uint32_t number = next_marker_++;
  markers->push_back(number);
  return driver_.IndexCommand(BuilderArgument(number));
}

void Session::AddMarker(std::optional<std::uint16_t> number) {
  if (!number) {
    pending_ += NextMarker(&pending_markers_);
    return;
  }
  pending_markers_.push_back(*number);
  pending_ += driver_.IndexCommand(*number);
  next_marker_ = std::max<std::uint32_t>(next_marker_, *number + 1u);
}

bool Session::Speak(const std::string& text, std::vector<std::uint32_t> markers) {
  // The driver reads up to the first NUL: what stands behind one would never reach the card.
  if (std::memchr(text.data(), '\0', text.size()) != nullptr) {
    out_.Error("the text holds a NUL byte; nothing of it was spoken");
    return false;
  }
  // A text that begins with the stop byte sends that byte alone; the rest, markers included, is
  // not spoken.
  const bool stop = !text.empty() && text.front() == kStopByte;
  const std::uint64_t bytes = stop ? 1 : text.size() + 1;
  if (card_ != nullptr && card_->has_trace()) {
    // The card's own trace line shows what arrived; say only how much went.
    std::string line = "Speak: " + std::to_string(bytes) + (stop ? " byte (a stop)" : " bytes");
    if (!stop && !markers.empty()) {
      line += (markers.size() == 1 ? ", marker " : ", markers ") + Numbers(markers);
    }
    out_.Chatter(line);
  } else {
    out_.Chatter("Speak: " + Shown(text));
  }
  const std::int32_t status = driver_.Speak(text);
  DrainCard();
  if (!Status("Speak", status)) {
    return false;
  }
  counts_.bytes_sent += bytes;
  if (stop) {
    return CollectAfterStop();
  }
  counts_.markers_placed += markers.size();
  for (std::uint32_t number : markers) {
    outstanding_.push_back(number);
    expected_.push_back(rebuild_.Next(number % kMarkerModulus));
  }
  return true;
}

bool Session::SpeakPending() {
  std::string text;
  std::vector<std::uint32_t> markers;
  text.swap(pending_);
  markers.swap(pending_markers_);
  return Speak(text, std::move(markers));
}

bool Session::SpeakSentences(const std::string& text) {
  const std::vector<std::string> sentences = SplitSentences(text);
  if (sentences.empty()) {
    out_.Error("nothing to say in \"" + text + "\"");
    return false;
  }
  std::string composed;
  std::vector<std::uint32_t> markers;
  composed.swap(pending_);
  markers.swap(pending_markers_);
  // Words composed before need a space before the first sentence; commands do not.
  if (!composed.empty() && composed.back() != ' ' && EndsWithCharacter(composed)) {
    composed += ' ';
  }
  for (std::size_t i = 0; i < sentences.size(); ++i) {
    if (i > 0) {
      composed += ' ';
    }
    composed += sentences[i];
    composed += NextMarker(&markers);
  }
  return Speak(composed, std::move(markers));
}

bool Session::SpeakLine(std::string* line) {
  std::vector<std::uint32_t> markers;
  markers.swap(pending_markers_);
  if (!pending_.empty()) {
    line->insert(0, pending_);
    pending_.clear();
  }
  line->append(NextMarker(&markers));
  return Speak(*line, std::move(markers));
}

bool Session::Poll(unsigned count) {
  const std::uint64_t before = counts_.reports;
  for (unsigned i = 0; i < count; ++i) {
    if (!Status("PollIndex", driver_.PollIndex())) {
      return false;
    }
    platform::SleepMilliseconds(options_.interval_ms);
  }
  out_.Chatter(Count(count, "poll") + ": " + Count(counts_.reports - before, "report"));
  return true;
}

std::optional<unsigned> Session::PollUntilQuiet() {
  unsigned polls = 0;
  unsigned quiet = 0;
  while (!outstanding_.empty() && quiet < options_.quiet_polls) {
    const std::uint64_t before = counts_.reports;
    if (!Status("PollIndex", driver_.PollIndex())) {
      return std::nullopt;
    }
    ++polls;
    quiet = counts_.reports > before ? 0 : quiet + 1;
    platform::SleepMilliseconds(options_.interval_ms);
  }
  return polls;
}

bool Session::Wait() {
  const std::optional<unsigned> polls = PollUntilQuiet();
  if (!polls) {
    return false;
  }
  if (outstanding_.empty()) {
    out_.Chatter("every marker reported (" + Count(*polls, "poll") + ")");
    return true;
  }
  const std::vector<std::uint32_t> left(outstanding_.begin(), outstanding_.end());
  out_.Line(Count(left.size(), "marker") + " not reported after " +
            Count(options_.quiet_polls, "poll") + " without a report: " + Numbers(left));
  return true;
}

bool Session::Stop() {
  const std::int32_t status = driver_.Stop();
  DrainCard();
  if (!Status("Stop", status)) {
    return false;
  }
  counts_.bytes_sent += 1;
  out_.Chatter("Stop: status 0");
  return CollectAfterStop();
}

bool Session::CollectAfterStop() {
  // Reports of markers the card passed before the stop can still be read.
  if (!PollUntilQuiet()) {
    return false;
  }
  if (outstanding_.empty()) {
    return true;
  }
  const std::vector<std::uint32_t> gone(outstanding_.begin(), outstanding_.end());
  out_.Line("stop dropped " + Count(gone.size(), "marker") + ": " + Numbers(gone));
  dropped_.insert(dropped_.end(), gone.begin(), gone.end());
  outstanding_.clear();
  expected_.clear();
  // The driver's numbering stands where the last report left it.
  rebuild_ =
      last_index_ ? IndexRebuild::After(static_cast<std::uint32_t>(*last_index_)) : IndexRebuild{};
  // The card never saw the dropped numbers pass: go on right after the last one it reported.
  next_marker_ = last_reported_ ? *last_reported_ + 1 : 0;
  return true;
}

bool Session::Pause() {
  const std::int32_t status = driver_.Pause();
  DrainCard();
  if (!Status("Pause", status)) {
    return false;
  }
  out_.Chatter("Pause: status 0");
  return true;
}

bool Session::Resume() {
  const std::int32_t status = driver_.Resume();
  DrainCard();
  if (!Status("Resume", status)) {
    return false;
  }
  out_.Chatter("Resume: status 0");
  return true;
}

std::int32_t Session::Raise(std::int32_t number) {
  raising_ = true;
  const std::int32_t result = driver_.RaiseIndex(number);
  raising_ = false;
  out_.Line("RaiseIndex(" + std::to_string(number) + ") returned " + std::to_string(result));
  return result;
}

}  // namespace korvu::host
