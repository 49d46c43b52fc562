// The entry points of the simulated card library, each handing over to the session, and the
// attach of a host in the same process (korvu_sim/attach.h).
//
// A build may leave out one entry point by defining KORVU_SIM_OMIT_<name>, to give the driver a
// library that lacks it.
#include "card_session.h"
#include "korvudll.h"

namespace session = korvu::sim::session;

#ifndef KORVU_SIM_OMIT_KORVU_WriteByte
std::int32_t KORVU_SIM_CALL KORVU_WriteByte(std::int32_t byte) {
  return session::WriteByte(byte);
}
#endif

#ifndef KORVU_SIM_OMIT_KORVU_ReadByte
std::int32_t KORVU_SIM_CALL KORVU_ReadByte() {
  return session::ReadByte();
}
#endif

#ifndef KORVU_SIM_OMIT_KORVU_WriteByteImmediate
std::int32_t KORVU_SIM_CALL KORVU_WriteByteImmediate(std::int32_t byte) {
  return session::WriteByteImmediate(byte);
}
#endif

#ifndef KORVU_SIM_OMIT_KORVU_ReadyCheck
std::int32_t KORVU_SIM_CALL KORVU_ReadyCheck() {
  return session::ReadyCheck();
}
#endif

#ifndef KORVU_SIM_OMIT_KORVU_CheckVxdStatus
std::int32_t KORVU_SIM_CALL KORVU_CheckVxdStatus() {
  return session::CheckVxdStatus();
}
#endif

#ifndef KORVU_SIM_OMIT_KORVU_PauseSpeech
std::int32_t KORVU_SIM_CALL KORVU_PauseSpeech() {
  return session::PauseSpeech();
}
#endif

#ifndef KORVU_SIM_OMIT_KORVU_ResumeSpeech
std::int32_t KORVU_SIM_CALL KORVU_ResumeSpeech() {
  return session::ResumeSpeech();
}
#endif

std::int32_t KORVU_SIM_ATTACH_CALL KorvuSimAttach(const KorvuSimHost* host) {
  return session::Attach(host);
}
