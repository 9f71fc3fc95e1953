// UTF-8 decoding and encoding. Bytes that do not form a valid, shortest-form
// UTF-8 sequence of a scalar value are reported one byte at a time, so callers
// can pass them through unchanged.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace text {

struct Decoded {
  char32_t codePoint;  // the scalar value; the byte itself when !valid
  std::size_t length;  // bytes consumed: 1 to 4, 1 when !valid
  bool valid;
};

// Decodes the character that starts at s[pos] (pos < s.size()).
Decoded decodeUtf8(std::string_view s, std::size_t pos);

// Decodes the character that ends at s[end - 1] (end > 0).
Decoded decodeUtf8Backward(std::string_view s, std::size_t end);

void appendUtf8(std::string& out, char32_t codePoint);

}  // namespace text
