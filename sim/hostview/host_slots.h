// The driver's operation table as the host sees it, written from the host's calling order alone (it
// includes nothing of the driver). The host holds the object's address, reads the table address
// from its first word and calls entry N with the object as the hidden first argument: __thiscall on
// 32-bit Windows, the ordinary first argument elsewhere. Every type gives the slot's argument and
// result widths exactly.
#pragma once

#include <cstdint>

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

enum Slot : int {
  kGetSpeed = 0,
  kGetVolume = 1,
  kGetPitch = 2,
  kGetPunctuation = 3,
  kGetUpperCasePitchIncrement = 4,
  kGetVoiceName = 5,
  kGetLanguage = 6,
  kGetMaxSpeed = 7,
  kGetMinSpeed = 8,
  kGetMaxPitch = 9,
  kGetMinPitch = 10,
  kGetMaxVolume = 11,
  kGetMinVolume = 12,
  kIndexCommand = 13,
  kVoiceCommand = 14,
  kSpeedCommand = 15,
  kPitchCommand = 16,
  kVolumeCommand = 17,
  kBlankCommand = 18,
  kBlankText = 19,
  kGetSpeedIncrease = 20,
  kGetPitchIncrease = 21,
  kGetVolumeIncrease = 22,
  kGetMinWordsInClause = 23,
  kGetMaxWordsInClause = 24,
  kGetMaxIndexDiff = 25,
  kGetWordsForceSpeak = 26,
  kGetZeroWord = 27,
  kGetWordsAverageLength = 28,
  kSpeak = 29,
  kStop = 30,
  kPause = 31,
  kResume = 32,
  kSetIndexCallback = 33,
  kPollIndex = 34,
  kListVoices = 35,
  kGetVoicePitch = 36,
  kGetVoiceVolume = 37,
  kGetVoiceSpeed = 38,
  kGetSynthName = 39,
  kOpen = 40,
  kClose = 41,
  kAlwaysOne = 42,
  kIgnoreThree = 43,
  kListLanguages = 44,
  kFixedCode = 45,
  kSetOptionA = 46,
  kQueryOptionA = 47,
  kSetOptionB = 48,
  kQueryOptionB = 49,
  kLoadSettings = 50,
  kIgnoreOne = 51,
  kSetRanges = 52,
  kLoadInternalVoices = 53,
  kDestructor = 54,
  kGetWordsCapacity = 55,
  kGetInterfaceVersion = 56,
  kRaiseIndex = 57,
  kSlotCount = 58,
};

// Function types by shape. The object is always the first argument.
// GCC applies thiscall to these plain function-pointer types (the calls load ECX and let the callee
// pop), but under -Wpedantic it warns that the attribute sits on a non-member; the warning is
// silenced for these declarations only.
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wattributes"
#endif
using U32Fn = uint32_t(HOST_THISCALL*)(Object*);                // 32-bit getters, GetInterfaceVersion
using U16Fn = uint16_t(HOST_THISCALL*)(Object*);                // 16-bit getters, GetZeroWord
using TextFn = Text(HOST_THISCALL*)(Object*);                   // name getters, BlankText
using TextOfU16Fn = Text(HOST_THISCALL*)(Object*, uint16_t);    // IndexCommand, PitchCommand
using TextOfU32Fn = Text(HOST_THISCALL*)(Object*, uint32_t);    // Speed/VolumeCommand, BlankCommand
using TextOfTextFn = Text(HOST_THISCALL*)(Object*, Text);       // VoiceCommand
using StatusFn = int32_t(HOST_THISCALL*)(Object*);              // Stop, Pause, Resume, PollIndex, ...
using StatusOfTextFn = int32_t(HOST_THISCALL*)(Object*, Text);  // Speak, LoadSettings
using SetIndexCallbackFn = int32_t(HOST_THISCALL*)(Object*, IndexCallback, int32_t);
using ListFn = int32_t(HOST_THISCALL*)(Object*, Text* names, uint32_t ignored, uint16_t* count);
using I16OfTextFn = int16_t(HOST_THISCALL*)(Object*, Text);  // GetVoicePitch
using I32OfTextFn = int32_t(HOST_THISCALL*)(Object*, Text);  // GetVoiceVolume, GetVoiceSpeed
using OpenFn = int32_t(HOST_THISCALL*)(Object*, uint32_t, uint32_t, uint32_t, uint32_t);
using VoidOfThreeFn = void(HOST_THISCALL*)(Object*, uint32_t, uint32_t, uint32_t);  // IgnoreThree
using I32OfU32Fn = int32_t(HOST_THISCALL*)(Object*, uint32_t);  // FixedCode, IgnoreOne
using VoidOfI32Fn = void(HOST_THISCALL*)(Object*, int32_t);     // SetOptionA, SetOptionB
using DestructorFn = void*(HOST_THISCALL*)(Object*, uint32_t flags);
using I32OfI32Fn = int32_t(HOST_THISCALL*)(Object*, int32_t);  // RaiseIndex
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

// The address in table entry `slot` of the object, as a function of type Fn.
template <typename Fn>
inline Fn At(Object* object, Slot slot) {
  void* const* table = *reinterpret_cast<void* const* const*>(object);
  return reinterpret_cast<Fn>(table[slot]);
}

// Calls entry `slot` with the given arguments through the function type Fn.
template <typename Fn, typename... Args>
inline auto Call(Object* object, Slot slot, Args... args) {
  return At<Fn>(object, slot)(object, args...);
}

}  // namespace hostview
