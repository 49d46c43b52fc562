// What the driver hands the card over an open connection: text byte by byte, a byte past the
// queue, pause and resume, and the read of one report. Each takes the entry points it calls; none
// checks that a connection is open (the caller does).
#pragma once

#include <cstdint>

#include "device/connection.h"

namespace vz::device {

// A line feed ends a piece of text just as the closing NUL does.
constexpr unsigned char kLineFeed = '\n';
constexpr int32_t kEndOfText = 0;

// Each byte goes to the card in its own call, in order, with nothing buffered: a line feed as 0, a
// byte above 0x7F as a negative number (its low 8 bits are the byte), then one closing 0. Only the
// entry point is taken, so the per-byte loop keeps the byte in the argument register (one load per
// byte, as the plainest loop has).
inline void SendText(EntryPoint writeByte, const char* text) {
  for (const char* p = text; *p != '\0'; ++p) {
    const unsigned char byte = static_cast<unsigned char>(*p);
    Call(writeByte, byte == kLineFeed ? kEndOfText : static_cast<int8_t>(byte));
  }
  Call(writeByte, kEndOfText);
}

// A byte past the queue, taken at once (the stop byte is the only one sent this way).
inline void SendImmediate(const EntryPoints& entries, int32_t byte) {
  Call(entries.WriteByteImmediate, byte);
}

inline void PauseSpeech(const EntryPoints& entries) {
  Call(entries.PauseSpeech);
}

inline void ResumeSpeech(const EntryPoints& entries) {
  Call(entries.ResumeSpeech);
}

// The card's next report (its low 8 bits 0 to 99: a reached marker).
inline int32_t ReadReport(const EntryPoints& entries) {
  return Call(entries.ReadByte);
}

}  // namespace vz::device
