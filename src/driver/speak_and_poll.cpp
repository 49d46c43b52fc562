// Speech to the card (slot 29), its stop, pause and resume (30 to 32), and the read-back of
// reached index markers (34).
//
// Without an open connection there is no library to call: these operations then call nothing,
// change nothing and report the failure status instead of a success the card never saw.
#include "control/commands.h"
#include "control/index_rebuild.h"
#include "device/speech.h"
#include "driver/korvu_driver.h"

namespace vz {

// A text that begins with the stop byte is a stop. Speak sends the stop byte itself rather than
// through Stop(), so that the object is not needed once the text's bytes are going out.
int32_t KorvuDriver::Speak(const char* text) {
  if (!device::IsOpen(Connection))
    return kStatusFailed;
  if (text[0] == control::kStopByte) {
    device::SendImmediate(Connection.entries, control::kStopByte);
    return kStatusOk;
  }
  device::SendText(Connection.entries.WriteByte, text);
  return kStatusOk;
}

int32_t KorvuDriver::Stop() {
  if (!device::IsOpen(Connection))
    return kStatusFailed;
  device::SendImmediate(Connection.entries, control::kStopByte);
  return kStatusOk;
}

int32_t KorvuDriver::Pause() {
  if (!device::IsOpen(Connection))
    return kStatusFailed;
  device::PauseSpeech(Connection.entries);
  return kStatusOk;
}

int32_t KorvuDriver::Resume() {
  if (!device::IsOpen(Connection))
    return kStatusFailed;
  device::ResumeSpeech(Connection.entries);
  return kStatusOk;
}

// Reads one report; a reached marker is turned into the running index number and handed to the
// host's callback, if one is registered.
int32_t KorvuDriver::PollIndex() {
  if (!device::IsOpen(Connection))
    return kStatusFailed;
  const int32_t report = device::ReadReport(Connection.entries);
  uint16_t index = 0;
  if (control::AcceptMarker(Counters, report, &index) && IndexCallback != nullptr)
    device::Call(reinterpret_cast<device::EntryPoint>(IndexCallback), IndexCallbackData, index);
  return kStatusOk;
}

}  // namespace vz
