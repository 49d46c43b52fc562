// The driver's operation table as the host sees it, written from the host's calling order alone (it
// includes nothing of the driver). The host holds the object's address, reads the table address
// from its first word and calls entry N with the object as the hidden first argument: __thiscall on
// 32-bit Windows, the ordinary first argument elsewhere. Every type gives the slot's argument and
// result widths exactly.
//
// The table is written once, in HOSTVIEW_SLOTS: slot number, name and function type per line. From
// it come the Slot enum, SlotFn<slot> (the slot's function type), SlotName(slot) for failure lines
// and the calls:
//
//   Call<kSpeak>(object, text)     the slot fixed at compile time; every argument must convert to
//                                  the slot's parameter type without narrowing, or the call does
//                                  not compile
//   Call<StatusFn>(object, slot)   the slot known only at run time; Fn must be the slot's type,
//   At<StatusFn>(object, slot)     which is checked when called (a mismatch stops the program),
//                                  and the arguments as above
//
// The driver declares its classes by hand and never includes this file, and the host built for the
// Microsoft ABI (tests/msvc-host) declares the table on its own too: a slot out of place in one is
// caught by calls through another.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <type_traits>
#include <utility>

#if defined(__i386__)
#define HOST_THISCALL __attribute__((thiscall))
#define HOST_CDECL __attribute__((cdecl))
#else
#define HOST_THISCALL
#define HOST_CDECL
#endif

