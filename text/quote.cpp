#include "text/quote.h"

#include "text/utf8.h"

namespace text {

namespace {

// Whether a character would break, end or reorder the line it is shown on.
constexpr bool breaksLine(char32_t c) {
  return c < 0x20 || (c >= 0x7F && c <= 0x9F) ||       // C0, DEL, C1 (U+0085 NEXT LINE)
         c == 0x2028 || c == 0x2029 ||                 // LINE and PARAGRAPH SEPARATOR
         c == 0x061C || c == 0x200E || c == 0x200F ||  // ARABIC LETTER MARK, LRM, RLM
         (c >= 0x202A && c <= 0x202E) ||               // bidirectional embeddings, overrides
         (c >= 0x2066 && c <= 0x2069);                 // bidirectional isolates
}

void appendEscape(std::string& out, char32_t c) {
  switch (c) {
    case U'\n':
      out.append("\\n");
      return;
    case U'\r':
      out.append("\\r");
      return;
    case U'\t':
      out.append("\\t");
      return;
    default:
      break;
  }
  constexpr char kHex[] = "0123456789ABCDEF";
  out.append("\\u{");
  int digits = c > 0xFFFF ? 6 : 4;
  while (digits-- > 0) out.push_back(kHex[(c >> (4 * digits)) & 0xF]);
  out.push_back('}');
}

}  // namespace

std::string quoteFileText(std::string_view text) {
  std::string out;
  std::size_t characters = 0;
  for (std::size_t i = 0; i < text.size();) {
    if (characters == kQuotedCharacters) {
      out.append("\u2026");  // HORIZONTAL ELLIPSIS
      break;
    }
    const Decoded d = decodeUtf8(text, i);
    if (!d.valid) {
      out.append("\uFFFD");  // REPLACEMENT CHARACTER
    } else if (breaksLine(d.codePoint)) {
      appendEscape(out, d.codePoint);
    } else {
      out.append(text.substr(i, d.length));
    }
    i += d.length;
    ++characters;
  }
  return out;
}

}  // namespace text
