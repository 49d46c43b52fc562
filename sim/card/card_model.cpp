// The simulated card: queue, pacing and reports.
#include "korvu_sim/card_model.h"

#include <algorithm>
#include <utility>

namespace korvu::sim {
namespace {

// Keeps only the low 8 bits, so 0x141 gives 0x41 and -1 gives 255.
std::uint8_t LowByte(std::int32_t value) {
  return static_cast<std::uint8_t>(value & 0xFF);
}

// Highest marker number the card reports; the driver's marker command has two digits.
constexpr std::uint32_t kMaxMarker = 99;

}  // namespace

void CardModel::Configure(const CardSwitches& switches) {
  switches_ = switches;
  script_next_ = 0;
}

void CardModel::WriteByte(std::int32_t value) {
  const std::uint8_t b = LowByte(value);
  queue_.Push(static_cast<char>(b));
  if (b == trace::kEndByte) {
    // The closing byte turns all the open bytes into a readable piece at once, itself included.
    open_bytes_ = 0;
    ++queued_pieces_;
  } else {
    ++open_bytes_;
  }
}

void CardModel::WriteByteImmediate(std::int32_t value) {
  if (LowByte(value) != trace::kStopByte) {
    return;
  }
  queue_.Clear();
  open_bytes_ = 0;
  queued_pieces_ = 0;
  // Bytes already popped from the queue may still sit in the reader or in ready_, so both are
  // emptied too. reports_ is left alone.
  reader_.Reset();
  ready_.clear();
}

bool CardModel::NextToken(Token* token) {
  // Only bytes of closed pieces are read: those before the open bytes at the end.
  // A token given back comes first, then those the reader has completed.
  if (!ready_.empty()) {
    *token = std::move(ready_.front());
    ready_.pop_front();
  } else {
    while (!reader_.Next(token)) {
      // With 7 bytes queued and 3 of them open, only the first 4 may be popped. Stopping here
      // keeps the reader from seeing text that is not closed yet.
      if (queue_.size() <= open_bytes_) {
        return false;
      }
      reader_.Push(static_cast<std::uint8_t>(queue_.Pop()));
    }
  }
  // The counts move when the end token is taken out, not when its last character is spoken;
  // PutBack reverses both.
  if (token->kind == trace::TokenKind::kEnd) {
    --queued_pieces_;
    ++finished_pieces_;
  }
  return true;
}

void CardModel::PutBack(Token token) {
  if (token.kind == trace::TokenKind::kEnd) {
    ++queued_pieces_;
    --finished_pieces_;
  }
  ready_.push_front(std::move(token));
}

void CardModel::Pass(const Token& command) {
  if (command.kind == trace::TokenKind::kIndex && command.number <= kMaxMarker &&
      reports_.size() < kMaxPendingReports) {
    reports_.push_back(static_cast<std::int32_t>(command.number));
  }
}

std::int32_t CardModel::TakeReport() {
  if (switches_.read_script) {
    const std::vector<std::int32_t>& script = *switches_.read_script;
    // Speech still passes markers under a script. Clearing them on each read keeps them from
    // filling the deque or surfacing after a Configure without a script.
    reports_.clear();  // the script stands in for them
    if (script_next_ < script.size()) {
      return script[script_next_++];
    }
    return kNoReport;
  }
  if (reports_.empty()) {
    return kNoReport;
  }
  const std::int32_t report = reports_.front();
  reports_.pop_front();
  return report;
}

bool CardModel::TakeReportsThrough(std::int32_t number) {
  const auto found = std::find(reports_.begin(), reports_.end(), number);
  if (found == reports_.end()) {
    return false;
  }
  // Erases up to and including the first match: 3, 5, 5, 7 taken through 5 leaves 5, 7.
  reports_.erase(reports_.begin(), found + 1);
  return true;
}

std::int32_t CardModel::ReadByte() {
  Advance();
  return TakeReport();
}

void CardModel::Advance() {
  // A pace of 0 returns before any token is taken, so not even a marker at the very front is
  // passed.
  if (paused_ || switches_.pace == 0) {
    return;
  }
  std::uint32_t budget = switches_.pace;
  Token token;
  while (NextToken(&token)) {
    if (token.kind != trace::TokenKind::kChar) {
      Pass(token);
      continue;
    }
    // The budget is checked only once a further character turns up, so commands after the last one
    // spoken still pass. With pace 2 and a, b, marker 7, c, one call speaks a and b, reports 7 and
    // gives c back; without PutBack, c would be lost.
    if (budget == 0) {
      PutBack(std::move(token));
      return;
    }
    ++spoken_count_;
    if (listener_ != nullptr) {
      listener_->Spoken(token.byte);
    }
    --budget;
  }
}

}  // namespace korvu::sim
