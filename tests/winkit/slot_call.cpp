#include "winkit/slot_call.h"

#include <array>
#include <cstring>

namespace winkit {

namespace {

template <size_t... S>
constexpr std::array<SlotShape, hv::kSlotCount> MakeShapes(std::index_sequence<S...>) {
  return {ShapeOfType<hv::SlotFn<static_cast<hv::Slot>(S)>>()...};
}

constexpr std::array<SlotShape, hv::kSlotCount> kShapes =
    MakeShapes(std::make_index_sequence<hv::kSlotCount>{});

}  // namespace

const SlotShape& ShapeOf(int slot) {
  return kShapes[static_cast<size_t>(slot)];
}

bool SameShape(const SlotShape& a, const SlotShape& b) {
  return a.words == b.words && std::memcmp(a.params, b.params, sizeof a.params) == 0 &&
         a.result == b.result;
}

bool SameArguments(int first, int second) {
  const SlotShape& a = ShapeOf(first);
  const SlotShape& b = ShapeOf(second);
  return a.words == b.words && std::memcmp(a.params, b.params, sizeof a.params) == 0;
}

void CheckSlotCall(CheckLog& log, int slot, const SlotShape& shape, const RawCall& raw) {
  log.Stack(slot, KeptAcross(raw, 0),
            "stack or registers not kept across the call: ESP moved by %+d bytes with %u "
            "argument words pushed (a __thiscall callee pops exactly its own), EBX %08lx, "
            "ESI %08lx, EDI %08lx, EBP %08lx, %lu words of the caller's stack above the "
            "arguments overwritten",
            static_cast<int>(raw.espDelta), static_cast<unsigned>(shape.words),
            static_cast<unsigned long>(raw.ebx), static_cast<unsigned long>(raw.esi),
            static_cast<unsigned long>(raw.edi), static_cast<unsigned long>(raw.ebp),
            static_cast<unsigned long>(raw.guardWritten));
  if (shape.result == 'v')
    return;
  const bool written = shape.result == 'h' ? (raw.eax & 0xFFFFu) != (kSentinelEax & 0xFFFFu)
                                           : raw.eax != kSentinelEax;
  log.Result(slot, written, "the result was never written: %s still holds the sentinel %08lx",
             shape.result == 'h' ? "AX" : "EAX", static_cast<unsigned long>(raw.eax));
}

}  // namespace winkit
