#include "device/connection.h"

namespace vz::device {

bool Bind(const platform::OsCalls& os, Connection* connection) {
  platform::LibraryHandle library = os.LoadCardLibrary();
  if (library == nullptr)
    return false;

  EntryPoints entries = {
      os.FindEntry(library, "KORVU_WriteByte"),          os.FindEntry(library, "KORVU_ReadByte"),
      os.FindEntry(library, "KORVU_WriteByteImmediate"), os.FindEntry(library, "KORVU_ReadyCheck"),
      os.FindEntry(library, "KORVU_CheckVxdStatus"),     os.FindEntry(library, "KORVU_PauseSpeech"),
      os.FindEntry(library, "KORVU_ResumeSpeech"),
  };
  const bool complete = entries.WriteByte != nullptr && entries.ReadByte != nullptr &&
                        entries.WriteByteImmediate != nullptr && entries.ReadyCheck != nullptr &&
                        entries.CheckVxdStatus != nullptr && entries.PauseSpeech != nullptr &&
                        entries.ResumeSpeech != nullptr;
  if (!complete || Call(entries.CheckVxdStatus) == 0) {
    os.ReleaseLibrary(library);
    return false;
  }
  *connection = {library, entries};
  return true;
}

void Forget(Connection* connection) {
  *connection = {};
}

void Release(const platform::OsCalls& os, Connection* connection) {
  if (IsOpen(*connection))
    os.ReleaseLibrary(connection->library);
  Forget(connection);
}

}  // namespace vz::device
