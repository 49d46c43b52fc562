// The simulated card: queue, pacing and reports.
#include "korvu_sim/card_model.h"

#include <utility>

namespace korvu::sim {
namespace {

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
  if (b != trace::kEndByte) {
    open_.push_back(static_cast<char>(b));
    return;
  }
  Piece piece;
  piece.tokens = trace::Tokenize(open_);
  open_.clear();
  pieces_.push_back(std::move(piece));
}

void CardModel::WriteByteImmediate(std::int32_t value) {
  if (LowByte(value) != trace::kStopByte) {
    return;
  }
  open_.clear();
  pieces_.clear();
}

std::int32_t CardModel::ReadByte() {
  Advance();
  if (switches_.read_script) {
    const std::vector<std::int32_t>& script = *switches_.read_script;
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

void CardModel::Pass(const trace::Token& command) {
  if (command.kind == trace::TokenKind::kIndex && command.number <= kMaxMarker &&
      reports_.size() < kMaxPendingReports) {
    reports_.push_back(static_cast<std::int32_t>(command.number));
  }
}

void CardModel::Advance() {
  if (paused_ || switches_.pace == 0) {
    return;
  }
  std::uint32_t budget = switches_.pace;
  while (!pieces_.empty()) {
    Piece& piece = pieces_.front();
    if (piece.next == piece.tokens.size()) {
      pieces_.pop_front();
      ++finished_pieces_;
      continue;
    }
    const trace::Token& token = piece.tokens[piece.next];
    if (token.kind != trace::TokenKind::kChar) {
      Pass(token);
      ++piece.next;
      continue;
    }
    if (budget == 0) {
      return;
    }
    spoken_.push_back(static_cast<char>(token.byte));
    --budget;
    ++piece.next;
  }
}

}  // namespace korvu::sim
