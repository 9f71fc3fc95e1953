// Terminal columns of a text: extended grapheme clusters (UAX #29) and East
// Asian Width (UAX #11), Unicode 15.1.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

namespace text {

// Columns occupied by `s`. In East-Asian mode ambiguous characters take two
// columns. Invalid UTF-8 bytes count as one column each.
std::size_t displayWidth(std::string_view s, bool eastAsian);

// Columns of one code point under the same rules; 1 for a value past
// U+10FFFF, which a terminal would show as U+FFFD.
int codePointWidth(char32_t codePoint, bool eastAsian);

// The byte length of the extended grapheme cluster starting at s[pos], taking
// s[pos] as a cluster start; 1 for a byte that is not valid UTF-8, 0 when pos
// is at or past the end.
std::size_t graphemeClusterLength(std::string_view s, std::size_t pos);

}  // namespace text
