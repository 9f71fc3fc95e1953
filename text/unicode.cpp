#include "text/unicode.h"

#include <algorithm>
#include <iterator>

#include "text/unicode_tables.inc"
#include "text/utf8.h"

namespace text {

namespace {

// The tables are sorted by first code point and their ranges never overlap,
// so the only candidate is the last range that starts at or before `c`.
template <class Item, std::size_t N>
const Item* findRange(const Item (&table)[N], char32_t c) {
  const Item* it = std::upper_bound(std::begin(table), std::end(table), c,
                                    [](char32_t v, const Item& item) { return v < item.first; });
  if (it == std::begin(table)) return nullptr;
  --it;
  return c <= it->last ? it : nullptr;
}

template <std::size_t N>
char32_t mapSimple(const ucd::CaseRun (&runs)[N], char32_t c) {
  const ucd::CaseRun* run = findRange(runs, c);
  if (run == nullptr || (c - run->first) % run->stride != 0) return c;
  return static_cast<char32_t>(static_cast<std::int32_t>(c) + run->delta);
}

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

bool isWhiteSpace(char32_t c) {
  // Every line is trimmed at both ends; most start and end in ASCII.
  if (c < 0x80) return c == 0x20 || (c >= 0x09 && c <= 0x0D);
  return findRange(ucd::kWhiteSpace, c) != nullptr;
}

char32_t toUpperSimple(char32_t c) {
  if (c < 0x80) return c >= 'a' && c <= 'z' ? c - 0x20 : c;
  return mapSimple(ucd::kToUpper, c);
}

char32_t toLowerSimple(char32_t c) {
  if (c < 0x80) return c >= 'A' && c <= 'Z' ? c + 0x20 : c;
  return mapSimple(ucd::kToLower, c);
}

std::string_view trimWhiteSpace(std::string_view s) {
  // An ASCII byte is a whole character at either end (no longer sequence
  // begins or ends with one), so most lines are trimmed without decoding.
  while (!s.empty()) {
    const auto b = static_cast<unsigned char>(s.front());
    const Decoded d = b < 0x80 ? Decoded{b, 1, true} : decodeUtf8(s, 0);
    if (!d.valid || !isWhiteSpace(d.codePoint)) break;
    s.remove_prefix(d.length);
  }
  while (!s.empty()) {
    const auto b = static_cast<unsigned char>(s.back());
    const Decoded d = b < 0x80 ? Decoded{b, 1, true} : decodeUtf8Backward(s, s.size());
    if (!d.valid || !isWhiteSpace(d.codePoint)) break;
    s.remove_suffix(d.length);
  }
  return s;
}

std::string toUpper(std::string_view s) { return mapCase(s, toUpperSimple); }
std::string toLower(std::string_view s) { return mapCase(s, toLowerSimple); }

}  // namespace text
