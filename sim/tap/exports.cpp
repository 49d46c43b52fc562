// The tap's exports: the seven entry points of the card library under their undecorated names
// (korvudll_tap.def), all __cdecl, and KorvuTap, by which one tap knows another and refuses to
// load it as the real card library. The driver calls its card library so that either convention
// works, so the tap's own choice changes nothing for it.
#include <cstdint>

#include "forward.h"

using korvu::tap::Entry;
using korvu::tap::Forward;

extern "C" {

std::int32_t __cdecl KORVU_WriteByte(std::int32_t byte) {
  return Forward(Entry::kWriteByte, byte);
}

std::int32_t __cdecl KORVU_ReadByte() {
  return Forward(Entry::kReadByte);
}

std::int32_t __cdecl KORVU_WriteByteImmediate(std::int32_t byte) {
  return Forward(Entry::kWriteByteImmediate, byte);
}

std::int32_t __cdecl KORVU_ReadyCheck() {
  return Forward(Entry::kReadyCheck);
}

std::int32_t __cdecl KORVU_CheckVxdStatus() {
  return Forward(Entry::kCheckVxdStatus);
}

std::int32_t __cdecl KORVU_PauseSpeech() {
  return Forward(Entry::kPauseSpeech);
}

std::int32_t __cdecl KORVU_ResumeSpeech() {
  return Forward(Entry::kResumeSpeech);
}

// The tap's mark; the number is the version of the tap's behaviour.
std::int32_t __cdecl KorvuTap() {
  return 1;
}

}  // extern "C"
