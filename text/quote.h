// Text taken from a file, as a message or a summary line quotes it: the file
// chooses these bytes, so nothing in them may end the line, start another or
// turn the rest of it around, and a value of a million characters is no
// message.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace text {

// The most characters of the text a quotation shows.
inline constexpr std::size_t kQuotedCharacters = 60;

// `text` for quoting, without the brackets: its first kQuotedCharacters
// characters, then 「…」 (U+2026) when there were more. A line feed, a
// carriage return and a tab are shown as \n, \r and \t; every other
// character that would break, end or reorder a line as \u{XXXX} (at least
// four hex digits): C0 controls, DEL, C1 controls (U+0085 NEXT LINE among
// them), U+2028 and U+2029, and the bidirectional marks, embeddings,
// overrides and isolates (U+061C, U+200E, U+200F, U+202A–U+202E,
// U+2066–U+2069). A byte that is not UTF-8 counts as one character and is
// shown as U+FFFD. A backslash stands as it is: the escapes are for reading,
// not for reading back.
std::string quoteFileText(std::string_view text);

}  // namespace text
