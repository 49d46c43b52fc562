// korvu-host's audio in a build without it (Windows): --audio is refused with the reason.
#include "korvu_host/audio.h"

namespace korvu::host {

std::unique_ptr<AudioRun> StartAudio(const std::string&, const Output&, std::string* error) {
  *error =
      "this build has no audio: --audio needs eSpeak NG and is in the native korvu-host; "
      "korvu-trace --audio renders this run's --card-record there";
  return nullptr;
}

}  // namespace korvu::host