namespace hostview {

struct Object;  // the driver object: its first word is the table's address
using Text = const char*;
using IndexCallback = int32_t(HOST_CDECL*)(int32_t callbackData, int32_t index);

// Exports, looked up by name or ordinal.
using GetTTSInterfaceFn = int32_t(HOST_CDECL*)(Object** driver);
using GetTTSInterfaceVersionFn = uint32_t(HOST_CDECL*)();
constexpr uint16_t kGetTTSInterfaceOrdinal = 1;
constexpr uint16_t kGetTTSInterfaceVersionOrdinal = 2;
constexpr uint32_t kInterfaceVersion = 0x03000000;

// Function types by shape. The object is always the first argument.
// GCC applies thiscall to these plain function-pointer types (the calls load ECX and let the callee
// pop), but under -Wpedantic it warns that the attribute sits on a non-member; the warning is
// silenced for these declarations only.
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wattributes"
#endif
using U32Fn = uint32_t(HOST_THISCALL*)(Object*);
using U16Fn = uint16_t(HOST_THISCALL*)(Object*);
using TextFn = Text(HOST_THISCALL*)(Object*);
using TextOfU16Fn = Text(HOST_THISCALL*)(Object*, uint16_t);
using TextOfU32Fn = Text(HOST_THISCALL*)(Object*, uint32_t);
using TextOfTextFn = Text(HOST_THISCALL*)(Object*, Text);
using StatusFn = int32_t(HOST_THISCALL*)(Object*);
using StatusOfTextFn = int32_t(HOST_THISCALL*)(Object*, Text);
using SetIndexCallbackFn = int32_t(HOST_THISCALL*)(Object*, IndexCallback, int32_t);
using ListFn = int32_t(HOST_THISCALL*)(Object*, Text* names, uint32_t ignored, uint16_t* count);
using I16OfTextFn = int16_t(HOST_THISCALL*)(Object*, Text);
using I32OfTextFn = int32_t(HOST_THISCALL*)(Object*, Text);
using OpenFn = int32_t(HOST_THISCALL*)(Object*, uint32_t, uint32_t, uint32_t, uint32_t);
using VoidOfThreeFn = void(HOST_THISCALL*)(Object*, uint32_t, uint32_t, uint32_t);
using I32OfU32Fn = int32_t(HOST_THISCALL*)(Object*, uint32_t);
using VoidOfI32Fn = void(HOST_THISCALL*)(Object*, int32_t);
using DestructorFn = void*(HOST_THISCALL*)(Object*, uint32_t flags);
using I32OfI32Fn = int32_t(HOST_THISCALL*)(Object*, int32_t);
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

// The table: X(slot number, name, function type), in slot order.
#define HOSTVIEW_SLOTS(X)                     \
  X(0, GetSpeed, U32Fn)                       \
  X(1, GetVolume, U32Fn)                      \
  X(2, GetPitch, U16Fn)                       \
  X(3, GetPunctuation, U16Fn)                 \
  X(4, GetUpperCasePitchIncrement, U16Fn)     \
  X(5, GetVoiceName, TextFn)                  \
  X(6, GetLanguage, TextFn)                   \
  X(7, GetMaxSpeed, U32Fn)                    \
  X(8, GetMinSpeed, U32Fn)                    \
  X(9, GetMaxPitch, U16Fn)                    \
  X(10, GetMinPitch, U16Fn)                   \
  X(11, GetMaxVolume, U32Fn)                  \
  X(12, GetMinVolume, U32Fn)                  \
  X(13, IndexCommand, TextOfU16Fn)            \
  X(14, VoiceCommand, TextOfTextFn)           \
  X(15, SpeedCommand, TextOfU32Fn)            \
  X(16, PitchCommand, TextOfU16Fn)            \
  X(17, VolumeCommand, TextOfU32Fn)           \
  X(18, BlankCommand, TextOfU32Fn)            \
  X(19, BlankText, TextFn)                    \
  X(20, GetSpeedIncrease, U32Fn)              \
  X(21, GetPitchIncrease, U16Fn)              \
  X(22, GetVolumeIncrease, U32Fn)             \
  X(23, GetMinWordsInClause, U32Fn)           \
  X(24, GetMaxWordsInClause, U32Fn)           \
  X(25, GetMaxIndexDiff, U32Fn)               \
  X(26, GetWordsForceSpeak, U16Fn)            \
  X(27, GetZeroWord, U16Fn)                   \
  X(28, GetWordsAverageLength, U16Fn)         \
  X(29, Speak, StatusOfTextFn)                \
  X(30, Stop, StatusFn)                       \
  X(31, Pause, StatusFn)                      \
  X(32, Resume, StatusFn)                     \
  X(33, SetIndexCallback, SetIndexCallbackFn) \
  X(34, PollIndex, StatusFn)                  \
  X(35, ListVoices, ListFn)                   \
  X(36, GetVoicePitch, I16OfTextFn)           \
  X(37, GetVoiceVolume, I32OfTextFn)          \
  X(38, GetVoiceSpeed, I32OfTextFn)           \
  X(39, GetSynthName, TextFn)                 \
  X(40, Open, OpenFn)                         \
  X(41, Close, StatusFn)                      \
  X(42, AlwaysOne, StatusFn)                  \
  X(43, IgnoreThree, VoidOfThreeFn)           \
  X(44, ListLanguages, ListFn)                \
  X(45, FixedCode, I32OfU32Fn)                \
  X(46, SetOptionA, VoidOfI32Fn)              \
  X(47, QueryOptionA, StatusFn)               \
  X(48, SetOptionB, VoidOfI32Fn)              \
  X(49, QueryOptionB, StatusFn)               \
  X(50, LoadSettings, StatusOfTextFn)         \
  X(51, IgnoreOne, I32OfU32Fn)                \
  X(52, SetRanges, StatusFn)                  \
  X(53, LoadInternalVoices, StatusFn)         \
  X(54, Destructor, DestructorFn)             \
  X(55, GetWordsCapacity, U16Fn)              \
  X(56, GetInterfaceVersion, U32Fn)           \
  X(57, RaiseIndex, I32OfI32Fn)

enum Slot : int {
#define HOSTVIEW_ENUM(number, name, Fn) k##name = number,
  HOSTVIEW_SLOTS(HOSTVIEW_ENUM)
#undef HOSTVIEW_ENUM
};

// The count, and the numbers written in the table checked against the lines' order.
namespace detail {
constexpr int kNumbers[] = {
#define HOSTVIEW_NUMBER(number, name, Fn) number,
    HOSTVIEW_SLOTS(HOSTVIEW_NUMBER)
#undef HOSTVIEW_NUMBER
};
constexpr bool NumberedInOrder() {
  for (int i = 0; i < static_cast<int>(std::size(kNumbers)); ++i) {
    if (kNumbers[i] != i)
      return false;
  }
  return true;
}
static_assert(NumberedInOrder(), "each line of HOSTVIEW_SLOTS carries its own position");
}  // namespace detail

constexpr int kSlotCount = static_cast<int>(std::size(detail::kNumbers));
static_assert(kSlotCount == 58, "the host calls 58 slots");

// The operation names by slot number, for failure lines.
constexpr const char* kSlotNames[] = {
#define HOSTVIEW_NAME(number, name, Fn) #name,
    HOSTVIEW_SLOTS(HOSTVIEW_NAME)
#undef HOSTVIEW_NAME
};

constexpr const char* SlotName(int slot) {
  return slot >= 0 && slot < kSlotCount ? kSlotNames[slot] : "(no such slot)";
}

// The function type of each slot.
template <Slot S>
struct SlotFnOf;
#define HOSTVIEW_TYPE(number, name, Fn) \
  template <>                           \
  struct SlotFnOf<k##name> {            \
    using Type = Fn;                    \
  };
