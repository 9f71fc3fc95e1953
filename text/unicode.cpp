// Placeholder until the generated tables land: ASCII case mapping only.
#include "text/unicode.h"

#include "text/utf8.h"

namespace text {

bool isWhiteSpace(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
         c == 0x205F || c == 0x3000;
}

char32_t toUpperSimple(char32_t c) { return c >= 'a' && c <= 'z' ? c - 32 : c; }
char32_t toLowerSimple(char32_t c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; }

std::string_view trimWhiteSpace(std::string_view s) {
  while (!s.empty()) {
    const Decoded d = decodeUtf8(s, 0);
    if (!d.valid || !isWhiteSpace(d.codePoint)) break;
    s.remove_prefix(d.length);
  }
  while (!s.empty()) {
    const Decoded d = decodeUtf8Backward(s, s.size());
    if (!d.valid || !isWhiteSpace(d.codePoint)) break;
    s.remove_suffix(d.length);
  }
  return s;
}

namespace {
template <class F>
std::string mapCase(std::string_view s, F f) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    const Decoded d = decodeUtf8(s, i);
    if (d.valid) {
      appendUtf8(out, f(d.codePoint));
    } else {
      out.push_back(s[i]);
    }
    i += d.length;
  }
  return out;
}
}  // namespace

std::string toUpper(std::string_view s) { return mapCase(s, toUpperSimple); }
std::string toLower(std::string_view s) { return mapCase(s, toLowerSimple); }

}  // namespace text
