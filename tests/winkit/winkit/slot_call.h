// Calls into the driver's operation table by slot number, through the thunk, with each slot's
// function type from the host view (hostview/host_slots.h). The type fixes how many argument words
// are pushed and how wide the result is. Around every call the log gets one stack check: ESP back
// where it was (a __thiscall callee pops exactly its own arguments), EBX, ESI, EDI and EBP kept,
// and the guard area above the arguments untouched (thiscall.h); a slot with a result also gets
// one result check that the callee wrote it (EAX, or AX for a 16-bit result, is no longer the
// sentinel).
//
//   winkit::CheckLog log;                      // inside a GoogleTest test, failures are its own
//   winkit::SlotCaller call(object, log);
//   int32_t status = call.Call<hostview::kSpeak>("Hello").value;
//   call.Call<hostview::kPitchCommand>(winkit::Word{0xABCD0032u});  // a raw word, upper half set
//   call.CallAs<hostview::StatusFn>(slot);     // a slot known at run time, in its own type
//
// Each argument must convert to its parameter without narrowing (or be a Word), as with
// hostview::Call; a wrong one does not compile.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <tuple>
#include <type_traits>
#include <utility>

#include "hostview/host_slots.h"
#include "winkit/checks.h"
#include "winkit/thiscall.h"

namespace winkit {

namespace hv = hostview;

// A 32-bit word pushed as it is, in place of an argument of the declared type (for example a 16-bit
// argument with its upper half set).
struct Word {
  uint32_t value;
};

// What a function type says at the binary boundary: its argument words ('i' an integer, 'p' an
// address) and its result ('v' none, 'h' 16-bit, 'w' 32-bit, 't' text or other address).
struct SlotShape {
  uint32_t words;
  char params[8];
  char result;
};

namespace detail {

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

template <typename... P>
constexpr SlotShape ShapeOfParams(char result) {
  static_assert(sizeof...(P) <= 8, "a shape holds up to eight parameters");
  static_assert(((sizeof(P) <= 4) && ...), "every argument takes one 32-bit word");
  SlotShape shape{sizeof...(P), {ParamKind<P>()...}, result};
  return shape;
}

template <typename Fn, typename List>
struct ShapeOfList;
template <typename Fn, typename... P>
struct ShapeOfList<Fn, hv::TypeList<P...>> {
  static constexpr SlotShape kShape =
      ShapeOfParams<P...>(ResultKind<typename hv::FnTraits<Fn>::Result>());
};

template <typename Fn, typename List>
struct ParamAt;
template <typename Fn, typename... P>
struct ParamAt<Fn, hv::TypeList<P...>> {
  using Tuple = std::tuple<P...>;
};

template <typename G, typename P>
concept GivenFor = std::is_same_v<G, Word> || hv::ArgumentFor<G, P>;

template <typename Fn, typename List, typename... G>
struct GivenFitImpl;
template <typename Fn, typename... P, typename... G>
struct GivenFitImpl<Fn, hv::TypeList<P...>, G...> {
  static constexpr bool Fit() {
    if constexpr (sizeof...(G) != sizeof...(P))
      return false;
    else
      return (GivenFor<G, P> && ...);
  }
};

}  // namespace detail

template <typename Fn>
constexpr SlotShape ShapeOfType() {
  return detail::ShapeOfList<Fn, typename hv::FnTraits<Fn>::Params>::kShape;
}

// Arguments for a call through Fn: as many as it takes, each a Word or a value that converts to
// its parameter without narrowing.
template <typename Fn, typename... G>
concept GivenFit = detail::GivenFitImpl<Fn, typename hv::FnTraits<Fn>::Params, G...>::Fit();

bool SameShape(const SlotShape& a, const SlotShape& b);

// The shape of each slot's type as the host declares it.
const SlotShape& ShapeOf(int slot);

// Two slots whose entries can be exchanged in the table and still be called safely with each
// other's arguments: the same argument words, integers and addresses at the same places.
bool SameArguments(int first, int second);

template <typename R>
using ValueOf = std::conditional_t<std::is_void_v<R>, uint32_t, R>;

// A slot's result in its declared type (for no result, EAX as left), and the raw registers.
template <typename R>
struct Outcome {
  ValueOf<R> value;
  RawCall raw;
};

namespace detail {

template <typename P, typename G>
uint32_t ToWord(G given) {
  if constexpr (std::is_same_v<G, Word>) {
    return given.value;
  } else {
    const P param{given};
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

}  // namespace detail

// The checks made around every slot call, on what the thunk saw.
void CheckSlotCall(CheckLog& log, int slot, const SlotShape& shape, const RawCall& raw);

class SlotCaller {
 public:
  SlotCaller(hv::Object* object, CheckLog& log) : object_(object), log_(log) {}

  hv::Object* object() const { return object_; }
  void* const* table() const { return *reinterpret_cast<void* const* const*>(object_); }

  template <hv::Slot S, typename... G>
  requires GivenFit<hv::SlotFn<S>, G...>
  auto Call(G... given) { return Through<hv::SlotFn<S>>(S, given...); }

  // Calls slot `slot` as a function of type Fn, which must be the slot's type.
  template <typename Fn, typename... G>
  requires GivenFit<Fn, G...>
  auto CallAs(hv::Slot slot, G... given) {
    if (!hv::IsTypeOf<Fn>(slot)) {
      std::printf("test error: slot %d %s called through a type that is not its own\n",
                  static_cast<int>(slot), hv::SlotName(slot));
      std::exit(2);
    }
    return Through<Fn>(slot, given...);
  }

 private:
  template <typename Fn, typename... G>
  Outcome<typename hv::FnTraits<Fn>::Result> Through(hv::Slot slot, G... given) {
    using R = typename hv::FnTraits<Fn>::Result;
    using Params = typename detail::ParamAt<Fn, typename hv::FnTraits<Fn>::Params>::Tuple;
    uint32_t words[sizeof...(G) + 1] = {};
    [&]<size_t... I>(std::index_sequence<I...>) {
      ((words[I] = detail::ToWord<std::tuple_element_t<I, Params>>(given)), ...);
    }
    (std::index_sequence_for<G...>{});

    log_.CountCall(slot);
    const RawCall raw = CallRaw(table()[slot], object_, words, sizeof...(G));
    CheckSlotCall(log_, slot, ShapeOfType<Fn>(), raw);
    return {detail::FromEax<R>(raw.eax), raw};
  }

  hv::Object* object_;
  CheckLog& log_;
};

}  // namespace winkit
