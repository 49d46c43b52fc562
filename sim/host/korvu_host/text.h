// Text helpers of the host simulator: splitting what it speaks into sentences and lines, reading
// the numbers of its command line, and showing command strings.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvu::host {

// Splits a text into sentences. A sentence ends with a run of ".", "!" or "?" (with any closing
// quotes or brackets right behind it) that is followed by white space or the end of the text; text
// after the last such end is a sentence too. Each sentence has its white space runs (line ends
// included) folded into single spaces and none at either end. Empty sentences are dropped.
std::vector<std::string> SplitSentences(std::string_view text);

// Splits a file's contents into lines: "\n" ends a line, a "\r" before it is dropped, and lines
// that hold nothing but white space are dropped.
std::vector<std::string> SplitLines(std::string_view text);

// A decimal number from the command line, from -2^31 to 2^32 - 1, taken as its 32 bits: "-1" is
// 4294967295. Nothing for anything else (signs alone, letters, blanks, out of range).
std::optional<std::uint32_t> ParseNumber32(std::string_view text);

// The same for 16-bit arguments: -32768 to 65535, taken as its 16 bits.
std::optional<std::uint16_t> ParseNumber16(std::string_view text);

// True when the text is a plain decimal number (digits only, at least one).
bool IsDigits(std::string_view text);

// The bytes as upper-case hex pairs separated by spaces: "01 37 53". "" for no bytes.
std::string HexBytes(std::string_view bytes);

// Command bytes shown readably: a control byte as a caret and the letter 0x40 above it ("^A" for
// 0x01, "^X" for the stop byte, "^@" for NUL), 0x7F as "^?", a caret as "^^", bytes above 0x7F as
// "<0xNN>", everything else as itself. Ctrl-A "7S" gives "^A7S".
std::string Caret(std::string_view bytes);

// A text as a terminal may be shown it: each control byte (below 0x20, and 0x7F) as "<0xNN>",
// everything else, UTF-8 included, as it is. The host's lines pass through this, so that an
// argument, a path or a driver's text never reaches the terminal as raw control bytes.
std::string Printable(std::string_view text);

// A count and its noun, singular for one: "1 marker", "2 markers", "0 bytes".
std::string Count(std::uint64_t n, std::string_view thing);

// Folds the markers a host has seen into ranges: {3,4,5,9} gives "3 to 5, 9".
std::string Ranges(const std::vector<std::uint32_t>& sorted_numbers);

}  // namespace korvu::host
