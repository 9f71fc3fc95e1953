#include "formats/xml_text.h"

#include <algorithm>

#include "base/decimal.h"
#include "text/display_width.h"

namespace workbook {

namespace {

void appendHex4(std::string& out, std::uint32_t v) {
  constexpr std::string_view kDigits = "0123456789ABCDEF";
  for (int shift = 12; shift >= 0; shift -= 4) out.push_back(kDigits[(v >> shift) & 0xF]);
}

bool isHex(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'); }

// "_x" and four hex digits at s[i]: what Excel would read as an escape when
// an underscore follows, and one may: the next character's own escape
// (_x000D_ for a carriage return) begins with one.
bool isEscapeLike(std::string_view s, std::size_t i) {
  return s.size() - i >= 6 && s[i] == '_' && s[i + 1] == 'x' && isHex(s[i + 2]) && isHex(s[i + 3]) &&
         isHex(s[i + 4]) && isHex(s[i + 5]);
}

}  // namespace

text::Decoded decodeCharacter(std::string_view s, std::size_t i) {
  text::Decoded d = text::decodeUtf8(s, i);
  if (!d.valid) {
    const std::size_t length = text::utf8SequenceLength(static_cast<unsigned char>(s[i]));
    if (length != 0) d.length = std::max<std::size_t>(1, text::utf8WellFormedPrefix(s, i, length));
  }
  return d;
}

void appendXml(std::string& out, std::string_view s, bool attribute) {
  for (std::size_t i = 0; i < s.size();) {
    // A run of characters written as they stand, copied at once: a cell's
    // text is mostly such.
    std::size_t plain = i;
    while (plain < s.size()) {
      const unsigned char c = static_cast<unsigned char>(s[plain]);
      if (c >= 0x20 && c < 0x80 && c != '&' && c != '<' && c != '>' && c != '"' && c != '_') {
        ++plain;
      } else if (c >= 0xE0 && c <= 0xEF && s.size() - plain >= 3) {
        // Three bytes, most of Japanese: written as they stand when well-formed and not U+FFFE or U+FFFF.
        const text::Decoded d = text::decodeUtf8(s, plain);
        if (!d.valid || d.codePoint == 0xFFFE || d.codePoint == 0xFFFF) break;
        plain += 3;
      } else {
        break;
      }
    }
    if (plain > i) {
      out.append(s.substr(i, plain - i));
      i = plain;
      continue;
    }
    const unsigned char b = static_cast<unsigned char>(s[i]);
    if (b >= 0x80) {
      const text::Decoded d = decodeCharacter(s, i);
      if (!d.valid) {
        out.append("\xEF\xBF\xBD");  // U+FFFD REPLACEMENT CHARACTER
      } else if (d.codePoint == 0xFFFE || d.codePoint == 0xFFFF) {
        out.append("_x");
        appendHex4(out, d.codePoint);
        out.push_back('_');
      } else {
        out.append(s.substr(i, d.length));
      }
      i += d.length;
      continue;
    }
    switch (b) {
      case '&': out.append("&amp;"); break;
      case '<': out.append("&lt;"); break;
      case '>': out.append("&gt;"); break;
      case '"':
        if (attribute) {
          out.append("&quot;");
        } else {
          out.push_back('"');
        }
        break;
      case '_':
        out.append(isEscapeLike(s, i) ? "_x005F_" : "_");
        break;
      default:
        if ((b < 0x20 && b != '\t' && b != '\n') || (b == '\r' && !attribute)) {
          out.append("_x");
          appendHex4(out, b);
          out.push_back('_');
        } else {
          out.push_back(static_cast<char>(b));
        }
    }
    ++i;
  }
}

void appendColumnName(std::string& out, std::uint32_t column) {
  char letters[4];
  int n = 0;
  for (std::uint32_t c = column + 1; c > 0; c = (c - 1) / 26) letters[n++] = static_cast<char>('A' + (c - 1) % 26);
  while (n > 0) out.push_back(letters[--n]);
}

void appendCell(std::string& out, std::uint32_t row, std::uint32_t column) {
  appendColumnName(out, column);
  appendInt(out, std::uint64_t{row} + 1);
}

void appendRange(std::string& out, const CellRange& r) {
  appendCell(out, r.firstRow, r.firstColumn);
  if (r.lastRow != r.firstRow || r.lastColumn != r.firstColumn) {
    out.push_back(':');
    appendCell(out, r.lastRow, r.lastColumn);
  }
}

std::uint32_t textWidth(std::string_view s) {
  std::size_t widest = 0;
  for (std::size_t start = 0; start <= s.size();) {
    std::size_t end = s.find('\n', start);
    if (end == std::string_view::npos) end = s.size();
    widest = std::max(widest, text::displayWidth(s.substr(start, end - start), true));
    start = end + 1;
  }
  return static_cast<std::uint32_t>(std::min<std::size_t>(widest, kMaxColumnWidth));
}

}  // namespace workbook
