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

// The length of the multi-byte sequence that the lead byte `b` opens, 2 to 4;
// 0 for a byte that opens none (ASCII, a continuation byte, C0, C1, F5..FF).
std::size_t utf8SequenceLength(unsigned char b);

// How many bytes from s[pos] on, the lead byte included, can still belong to
// the well-formed sequence of `length` bytes that it opens: `length` when the
// sequence is whole; fewer when a byte breaks it (the maximal ill-formed
// subpart, replaced by one U+FFFD) or when s ends first (pos + result ==
// s.size(): the rest may still come). The second byte's range depends on the
// lead: it rules out overlong forms, surrogates and values past U+10FFFF.
std::size_t utf8WellFormedPrefix(std::string_view s, std::size_t pos, std::size_t length);

}  // namespace text
