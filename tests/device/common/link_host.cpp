// The parts of the device-link adapter that are the same on both sides.
#include "common/link_host.h"

namespace devicelink {

// Each match adds its bool as 0 or 1, so an empty list gives 0. A load marked as another library
// is left out.
int CardLoads(const std::vector<LoaderCall>& calls) {
  int n = 0;
  for (const LoaderCall& call : calls)
    n += call.kind == LoaderCall::kLoad && call.card;
  return n;
}

int CardReleases(const std::vector<LoaderCall>& calls) {
  int n = 0;
  for (const LoaderCall& call : calls)
    n += call.kind == LoaderCall::kRelease && call.card;
  return n;
}

// Gives failure messages one entry per call in the order made, and "{}" for none. A release shows
// neither a name nor the path note, which are printed for loads.
std::string Show(const std::vector<LoaderCall>& calls) {
  std::string shown = "{";
  for (size_t i = 0; i < calls.size(); ++i) {
    shown += i > 0 ? "; " : "";
    shown += calls[i].kind == LoaderCall::kLoad ? "load " + calls[i].name : "release";
    shown += calls[i].card ? " (card)" : " (other)";
    if (calls[i].kind == LoaderCall::kLoad && !calls[i].safeLoad)
      shown += " (not by full path)";
  }
  return shown + "}";
}

// One list serves the whole process and nothing here empties it, so a test clears it before it
// counts.
std::vector<Callback>& Callbacks() {
  static auto* calls = new std::vector<Callback>;  // never destroyed: used up to the very end
  return *calls;
}

int32_t HOST_CDECL RecordCallback(int32_t data, int32_t index) {
  Callbacks().push_back({data, index});
  return 0;
}

// The expected list for one registration: data 9 with {101} gives {{9, 101}}.
std::vector<Callback> CallbacksOf(int32_t data, const std::vector<int32_t>& indexes) {
  std::vector<Callback> calls;
  for (int32_t index : indexes)
    calls.push_back({data, index});
  return calls;
}

}  // namespace devicelink
