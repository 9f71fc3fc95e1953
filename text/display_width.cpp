#include "text/display_width.h"

#include <array>
#include <cstdint>
#include <iterator>

#include "text/unicode_tables.inc"
#include "text/utf8.h"

namespace text {

namespace {

using ucd::CharProps;
using ucd::GraphemeBreak;
using ucd::IndicConjunctBreak;
using ucd::WidthClass;

constexpr char32_t kMaxCodePoint = 0x10FFFF;

// Two-level lookup: kBlockIndex picks one of the shared blocks of
// kBlockProps, whose entry is the index of the code point's properties.
// `c` must not exceed U+10FFFF.
std::uint8_t propsIndexOf(char32_t c) {
  const unsigned block = ucd::kBlockIndex[c >> ucd::kBlockShift];
  return ucd::kBlockProps[block][c & (ucd::kBlockSize - 1)];
}

const CharProps& propsOf(char32_t c) { return ucd::kCharProps[propsIndexOf(c)]; }

// Columns of a code point of width class `w`, the rules in order. The
// generator puts a code point in WidthClass::kZero when its general category
// is Mn, Me, Cc, Cf, Zl, Zp or Cs, or when it is U+FFFE or U+FFFF: the C0 and
// C1 controls, U+00AD, the zero-width, separator and bidirectional format
// characters, the surrogates, U+FEFF and the combining marks.
constexpr int widthOf(char32_t c, WidthClass w, bool eastAsian) {
  if (eastAsian) {
    if (w == WidthClass::kZero) return 0;
    if (w == WidthClass::kNarrow) return 1;
    if (w == WidthClass::kAmbiguous || w == WidthClass::kWide) return 2;
    return 1;
  }
  if (c <= 0x1F || (c >= 0x7F && c <= 0x9F) || c == 0xAD) return 0;  // C0, C1, U+00AD SOFT HYPHEN
  if (c < 0x300) return 1;
  if (w == WidthClass::kNarrow) return 1;
  if (w == WidthClass::kZero) return 0;
  if (w == WidthClass::kWide) return 2;
  return 1;
}

// Columns of an ASCII character; the same in both modes.
constexpr int asciiWidth(unsigned char b) { return b >= 0x20 && b != 0x7F ? 1 : 0; }

// An invalid UTF-8 byte is a cluster of its own; terminals show it as one
// U+FFFD REPLACEMENT CHARACTER, one column.
constexpr int kInvalidByteWidth = 1;

// A plain code point (Other, not InCB, not ExtPict; most letters, kana and
// kanji) joins a cluster only after Prepend (GB9b) and leaves no context for
// the rules that look further back.
constexpr bool isPlain(const CharProps& p) {
  return p.graphemeBreak == GraphemeBreak::kOther &&
         p.indicConjunctBreak == IndicConjunctBreak::kNone && !p.extendedPictographic;
}

// By properties index and mode (0 narrow, 1 East-Asian): the columns of a
// plain code point from U+0300 up, or kNotPlain. Such a code point starts a
// cluster of its own after ASCII or another plain one, and nothing joins it
// but what is not plain, so a text of them is as wide as the sum of theirs.
constexpr std::uint8_t kNotPlain = 0xFF;
constexpr std::size_t kPropsCount = std::size(ucd::kCharProps);
constexpr auto kPlainWidth = [] {
  std::array<std::array<std::uint8_t, kPropsCount>, 2> table{};
  for (std::size_t mode = 0; mode < 2; ++mode) {
    for (std::size_t i = 0; i < kPropsCount; ++i) {
      const CharProps& p = ucd::kCharProps[i];
      table[mode][i] = isPlain(p) ? static_cast<std::uint8_t>(widthOf(0x300, p.width, mode == 1)) : kNotPlain;
    }
  }
  return table;
}();

// decodeUtf8 with the three-byte forms of U+1000..U+CFFF and U+E000..U+FFFF
// (lead bytes E1..EC, EE, EF: never overlong, never a surrogate) done inline,
// since kana and kanji are most of what gets measured.
Decoded decodeFast(std::string_view s, std::size_t i) {
  const auto b0 = static_cast<unsigned char>(s[i]);
  if (b0 >= 0xE1 && b0 <= 0xEF && b0 != 0xED && s.size() - i >= 3) {
    const auto b1 = static_cast<unsigned char>(s[i + 1]);
    const auto b2 = static_cast<unsigned char>(s[i + 2]);
    if ((b1 & 0xC0) == 0x80 && (b2 & 0xC0) == 0x80) {
      const char32_t c = (char32_t{b0} & 0x0F) << 12 | (char32_t{b1} & 0x3F) << 6 | (b2 & 0x3F);
      return {c, 3, true};
    }
  }
  return decodeUtf8(s, i);
}

bool isControlLike(GraphemeBreak g) {
  return g == GraphemeBreak::kControl || g == GraphemeBreak::kCR || g == GraphemeBreak::kLF;
}

// The extended grapheme cluster rules of UAX #29 for one cluster, fed one
// code point at a time from the start of the cluster (GB1), which is why no
// rule needs to look back past it.
class ClusterScanner {
 public:
  ClusterScanner() = default;
  explicit ClusterScanner(const CharProps& first) { push(first); }

