// Calls into the driver's operation table by slot number, with each slot's function type from the
// host's view of the table. The type fixes how many argument words are pushed and how wide the
// result is; every call goes through CallRaw, so the stack and the callee-saved registers are
// checked around each one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <tuple>
#include <type_traits>
#include <utility>

#include "call_thunk.h"
#include "check_log.h"
#include "hostview/host_slots.h"

namespace slottest {

namespace hv = hostview;

// Argument count, argument types and result type of one of the host's table function types.
// (GCC warns under -Wpedantic about thiscall on a plain function type; it applies it all the same.)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wattributes"
template <typename Fn>
struct FnTraits;
template <typename R, typename... A>
struct FnTraits<R(HOST_THISCALL*)(hv::Object*, A...)> {
  using Result = R;
  using Params = std::tuple<A...>;
  static constexpr uint32_t kWords = sizeof...(A);
  static_assert(((sizeof(A) <= 4) && ...), "every argument takes one 32-bit word");
};
#pragma GCC diagnostic pop

// The function type of each slot, as the host declares it.
template <hv::Slot S>
struct SlotType;
#define SLOTTEST_SLOT(SLOT, FN) \
  template <>                   \
  struct SlotType<hv::SLOT> {   \
    using Fn = hv::FN;          \
  };
SLOTTEST_SLOT(kGetSpeed, U32Fn)
SLOTTEST_SLOT(kGetVolume, U32Fn)
SLOTTEST_SLOT(kGetPitch, U16Fn)
SLOTTEST_SLOT(kGetPunctuation, U16Fn)
SLOTTEST_SLOT(kGetUpperCasePitchIncrement, U16Fn)
SLOTTEST_SLOT(kGetVoiceName, TextFn)
SLOTTEST_SLOT(kGetLanguage, TextFn)
SLOTTEST_SLOT(kGetMaxSpeed, U32Fn)
SLOTTEST_SLOT(kGetMinSpeed, U32Fn)
SLOTTEST_SLOT(kGetMaxPitch, U16Fn)
SLOTTEST_SLOT(kGetMinPitch, U16Fn)
SLOTTEST_SLOT(kGetMaxVolume, U32Fn)
SLOTTEST_SLOT(kGetMinVolume, U32Fn)
SLOTTEST_SLOT(kIndexCommand, TextOfU16Fn)
SLOTTEST_SLOT(kVoiceCommand, TextOfTextFn)
SLOTTEST_SLOT(kSpeedCommand, TextOfU32Fn)
SLOTTEST_SLOT(kPitchCommand, TextOfU16Fn)
SLOTTEST_SLOT(kVolumeCommand, TextOfU32Fn)
SLOTTEST_SLOT(kBlankCommand, TextOfU32Fn)
SLOTTEST_SLOT(kBlankText, TextFn)
SLOTTEST_SLOT(kGetSpeedIncrease, U32Fn)
SLOTTEST_SLOT(kGetPitchIncrease, U16Fn)
SLOTTEST_SLOT(kGetVolumeIncrease, U32Fn)
SLOTTEST_SLOT(kGetMinWordsInClause, U32Fn)
SLOTTEST_SLOT(kGetMaxWordsInClause, U32Fn)
SLOTTEST_SLOT(kGetMaxIndexDiff, U32Fn)
SLOTTEST_SLOT(kGetWordsForceSpeak, U16Fn)
SLOTTEST_SLOT(kGetZeroWord, U16Fn)
SLOTTEST_SLOT(kGetWordsAverageLength, U16Fn)
SLOTTEST_SLOT(kSpeak, StatusOfTextFn)
SLOTTEST_SLOT(kStop, StatusFn)
SLOTTEST_SLOT(kPause, StatusFn)
SLOTTEST_SLOT(kResume, StatusFn)
SLOTTEST_SLOT(kSetIndexCallback, SetIndexCallbackFn)
SLOTTEST_SLOT(kPollIndex, StatusFn)
SLOTTEST_SLOT(kListVoices, ListFn)
SLOTTEST_SLOT(kGetVoicePitch, I16OfTextFn)
SLOTTEST_SLOT(kGetVoiceVolume, I32OfTextFn)
SLOTTEST_SLOT(kGetVoiceSpeed, I32OfTextFn)
SLOTTEST_SLOT(kGetSynthName, TextFn)
SLOTTEST_SLOT(kOpen, OpenFn)
SLOTTEST_SLOT(kClose, StatusFn)
SLOTTEST_SLOT(kAlwaysOne, StatusFn)
SLOTTEST_SLOT(kIgnoreThree, VoidOfThreeFn)
SLOTTEST_SLOT(kListLanguages, ListFn)
SLOTTEST_SLOT(kFixedCode, I32OfU32Fn)
SLOTTEST_SLOT(kSetOptionA, VoidOfI32Fn)
SLOTTEST_SLOT(kQueryOptionA, StatusFn)
SLOTTEST_SLOT(kSetOptionB, VoidOfI32Fn)
SLOTTEST_SLOT(kQueryOptionB, StatusFn)
SLOTTEST_SLOT(kLoadSettings, StatusOfTextFn)
SLOTTEST_SLOT(kIgnoreOne, I32OfU32Fn)
SLOTTEST_SLOT(kSetRanges, StatusFn)
SLOTTEST_SLOT(kLoadInternalVoices, StatusFn)
SLOTTEST_SLOT(kDestructor, DestructorFn)
SLOTTEST_SLOT(kGetWordsCapacity, U16Fn)
SLOTTEST_SLOT(kGetInterfaceVersion, U32Fn)
SLOTTEST_SLOT(kRaiseIndex, I32OfI32Fn)
#undef SLOTTEST_SLOT

// What a function type says at the binary boundary: its argument words ('i' an integer, 'p' an
// address) and its result ('v' none, 'h' 16-bit, 'w' 32-bit, 't' text).
struct SlotShape {
  uint32_t words;
  char params[8];
  char result;
};

template <typename P>
constexpr char ParamKind() {
  return std::is_pointer_v<P> ? 'p' : 'i';
}

template <typename R>
constexpr char ResultKind() {
  if constexpr (std::is_void_v<R>)
    return 'v';
  else if constexpr (std::is_pointer_v<R>)
    return 't';
  else
    return sizeof(R) == 2 ? 'h' : 'w';
}

template <typename Fn>
SlotShape ShapeOfType() {
  using Traits = FnTraits<Fn>;
  SlotShape shape{Traits::kWords, {}, ResultKind<typename Traits::Result>()};
  [&]<size_t... I>(std::index_sequence<I...>) {
    ((shape.params[I] = ParamKind<std::tuple_element_t<I, typename Traits::Params>>()), ...);
  }
  (std::make_index_sequence<Traits::kWords>{});
  return shape;
}

bool SameShape(const SlotShape& a, const SlotShape& b);

// The shape of each slot's type as the host declares it.
const SlotShape& ShapeOf(int slot);

// Two slots whose entries can be exchanged in the table and still be called safely with each
// other's arguments: the same argument words, integers and addresses at the same places.
bool SameArguments(int first, int second);

// A 32-bit word pushed as it is, in place of an argument of the declared type (for example a 16-bit
// argument with its upper half set).
struct Word {
  uint32_t value;
};

template <typename R>
using ValueOf = std::conditional_t<std::is_void_v<R>, uint32_t, R>;

// A slot's result in its declared type (for no result, EAX as left), and the raw registers.
template <typename R>
struct Outcome {
  ValueOf<R> value;
  RawCall raw;
};

template <typename P, typename G>
uint32_t ToWord(G given) {
  if constexpr (std::is_same_v<G, Word>) {
    return given.value;
  } else {
    const P param = given;
    if constexpr (std::is_pointer_v<P>)
      return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(param));
    else
      return static_cast<uint32_t>(param);
  }
}

