// The floor that Speak is measured against: the simplest loop that gives the card library the same
// bytes as Speak does (a line feed as 0, every other byte as a signed number, then one closing 0),
// one indirect call per byte, nothing else.
#pragma once

#include <cstdint>

namespace vz::bench {

using WriteByteFn = int32_t (*)(int32_t byte);

// Kept out of line, in a shared library of its own, so that it is compiled and placed as the
// driver's loop is: with no knowledge of the callee or of the text, and loaded among the shared
// objects near the card library, as vazaver.so is (a call from the program's own image to the far
// card library measured slower with the very same instructions).
void FloorSpeak(WriteByteFn writeByte, const char* text);

}  // namespace vz::bench
