// Texts to speak in the benchmarks: deterministic, like a screen reader's output (words, spaces,
// punctuation, line feeds, Latin-1 letters above 0x7F, and now and then a command string), never
// holding a NUL and never starting with the stop byte.
#pragma once

#include <cstddef>
#include <string>

namespace vz::bench {

// A text of exactly `size` bytes (the closing NUL not counted), the same for the same size.
std::string MakeSpeechText(size_t size);

}  // namespace vz::bench
