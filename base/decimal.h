// Integers as decimal text, the one way every layer writes them.
#pragma once

#include <charconv>
#include <cstdint>
#include <string>

// `value` in decimal, a '-' in front when negative, no leading zeros,
// appended to `out`. Works on the stack: no temporary string.
template <class Integer>
void appendInt(std::string& out, Integer value) {
  char digits[24];  // 20 digits and a sign hold every 64-bit value
  const std::to_chars_result r = std::to_chars(digits, digits + sizeof digits, value);
  out.append(digits, static_cast<std::size_t>(r.ptr - digits));
}