// A 16-bit result is in AX only: the upper half of EAX is not part of it.
template <typename R>
ValueOf<R> FromEax(uint32_t eax) {
  if constexpr (std::is_void_v<R>)
    return eax;
  else if constexpr (std::is_pointer_v<R>)
    return reinterpret_cast<R>(static_cast<uintptr_t>(eax));
  else if constexpr (sizeof(R) == 2)
    return static_cast<R>(static_cast<uint16_t>(eax & 0xFFFFu));
  else
    return static_cast<R>(eax);
}

class SlotCaller {
 public:
  SlotCaller(hv::Object* object, CheckLog& log) : object_(object), log_(log) {}

  hv::Object* object() const { return object_; }
  void* const* table() const { return *reinterpret_cast<void* const* const*>(object_); }

  template <hv::Slot S, typename... G>
  auto Call(G... given) {
    return CallAs<typename SlotType<S>::Fn>(S, given...);
  }

  // Calls slot `slot` as a function of type Fn, which must be the slot's type.
  template <typename Fn, typename... G>
  Outcome<typename FnTraits<Fn>::Result> CallAs(hv::Slot slot, G... given) {
    using Traits = FnTraits<Fn>;
    static_assert(sizeof...(G) == Traits::kWords, "one value per argument of the slot");
    if (!SameShape(ShapeOf(slot), ShapeOfType<Fn>())) {
      std::printf("test error: slot %d %s called through a type of another shape\n", slot,
                  SlotName(slot));
      std::exit(2);
    }
    uint32_t words[Traits::kWords + 1] = {};
    [&]<size_t... I>(std::index_sequence<I...>) {
      ((words[I] = ToWord<std::tuple_element_t<I, typename Traits::Params>>(given)), ...);
    }
    (std::index_sequence_for<G...>{});

    log_.CountCall(slot);
    const RawCall raw = CallRaw(table()[slot], object_, words, Traits::kWords);
    log_.Stack(slot, raw.espDelta == 0 && raw.ebx == kSentinelEbx && raw.edi == kSentinelEdi,
               "stack or registers not kept across the call: ESP moved by %+d bytes with %u "
               "argument words pushed (a __thiscall callee pops exactly its own), EBX %08lx, "
               "EDI %08lx",
               static_cast<int>(raw.espDelta), static_cast<unsigned>(Traits::kWords),
               static_cast<unsigned long>(raw.ebx), static_cast<unsigned long>(raw.edi));
    return {FromEax<typename Traits::Result>(raw.eax), raw};
  }

 private:
  hv::Object* object_;
  CheckLog& log_;
};

}  // namespace slottest
