/*
 * Converts by decoding UTF-8 or pairing surrogates, with the one unfinished character kept in a
 * member between calls. Pieces must go to convert in stream order and finish must come last, or a
 * cut-off character at the end leaves no trace. The whole-text functions run that sequence once on
 * a local converter.
 */
#include "text/utf16.h"

#include "text/utf8.h"

namespace text {

namespace {

constexpr char16_t kReplacement = 0xFFFD;  // U+FFFD REPLACEMENT CHARACTER

// cp must be a scalar value, since nothing is checked here. U+1F600 less 0x10000 is 0xF600, which
// gives 0xD83D and 0xDE00.
void appendUtf16(std::u16string& out, char32_t cp) {
  if (cp < 0x10000) {
    out.push_back(static_cast<char16_t>(cp));
  } else {
    cp -= 0x10000;                                               // [0, 0xFFFFF]
    out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));   // high surrogate
    out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));  // low surrogate
  }
}

constexpr bool isHighSurrogate(char16_t u) { return u >= 0xD800 && u <= 0xDBFF; }
constexpr bool isLowSurrogate(char16_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

}  // namespace

void Utf8ToUtf16::convert(std::string_view bytes, std::u16string& out) {
  std::string joined;
  std::string_view s = bytes;
  if (!tail_.empty()) {
    // s then views joined, so tail_ can be cleared here and refilled below without touching the
    // bytes being read.
    joined = tail_;
    joined.append(bytes);
    s = joined;
    tail_.clear();
  }
  std::size_t pos = 0;
  while (pos < s.size()) {
    const auto b = static_cast<unsigned char>(s[pos]);
    if (b < 0x80) {
      out.push_back(b);
      ++pos;
      continue;
    }
    const std::size_t length = utf8SequenceLength(b);
    if (length == 0) {
      out.push_back(kReplacement);
      ++pos;
      continue;
    }
    const std::size_t k = utf8WellFormedPrefix(s, pos, length);
    if (k == length) {
      // The mask keeps the lead's payload bits: 0x1F, 0x0F or 0x07 for length 2, 3 or 4.
      char32_t cp = b & (0x7F >> length);
      for (std::size_t i = 1; i < length; ++i) {
        cp = (cp << 6) | (static_cast<unsigned char>(s[pos + i]) & 0x3F);
      }
      appendUtf16(out, cp);
    } else if (pos + k == s.size()) {
      tail_.assign(s.substr(pos));  // the rest may arrive with the next piece
    } else {
      out.push_back(kReplacement);  // one for the whole ill-formed subpart
    }
    // k is at least 1, so the loop advances; in E2 82 41 it is 2, and 41 is then read as a
    // character of its own.
    pos += k;
  }
}

void Utf8ToUtf16::finish(std::u16string& out) {
  if (!tail_.empty()) out.push_back(kReplacement);
  tail_.clear();
}

void Utf16ToUtf8::convert(std::u16string_view units, std::string& out) {
  for (const char16_t u : units) {
    if (high_ != 0) {
      const char16_t high = high_;
      // Cleared before the test, so that a unit which is no low surrogate is handled below as if
      // nothing had preceded it, and may itself be held back.
      high_ = 0;
      if (isLowSurrogate(u)) {
        appendUtf8(out, 0x10000 + ((char32_t{high} - 0xD800) << 10) + (u - 0xDC00));
        continue;
      }
      appendUtf8(out, kReplacement);  // the high surrogate was unpaired
    }
    if (isHighSurrogate(u)) {
      high_ = u;
    } else if (isLowSurrogate(u)) {
      appendUtf8(out, kReplacement);
    } else {
      appendUtf8(out, u);
    }
  }
}

void Utf16ToUtf8::finish(std::string& out) {
  if (high_ != 0) appendUtf8(out, kReplacement);
  high_ = 0;
}

std::u16string toUtf16(std::string_view bytes) {
  std::u16string out;
  Utf8ToUtf16 converter;
  converter.convert(bytes, out);
  converter.finish(out);
  return out;
}

std::string toUtf8(std::u16string_view units) {
  std::string out;
  Utf16ToUtf8 converter;
  converter.convert(units, out);
  converter.finish(out);
  return out;
}

}  // namespace text
