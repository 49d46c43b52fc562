// Calls through the host view that must compile, and calls that must not. Built as it stands, every
// call below the first block compiles away; built with -DWRONG_CALL=<n>, call n is compiled and
// must be refused. compile_cases.cmake does both and reads the expected diagnostic from the comment
// after each case's number.
#include "hostview/host_slots.h"

namespace hv = hostview;

// Right: each argument in the slot's own type, or one that widens without loss.
int RightCalls(hv::Object* object, const char* text, uint16_t small, uint32_t word, int32_t value) {
  int32_t status = hv::Call<hv::kSpeak>(object, text);
  hv::Call<hv::kPitchCommand>(object, small);
  hv::Call<hv::kIndexCommand>(object, uint16_t{12});
  hv::Call<hv::kSpeedCommand>(object, word);
  hv::Call<hv::kSpeedCommand>(object, small);  // 16 bits widen to 32
  hv::Call<hv::kOpen>(object, 0u, 0u, 0u, 0u);
  hv::Call<hv::kSetIndexCallback>(object, nullptr, value);
  hv::Call<hv::kRaiseIndex>(object, value);
  const char* names[50] = {};
  uint16_t count = 0;
  status += hv::Call<hv::kListVoices>(object, names, 0u, &count);
  status += hv::Call<hv::StatusFn>(object, hv::kStop);
  status += hv::Call<hv::I32OfTextFn>(object, hv::kGetVoiceSpeed, text);
  return status;
}

// The same refusals, asked of the constraint directly.
static_assert(!hv::ArgumentsFit<hv::SlotFn<hv::kSpeak>, uint32_t>);
static_assert(!hv::ArgumentsFit<hv::SlotFn<hv::kSpeak>, const char*, const char*>);
static_assert(!hv::ArgumentsFit<hv::SlotFn<hv::kSpeak>>);
static_assert(!hv::ArgumentsFit<hv::SlotFn<hv::kPitchCommand>, uint32_t>);
static_assert(!hv::ArgumentsFit<hv::SlotFn<hv::kSpeedCommand>, int32_t>);
static_assert(!hv::ArgumentsFit<hv::SlotFn<hv::kListVoices>, const char**, uint32_t, uint32_t*>);
static_assert(hv::ArgumentsFit<hv::SlotFn<hv::kListVoices>, const char**, uint32_t, uint16_t*>);
static_assert(hv::IsTypeOf<hv::StatusFn>(hv::kStop) && !hv::IsTypeOf<hv::U32Fn>(hv::kStop));
static_assert(hv::SlotName(hv::kRaiseIndex)[0] == 'R' && hv::kSlotCount == 58);

#if defined(WRONG_CALL)
void WrongCall(hv::Object* object, uint16_t small, uint32_t word, int32_t value) {
  const char* names[50] = {};
  uint32_t wideCount = 0;
  (void)small, (void)word, (void)value, (void)names, (void)wideCount;
#if WRONG_CALL == 1  // Call<hostview::kSpeak>: a number where the text goes
  hv::Call<hv::kSpeak>(object, word);
#elif WRONG_CALL == 2  // Call<hostview::kPitchCommand>: 32 bits for a 16-bit parameter
  hv::Call<hv::kPitchCommand>(object, word);
#elif WRONG_CALL == 3  // Call<hostview::kSpeedCommand>: a signed value for an unsigned one
  hv::Call<hv::kSpeedCommand>(object, value);
#elif WRONG_CALL == 4  // Call<hostview::kSpeak>: one argument too many
  hv::Call<hv::kSpeak>(object, "a", "b");
#elif WRONG_CALL == 5  // Call<hostview::kListVoices>: a 32-bit count where a 16-bit one goes
  hv::Call<hv::kListVoices>(object, names, 0u, &wideCount);
#elif WRONG_CALL == 6  // Call<hostview::kIgnoreThree>: two arguments where there are three
  hv::Call<hv::kIgnoreThree>(object, 1u, 2u);
#elif WRONG_CALL == 7  // ArgumentsFit: a slot known at run time, 32 bits for a 16-bit parameter
  hv::Call<hv::TextOfU16Fn>(object, hv::kIndexCommand, word);
#endif
}
#endif
