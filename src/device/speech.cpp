// Speech to the card, its stop, pause and resume, and the read-back of reached index markers.
//
// Without an open connection there is no library to call: these operations then call nothing,
// change nothing and report the failure status instead of a success the card never saw.
#include "control/commands.h"
#include "control/index_rebuild.h"
#include "device/device_library.h"
#include "host/korvu_driver.h"

namespace vz {

namespace {
// A line feed ends a piece of text just as the closing NUL does.
constexpr unsigned char kLineFeed = '\n';
constexpr int32_t kEndOfText = 0;

// The stop byte goes past the queue. Speak sends it itself rather than through Stop(), so that the
// object is not needed after the first byte and the per-byte loop keeps the byte in the argument
// register (one load per byte, as the plainest loop has).
void SendStop() {
  device::Call(device::DeviceEntryPoints.WriteByteImmediate, control::kStopByte);
}
}  // namespace

// Each byte goes to the card in its own call, in order, with nothing buffered: a line feed as 0, a
// byte above 0x7F as a negative number (its low 8 bits are the byte), then one closing 0. A text
// that begins with the stop byte is a stop.
int32_t KorvuDriver::Speak(const char* text) {
  if (device::DeviceLibrary == nullptr)
    return kStatusFailed;
  if (text[0] == control::kStopByte) {
    SendStop();
    return kStatusOk;
  }

  const device::EntryPoint writeByte = device::DeviceEntryPoints.WriteByte;
  for (const char* p = text; *p != '\0'; ++p) {
    const unsigned char byte = static_cast<unsigned char>(*p);
    device::Call(writeByte, byte == kLineFeed ? kEndOfText : static_cast<int8_t>(byte));
  }
  device::Call(writeByte, kEndOfText);
  return kStatusOk;
}

int32_t KorvuDriver::Stop() {
  if (device::DeviceLibrary == nullptr)
    return kStatusFailed;
  SendStop();
  return kStatusOk;
}

int32_t KorvuDriver::Pause() {
  if (device::DeviceLibrary == nullptr)
    return kStatusFailed;
  device::Call(device::DeviceEntryPoints.PauseSpeech);
  return kStatusOk;
}

int32_t KorvuDriver::Resume() {
  if (device::DeviceLibrary == nullptr)
    return kStatusFailed;
  device::Call(device::DeviceEntryPoints.ResumeSpeech);
  return kStatusOk;
}

// Reads one report; a reached marker is turned into the running index number and handed to the
// host's callback, if one is registered.
int32_t KorvuDriver::PollIndex() {
  if (device::DeviceLibrary == nullptr)
    return kStatusFailed;
  const int32_t report = device::Call(device::DeviceEntryPoints.ReadByte);
  uint16_t index = 0;
  if (control::AcceptMarker(control::TheIndexCounters, report, &index) &&
      IndexCallback != nullptr) {
    IndexCallback(IndexCallbackData, index);
  }
  return kStatusOk;
}

}  // namespace vz