HOSTVIEW_SLOTS(HOSTVIEW_TYPE)
#undef HOSTVIEW_TYPE
template <Slot S>
using SlotFn = typename SlotFnOf<S>::Type;

// An argument of type A may stand for a parameter of type P when it converts to P without
// narrowing (as in braced initialisation): a number for a text, a 32-bit value for a 16-bit
// parameter, a signed value for an unsigned one or a pointer to another type are all refused.
template <typename A, typename P>
concept ArgumentFor = requires(A argument) {
  P{argument};
};

template <typename... T>
struct TypeList {};

// Parameter and result types of a table function type.
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wattributes"
#endif
template <typename Fn>
struct FnTraits;
template <typename R, typename... P>
struct FnTraits<R(HOST_THISCALL*)(Object*, P...)> {
  using Result = R;
  using Params = TypeList<P...>;
  static constexpr int kParams = sizeof...(P);

  template <typename... A>
  static constexpr bool Fit() {
    if constexpr (sizeof...(A) != sizeof...(P))
      return false;
    else
      return (ArgumentFor<A, P> && ...);
  }
};
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

// The arguments fit the function type: as many as it takes, each an ArgumentFor its parameter.
template <typename Fn, typename... A>
concept ArgumentsFit = FnTraits<Fn>::template Fit<A...>();

// Whether Fn is the type of `slot`: table types are compared by identity.
namespace detail {
template <typename Fn>
inline constexpr char kTypeTag = 0;
constexpr const char* kSlotTypeTags[] = {
#define HOSTVIEW_TAG(number, name, Fn) &kTypeTag<Fn>,
    HOSTVIEW_SLOTS(HOSTVIEW_TAG)
#undef HOSTVIEW_TAG
};
}  // namespace detail

template <typename Fn>
constexpr bool IsTypeOf(int slot) {
  return slot >= 0 && slot < kSlotCount && detail::kSlotTypeTags[slot] == &detail::kTypeTag<Fn>;
}

// The address in table entry `slot` of the object, as a function of the slot's type.
template <Slot S>
inline SlotFn<S> At(Object* object) {
  void* const* table = *reinterpret_cast<void* const* const*>(object);
  return reinterpret_cast<SlotFn<S>>(table[S]);
}

// The same for a slot known only at run time; Fn must be the slot's type.
template <typename Fn>
inline Fn At(Object* object, Slot slot) {
  if (!IsTypeOf<Fn>(slot)) {
    std::fprintf(stderr, "hostview: slot %d %s called through a type that is not its own\n",
                 static_cast<int>(slot), SlotName(slot));
    std::abort();
  }
  void* const* table = *reinterpret_cast<void* const* const*>(object);
  return reinterpret_cast<Fn>(table[slot]);
}

// Calls slot S with the given arguments.
template <Slot S, typename... A>
requires ArgumentsFit<SlotFn<S>, A...>
inline auto Call(Object* object, A... args) {
  return At<S>(object)(object, args...);
}

// Calls entry `slot` with the given arguments through the function type Fn, the slot's type.
template <typename Fn, typename... A>
requires ArgumentsFit<Fn, A...>
inline auto Call(Object* object, Slot slot, A... args) {
  return At<Fn>(object, slot)(object, args...);
}

}  // namespace hostview
