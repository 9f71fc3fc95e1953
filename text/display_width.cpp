// Placeholder until the generated tables land.
#include "text/display_width.h"

#include "text/utf8.h"

namespace text {

int codePointWidth(char32_t c, bool) {
  if (c < 0x20 || (c >= 0x7F && c < 0xA0)) return 0;
  if (c >= 0x1100 && (c <= 0x115F || (c >= 0x2E80 && c <= 0xA4CF) || (c >= 0xAC00 && c <= 0xD7A3) ||
                      (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFF00 && c <= 0xFF60) ||
                      (c >= 0xFFE0 && c <= 0xFFE6)))
    return 2;
  return 1;
}

std::size_t graphemeClusterLength(std::string_view s, std::size_t pos) {
  return decodeUtf8(s, pos).length;
}

std::size_t displayWidth(std::string_view s, bool eastAsian) {
  std::size_t w = 0;
  for (std::size_t i = 0; i < s.size();) {
    const Decoded d = decodeUtf8(s, i);
    w += static_cast<std::size_t>(codePointWidth(d.codePoint, eastAsian));
    i += d.length;
  }
  return w;
}

}  // namespace text