  // Whether `next` belongs to the cluster (no boundary before it).
  bool continuesWith(const CharProps& next) const {
    if (isPlain(next)) return prev_ == GraphemeBreak::kPrepend;  // GB9b, else GB999
    const GraphemeBreak p = prev_;
    const GraphemeBreak n = next.graphemeBreak;
    if (p == GraphemeBreak::kCR && n == GraphemeBreak::kLF) return true;  // GB3
    if (isControlLike(p)) return false;                                   // GB4
    if (isControlLike(n)) return false;                                   // GB5
    if (p == GraphemeBreak::kL && (n == GraphemeBreak::kL || n == GraphemeBreak::kV ||
                                   n == GraphemeBreak::kLV || n == GraphemeBreak::kLVT))
      return true;  // GB6
    if ((p == GraphemeBreak::kLV || p == GraphemeBreak::kV) &&
        (n == GraphemeBreak::kV || n == GraphemeBreak::kT))
      return true;  // GB7
    if ((p == GraphemeBreak::kLVT || p == GraphemeBreak::kT) && n == GraphemeBreak::kT)
      return true;                                                             // GB8
    if (n == GraphemeBreak::kExtend || n == GraphemeBreak::kZWJ) return true;  // GB9
    if (n == GraphemeBreak::kSpacingMark) return true;                         // GB9a
    if (p == GraphemeBreak::kPrepend) return true;                             // GB9b
    if (conjunct_ == Conjunct::kLinked && next.indicConjunctBreak == IndicConjunctBreak::kConsonant)
      return true;                                                        // GB9c
    if (emoji_ == Emoji::kZwj && next.extendedPictographic) return true;  // GB11
    if (p == GraphemeBreak::kRegionalIndicator && n == GraphemeBreak::kRegionalIndicator)
      return oddRegionalIndicators_;  // GB12, GB13: pairs of regional indicators
    return false;                     // GB999
  }

  void push(const CharProps& next) {
    if (isPlain(next)) {
      *this = ClusterScanner();
      return;
    }
    const GraphemeBreak n = next.graphemeBreak;
    prev_ = n;

    // GB9c: Consonant [Extend Linker]* Linker [Extend Linker]* × Consonant
    switch (next.indicConjunctBreak) {
      case IndicConjunctBreak::kConsonant:
        conjunct_ = Conjunct::kConsonant;
        break;
      case IndicConjunctBreak::kLinker:
        if (conjunct_ != Conjunct::kNone) conjunct_ = Conjunct::kLinked;
        break;
      case IndicConjunctBreak::kExtend:
        break;
      case IndicConjunctBreak::kNone:
        conjunct_ = Conjunct::kNone;
        break;
    }

    // GB11: ExtPict Extend* ZWJ × ExtPict
    if (next.extendedPictographic) {
      emoji_ = Emoji::kPictographic;
    } else if (emoji_ == Emoji::kPictographic && n == GraphemeBreak::kExtend) {
      // still inside ExtPict Extend*
    } else if (emoji_ == Emoji::kPictographic && n == GraphemeBreak::kZWJ) {
      emoji_ = Emoji::kZwj;
    } else {
      emoji_ = Emoji::kNone;
    }

    oddRegionalIndicators_ = n == GraphemeBreak::kRegionalIndicator && !oddRegionalIndicators_;
  }

  // Whether an ASCII character can join the cluster: only after Prepend
  // (GB9b); GB3 joins two ASCII characters, CR and LF, which the callers'
  // ASCII paths keep apart at no cost, both being 0 columns wide.
  bool joinsAscii() const { return prev_ == GraphemeBreak::kPrepend; }

 private:
  enum class Conjunct : unsigned char {
    kNone,
    kConsonant,  // Consonant [Extend Linker]*, no Linker yet
    kLinked,     // ... with at least one Linker
  };
  enum class Emoji : unsigned char {
    kNone,
    kPictographic,  // ExtPict Extend*
    kZwj,           // ExtPict Extend* ZWJ
  };

