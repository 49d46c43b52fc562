// Decimal numbers and single characters appended to text in a fixed buffer.
//
// The command strings carry small unsigned numbers, some with a leading zero. This is the whole of
// the formatting they need, so the driver carries it itself instead of the C runtime's formatted
// printing: the same code runs in every build, it needs no import, and it can run at compile time.
//
// Every append works like a bounded print into out[0, capacity): the text is cut to capacity - 1
// characters and always ends with a NUL when capacity > 0. Each takes the current length of the
// text and returns its new length (which stops growing once the buffer is full).
#pragma once

#include <cstddef>
#include <cstdint>

namespace vz {

// The digits of the largest 32-bit number, 4294967295.
constexpr unsigned kMaxDecimalDigits = 10;

constexpr size_t AppendChar(char* out, size_t capacity, size_t length, char c) {
  if (capacity == 0)
    return 0;
  if (length + 1 < capacity)
    out[length++] = c;
  out[length < capacity ? length : capacity - 1] = '\0';
  return length;
}

// Appends `value` in decimal with at least `minDigits` digits, leading zeros filling the rest
// (minDigits 1: no leading zeros; more than kMaxDecimalDigits counts as kMaxDecimalDigits).
constexpr size_t AppendDecimal(char* out, size_t capacity, size_t length, uint32_t value,
                               unsigned minDigits = 1) {
  char digits[kMaxDecimalDigits] = {};
  unsigned count = 0;
  do {
    digits[count++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  while (count < minDigits && count < kMaxDecimalDigits)
    digits[count++] = '0';
  if (capacity == 0)
    return 0;
  // At least one digit is appended, so the text is terminated even when nothing more fits.
  while (count > 0)
    length = AppendChar(out, capacity, length, digits[--count]);
  return length;
}

}  // namespace vz
