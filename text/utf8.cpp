/*
 * Decodes and encodes one character at a time and keeps no state. decodeUtf8 gathers the bits
 * first and judges the value afterwards; decodeUtf8Backward only looks for a start and leaves the
 * verdict to it. utf8SequenceLength and utf8WellFormedPrefix judge byte by byte instead, which
 * lets a caller tell a cut-off sequence from a broken one.
 */
#include "text/utf8.h"

namespace text {

namespace {

constexpr bool isContinuation(unsigned char b) { return (b & 0xC0) == 0x80; }

}  // namespace

Decoded decodeUtf8(std::string_view s, std::size_t pos) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[pos + i]); };
  const unsigned char b0 = byte(0);
  const Decoded invalid{b0, 1, false};
  if (b0 < 0x80) return {b0, 1, true};

  std::size_t length;
  char32_t cp;
  // The smallest value that needs this length: E0 80 AF yields 0x2F, below 0x800, and is refused
  // as overlong.
  char32_t min;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    length = 2, cp = b0 & 0x1F, min = 0x80;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    length = 3, cp = b0 & 0x0F, min = 0x800;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    length = 4, cp = b0 & 0x07, min = 0x10000;
  } else {
    return invalid;  // continuation byte, C0/C1 overlong lead, or F5..FF
  }
  // Needs pos < s.size(), or the subtraction would wrap round.
  if (s.size() - pos < length) return invalid;
  for (std::size_t i = 1; i < length; ++i) {
    if (!isContinuation(byte(i))) return invalid;
    cp = (cp << 6) | (byte(i) & 0x3F);
  }
  // Overlong forms, surrogates and values past U+10FFFF are not scalar values.
  if (cp < min || (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) return invalid;
  return {cp, length, true};
}

Decoded decodeUtf8Backward(std::string_view s, std::size_t end) {
  // A valid character is at most four bytes: find a lead whose sequence ends
  // exactly at `end`.
  const std::size_t limit = end < 4 ? end : 4;
  for (std::size_t back = 1; back <= limit; ++back) {
    const std::size_t start = end - back;
    const auto b = static_cast<unsigned char>(s[start]);
    // At the limit even a continuation byte goes on to decodeUtf8, which rejects it.
    if (back < limit && isContinuation(b)) continue;
    const Decoded d = decodeUtf8(s, start);
    // The length must match too: in C3 A9 80 the lead C3 is found at back 3 but its character has
    // two bytes, so 80 is reported alone as invalid.
    if (d.valid && d.length == back) return d;
    break;
  }
  return {static_cast<unsigned char>(s[end - 1]), 1, false};
}

// The caller must pass a scalar value, as a surrogate would be encoded like any other. U+20AC
// becomes E2 82 AC.
void appendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

std::size_t utf8SequenceLength(unsigned char b) {
  if (b >= 0xC2 && b <= 0xDF) return 2;
  if (b >= 0xE0 && b <= 0xEF) return 3;
  if (b >= 0xF0 && b <= 0xF4) return 4;
  return 0;
}

std::size_t utf8WellFormedPrefix(std::string_view s, std::size_t pos, std::size_t length) {
  const auto lead = static_cast<unsigned char>(s[pos]);
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  if (lead == 0xE0) low = 0xA0;
  if (lead == 0xED) high = 0x9F;
  if (lead == 0xF0) low = 0x90;
  if (lead == 0xF4) high = 0x8F;
  std::size_t k = 1;
  for (; k < length && pos + k < s.size(); ++k) {
    const auto b = static_cast<unsigned char>(s[pos + k]);
    if (b < low || b > high) break;
    // Only the second byte has a narrowed range; ED A0 stops at k = 1, while later bytes may be
    // anything from 80 to BF.
    low = 0x80;
    high = 0xBF;
  }
  return k;
}

}  // namespace text
