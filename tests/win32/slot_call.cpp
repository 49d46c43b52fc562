/*
 * Turns each slot's host function type into a shape record, held in a table built on first use,
 * and compares slots through those records.
 */
#include "slot_call.h"

#include <array>
#include <cstring>

namespace slottest {

namespace {

// Every slot needs a SlotType: a missing one stops the build here.
template <size_t... S>
std::array<SlotShape, hv::kSlotCount> MakeShapes(std::index_sequence<S...>) {
  return {ShapeOfType<typename SlotType<static_cast<hv::Slot>(S)>::Fn>()...};
}

const std::array<SlotShape, hv::kSlotCount>& Shapes() {
  static const std::array<SlotShape, hv::kSlotCount> shapes =
      MakeShapes(std::make_index_sequence<hv::kSlotCount>{});
  return shapes;
}

}  // namespace

const SlotShape& ShapeOf(int slot) {
  return Shapes()[static_cast<size_t>(slot)];
}

// Unused places in params are zero, so comparing all eight bytes is exact.
bool SameShape(const SlotShape& a, const SlotShape& b) {
  return a.words == b.words && std::memcmp(a.params, b.params, sizeof a.params) == 0 &&
         a.result == b.result;
}

// Leaves the result kind out: U16Fn and U32Fn slots match here but differ in SameShape.
bool SameArguments(int first, int second) {
  const SlotShape& a = ShapeOf(first);
  const SlotShape& b = ShapeOf(second);
  return a.words == b.words && std::memcmp(a.params, b.params, sizeof a.params) == 0;
}

}  // namespace slottest
