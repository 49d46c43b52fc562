// The connection to the card maker's library: its seven entry points bound all or nothing, the
// load that holds them, and calls into them that work whichever calling convention the library
// was built with. Free functions over a plain Connection; the system is reached only through the
// OS-calls table handed in.
#pragma once

#include <cstdint>

#include "device/entry_call.h"
#include "platform/os_calls.h"

namespace vz::device {

struct EntryPoints {
  EntryPoint WriteByte;           // (byte) queue a byte; 0 closes a piece of text
  EntryPoint ReadByte;            // () -> next report; low 8 bits 0..99 are a reached marker
  EntryPoint WriteByteImmediate;  // (byte) past the queue; only the stop byte goes this way
  EntryPoint ReadyCheck;          // never called, but the library must export it
  EntryPoint CheckVxdStatus;      // () -> nonzero when the card can be used
  EntryPoint PauseSpeech;         // ()
  EntryPoint ResumeSpeech;        // ()
};

// One load of the card library and its entry points; all null when no connection is open.
struct Connection {
  platform::LibraryHandle library;
  EntryPoints entries;
};

inline bool IsOpen(const Connection& connection) {
  return connection.library != nullptr;
}

// Loads the card library, looks up all seven entry points (every one before testing any), and asks
// the card whether it can be used. On success *connection holds one load of the library; on
// failure the load has been released (KORVU_CheckVxdStatus is not called when an entry point is
// missing), *connection is untouched and false is returned.
bool Bind(const platform::OsCalls& os, Connection* connection);

// Drops the connection's load of the library, if any, and clears the connection.
void Release(const platform::OsCalls& os, Connection* connection);

// Clears the connection without releasing the library (process termination).
void Forget(Connection* connection);

}  // namespace vz::device
