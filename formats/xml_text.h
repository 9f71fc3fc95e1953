// Text as a workbook's XML writes it, shared by the writers of new parts and
// of parts edited in place: cell text and attribute values escaped as Excel
// escapes them, cell references, and how wide a text shows in a column.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "formats/sheet.h"
#include "text/utf8.h"

namespace workbook {

// The widest a column may be, in characters: Excel's limit.
inline constexpr std::uint32_t kMaxColumnWidth = 255;

// The character at s[i]. An ill-formed sequence is one invalid character
// as long as its maximal subpart, so that it becomes one U+FFFD.
text::Decoded decodeCharacter(std::string_view s, std::size_t i);

// `s` as XML character data: markup escaped, invalid UTF-8 as U+FFFD. In
// element text (a cell's) a character XML cannot hold, and a carriage return
// that a parser would turn into a line feed, is Excel's _xHHHH_; in an
// attribute (names only, made valid before) such characters do not occur.
void appendXml(std::string& out, std::string_view s, bool attribute);

// "A" for 0, "XFD" for 16,383.
void appendColumnName(std::string& out, std::uint32_t column);
// "B3" for row 2, column 1 (0-based).
void appendCell(std::string& out, std::uint32_t row, std::uint32_t column);
// "A1:C9", or "A1" for a single cell.
void appendRange(std::string& out, const CellRange& r);

// Columns of the widest line of `s`, East Asian ambiguous characters (○, ※)
// taken as wide, as Japanese fonts draw them; at most kMaxColumnWidth.
std::uint32_t textWidth(std::string_view s);

}  // namespace workbook