  GraphemeBreak prev_ = GraphemeBreak::kOther;
  Conjunct conjunct_ = Conjunct::kNone;
  Emoji emoji_ = Emoji::kNone;
  bool oddRegionalIndicators_ = false;  // an odd run of them ends at prev_
};

}  // namespace

int codePointWidth(char32_t c, bool eastAsian) {
  if (c > kMaxCodePoint) return kInvalidByteWidth;  // no character: shown as U+FFFD
  return widthOf(c, propsOf(c).width, eastAsian);
}

std::size_t graphemeClusterLength(std::string_view s, std::size_t pos) {
  if (pos >= s.size()) return 0;
  const Decoded first = decodeUtf8(s, pos);
  if (!first.valid) return 1;
  ClusterScanner scanner(propsOf(first.codePoint));
  std::size_t i = pos + first.length;
  while (i < s.size()) {
    const Decoded d = decodeFast(s, i);
    if (!d.valid) break;
    const CharProps& p = propsOf(d.codePoint);
    if (!scanner.continuesWith(p)) break;
    scanner.push(p);
    i += d.length;
  }
  return i - pos;
}

namespace {

// The general measure: one pass over the code points, each one either
// continuing the open cluster or closing it and opening the next, so none is
// decoded twice. `s` starts at a cluster boundary.
std::size_t measureClusters(std::string_view s, bool eastAsian) {
  std::size_t total = 0;
  int clusterWidth = 0;  // of the open cluster: its first non-zero width
  bool open = false;
  ClusterScanner scanner;
  const std::size_t n = s.size();
  std::size_t i = 0;
  while (i < n) {
    const auto b = static_cast<unsigned char>(s[i]);
    if (b < 0x80 && !(open && scanner.joinsAscii())) {
      // A boundary before an ASCII character, and one after it when an ASCII
      // byte or the end follows: then the character is a cluster by itself.
      total += static_cast<std::size_t>(clusterWidth);
      clusterWidth = 0;
      open = false;
      if (i + 1 == n || static_cast<unsigned char>(s[i + 1]) < 0x80) {
        total += static_cast<std::size_t>(asciiWidth(b));
        ++i;
        continue;
      }
    }
    const Decoded d = decodeFast(s, i);
    i += d.length;
    if (!d.valid) {
      total += static_cast<std::size_t>(clusterWidth + kInvalidByteWidth);
      clusterWidth = 0;
      open = false;
      continue;
    }
    const CharProps& p = propsOf(d.codePoint);
    if (open && scanner.continuesWith(p)) {
      scanner.push(p);
      if (clusterWidth == 0) clusterWidth = widthOf(d.codePoint, p.width, eastAsian);
      continue;
    }
    total += static_cast<std::size_t>(clusterWidth);
    clusterWidth = widthOf(d.codePoint, p.width, eastAsian);
    scanner = ClusterScanner(p);
    open = true;
  }
  return total + static_cast<std::size_t>(clusterWidth);
}

}  // namespace

std::size_t displayWidth(std::string_view s, bool eastAsian) {
  // Table cells, dates and messages are ASCII, kana, kanji and full-width
  // forms: each character a cluster, its width found by one table look-up.
  // At the first other character the general measure takes over from the
  // character before it, the start of the cluster that may go on.
  const std::array<std::uint8_t, kPropsCount>& plainWidth = kPlainWidth[eastAsian ? 1 : 0];
  const std::size_t n = s.size();
  std::size_t total = 0;
  std::size_t i = 0;
  std::size_t lastWidth = 0;  // of the character before s[i]
  while (i < n) {
    const auto b0 = static_cast<unsigned char>(s[i]);
    if (b0 < 0x80) {
      lastWidth = static_cast<std::size_t>(asciiWidth(b0));
      total += lastWidth;
      ++i;
      continue;
    }
    // Lead bytes E1..EC, EE, EF: U+1000..U+CFFF and U+E000..U+FFFF, never
    // overlong and never a surrogate.
    if (static_cast<unsigned char>(b0 - 0xE1) > 0xEF - 0xE1 || b0 == 0xED || n - i < 3) break;
    // The continuation bytes' payloads: valid when both are below 0x40.
    const unsigned x1 = static_cast<unsigned char>(s[i + 1]) ^ 0x80u;
    const unsigned x2 = static_cast<unsigned char>(s[i + 2]) ^ 0x80u;
    if ((x1 | x2) >= 0x40) break;
    const std::uint8_t w = plainWidth[propsIndexOf((b0 & 0x0Fu) << 12 | x1 << 6 | x2)];
    if (w == kNotPlain) break;
    lastWidth = w;
    total += w;
    i += 3;
  }
  if (i == n) return total;
  if (i == 0) return measureClusters(s, eastAsian);
  // The character before s[i] was ASCII or three bytes long.
  const std::size_t last = static_cast<unsigned char>(s[i - 1]) < 0x80 ? i - 1 : i - 3;
  return total - lastWidth + measureClusters(s.substr(last), eastAsian);
}

}  // namespace text
