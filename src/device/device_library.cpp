/*
 * Loads the card library into a caller's Binding and drops or forgets the load held in the
 * module-wide DeviceLibrary, which BindCardLibrary itself never sets.
 */
#include "device/device_library.h"

namespace vz::device {

platform::LibraryHandle DeviceLibrary = nullptr;
EntryPoints DeviceEntryPoints = {};
bool ProcessTerminating = false;

bool BindCardLibrary(Binding* binding) {
  platform::LibraryHandle library = platform::LoadCardLibrary();
  if (library == nullptr)
    return false;

  EntryPoints entries = {
      platform::FindEntry(library, "KORVU_WriteByte"),
      platform::FindEntry(library, "KORVU_ReadByte"),
      platform::FindEntry(library, "KORVU_WriteByteImmediate"),
      platform::FindEntry(library, "KORVU_ReadyCheck"),
      platform::FindEntry(library, "KORVU_CheckVxdStatus"),
      platform::FindEntry(library, "KORVU_PauseSpeech"),
      platform::FindEntry(library, "KORVU_ResumeSpeech"),
  };
  const bool complete = entries.WriteByte != nullptr && entries.ReadByte != nullptr &&
                        entries.WriteByteImmediate != nullptr && entries.ReadyCheck != nullptr &&
                        entries.CheckVxdStatus != nullptr && entries.PauseSpeech != nullptr &&
                        entries.ResumeSpeech != nullptr;
  // A missing entry short-circuits the test, so CheckVxdStatus is never called through a null
  // pointer; its zero answer fails the same way, with *binding still unwritten.
  if (!complete || Call(entries.CheckVxdStatus) == 0) {
    platform::ReleaseLibrary(library);
    return false;
  }
  *binding = {library, entries};
  return true;
}

void ForgetConnection() {
  DeviceLibrary = nullptr;
  DeviceEntryPoints = {};
}

// Clearing after the release makes a second call harmless and leaves no entry point aimed into a
// library that may be unloaded.
void ReleaseConnection() {
  if (DeviceLibrary != nullptr)
    platform::ReleaseLibrary(DeviceLibrary);
  ForgetConnection();
}

}  // namespace vz::device
