#include <gtest/gtest.h>

#include <cstddef>
#include <cstdio>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "text/display_width.h"
#include "text/quote.h"
#include "text/unicode.h"
#include "text/utf8.h"

namespace {

using namespace std::string_view_literals;

std::string hexBytes(std::string_view s) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  for (const char ch : s) {
    const auto b = static_cast<unsigned char>(ch);
    out += "\\x";
    out += kDigits[b >> 4];
    out += kDigits[b & 0xF];
  }
  return out;
}

std::string hexCodePoint(char32_t c) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "U+%04X", static_cast<unsigned>(c));
  return buf;
}

TEST(Utf8, DecodeForward) {
  const struct {
    std::string_view bytes;
    char32_t codePoint;
    std::size_t length;
    bool valid;
  } cases[] = {
      {"A", 0x41, 1, true},
      {"\0"sv, 0x00, 1, true},
      {"\x7f", 0x7F, 1, true},
      {"\xc2\x80", 0x80, 2, true},
      {"\xdf\xbf", 0x7FF, 2, true},
      {"\xe0\xa0\x80", 0x800, 3, true},
      {"\xed\x9f\xbf", 0xD7FF, 3, true},
      {"\xee\x80\x80", 0xE000, 3, true},
      {"\xef\xbf\xbf", 0xFFFF, 3, true},
      {"\xf0\x90\x80\x80", 0x10000, 4, true},
      {"\xf4\x8f\xbf\xbf", 0x10FFFF, 4, true},
      {"\xc0\x80", 0xC0, 1, false},          // overlong U+0000
      {"\xc1\xbf", 0xC1, 1, false},          // overlong U+007F
      {"\xe0\x9f\xbf", 0xE0, 1, false},      // overlong U+07FF
      {"\xf0\x8f\xbf\xbf", 0xF0, 1, false},  // overlong U+FFFF
      {"\xed\xa0\x80", 0xED, 1, false},      // surrogate U+D800
      {"\xed\xbf\xbf", 0xED, 1, false},      // surrogate U+DFFF
      {"\xf4\x90\x80\x80", 0xF4, 1, false},  // U+110000
      {"\xf5\x80\x80\x80", 0xF5, 1, false},
      {"\xff", 0xFF, 1, false},
      {"\x80", 0x80, 1, false},          // continuation without a lead
      {"\xc3", 0xC3, 1, false},          // truncated
      {"\xe3\x80", 0xE3, 1, false},      // truncated
      {"\xf0\x9f\x98", 0xF0, 1, false},  // truncated
      {"\xe3\x41\x80", 0xE3, 1, false},  // ASCII where a continuation belongs
  };
  for (const auto& c : cases) {
    const text::Decoded d = text::decodeUtf8(c.bytes, 0);
    EXPECT_EQ(d.codePoint, c.codePoint) << hexBytes(c.bytes);
    EXPECT_EQ(d.length, c.length) << hexBytes(c.bytes);
    EXPECT_EQ(d.valid, c.valid) << hexBytes(c.bytes);
  }
}

TEST(Utf8, DecodeBackward) {
  const struct {
    std::string_view bytes;
    char32_t codePoint;
    std::size_t length;
    bool valid;
  } cases[] = {
      {"a\xe3\x80\x80", 0x3000, 3, true},
      {"\xf0\x9f\x98\x80", 0x1F600, 4, true},
      {"\xe3\x80", 0x80, 1, false},              // truncated
      {"x\xed\xa0\x80", 0x80, 1, false},         // surrogate
      {"\x80\x80\x80\x80\x80", 0x80, 1, false},  // continuations only
      {"\xc2\x80\x80", 0x80, 1, false},          // one continuation too many
  };
  for (const auto& c : cases) {
    const text::Decoded d = text::decodeUtf8Backward(c.bytes, c.bytes.size());
    EXPECT_EQ(d.codePoint, c.codePoint) << hexBytes(c.bytes);
    EXPECT_EQ(d.length, c.length) << hexBytes(c.bytes);
    EXPECT_EQ(d.valid, c.valid) << hexBytes(c.bytes);
  }
}

// Every scalar value: encoded, then decoded both ways, comes back whole.
TEST(Utf8, SweepRoundTrip) {
  for (char32_t c = 0; c <= 0x10FFFF; ++c) {
    if (c == 0xD800) c = 0xE000;
    std::string s;
    text::appendUtf8(s, c);
    const text::Decoded f = text::decodeUtf8(s, 0);
    const text::Decoded b = text::decodeUtf8Backward(s, s.size());
    ASSERT_TRUE(f.valid && f.codePoint == c && f.length == s.size()) << hexCodePoint(c);
    ASSERT_TRUE(b.valid && b.codePoint == c && b.length == s.size()) << hexCodePoint(c);
  }
}

TEST(Unicode, IsWhiteSpace) {
  const char32_t white[] = {0x09,   0x0A,   0x0B,   0x0C,   0x0D,   0x20,   0x85,   0xA0,
                            0x1680, 0x2000, 0x200A, 0x2028, 0x2029, 0x202F, 0x205F, 0x3000};
  const char32_t notWhite[] = {
      0x08,   0x0E,   0x1F,   0x21,   0x84, 0x86, 0x9F, 0x1FFF, 0x3001,
      0x180E,  // U+180E MONGOLIAN VOWEL SEPARATOR, white space before Unicode 6.3
      0x200B,  // U+200B ZERO WIDTH SPACE
      0x202E, 0x2030, 0x205E, 0x2060,
      0xFEFF,  // U+FEFF ZERO WIDTH NO-BREAK SPACE
  };
  for (const char32_t c : white) EXPECT_TRUE(text::isWhiteSpace(c)) << hexCodePoint(c);
  for (const char32_t c : notWhite) EXPECT_FALSE(text::isWhiteSpace(c)) << hexCodePoint(c);
}

TEST(Unicode, TrimWhiteSpace) {
  const struct {
    std::string_view in;
    std::string_view want;
  } cases[] = {
      {"", ""},
      {" \t\r\n", ""},
      {"\u3000", ""},
      {" \t quit \r\n", "quit"},
      {"\u3000R2.5.15\u3000", "R2.5.15"},
      {"\u0085x\u00a0", "x"},
      {"\u2028\u1680x\u2029\u202f", "x"},
      {"\u2000\u200ax\u205f", "x"},
      {" a \u3000 b ", "a \u3000 b"},      // inside stays
      {"\u200bx\u200b", "\u200bx\u200b"},  // U+200B is not White_Space
      {"\xa0x\x85", "\xa0x\x85"},          // bytes of U+00A0 and U+0085, not UTF-8
      {" \xe3\x80 ", "\xe3\x80"},          // truncated U+3000 stays
      {"\xff \u3000", "\xff"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(text::trimWhiteSpace(c.in), c.want) << hexBytes(c.in);
  }
}

TEST(Unicode, CaseMapping) {
  const struct {
    std::string_view in;
    std::string_view upper;
    std::string_view lower;
  } cases[] = {
      {"", "", ""},
      {"Quit 0q", "QUIT 0Q", "quit 0q"},
      {"\uff51", "\uff31", "\uff51"},                                      // ｑ FULLWIDTH q
      {"\uff31", "\uff31", "\uff51"},                                      // Ｑ FULLWIDTH Q
      {"\u03b1\u03c2\u03a3", "\u0391\u03a3\u03a3", "\u03b1\u03c2\u03c3"},  // Greek, final sigma
      {"\u017f", "S", "\u017f"},                         // U+017F LATIN SMALL LETTER LONG S
      {"\u0131", "I", "\u0131"},                         // U+0131 dotless i
      {"\u0130", "\u0130", "i"},                         // U+0130 I with dot above
      {"\u00df", "\u00df", "\u00df"},                    // ß: no simple upper-case
      {"\u1e9e", "\u1e9e", "\u00df"},                    // ẞ
      {"\u01c5", "\u01c4", "\u01c6"},                    // ǅ, a title-case letter
      {"\u0100\u0101", "\u0100\u0100", "\u0101\u0101"},  // Ā ā, alternating pairs
      {"\u2c65", "\u023a", "\u2c65"},                    // ⱥ: three bytes become two
      {"\u13a0\uab70", "\u13a0\u13a0", "\uab70\uab70"},  // Cherokee
      {"\U00010400\U00010428", "\U00010400\U00010400", "\U00010428\U00010428"},  // Deseret
      {"\u4ee4\u548c", "\u4ee4\u548c", "\u4ee4\u548c"},                          // 令和: no case
      {"a\0b"sv, "A\0B"sv, "a\0b"sv},
      {"a\xffZ\xe3\x80", "A\xffZ\xe3\x80", "a\xffz\xe3\x80"},  // invalid bytes pass through
      {"\xc1\xa1", "\xc1\xa1", "\xc1\xa1"},                    // overlong 'a' stays as it is
  };
  for (const auto& c : cases) {
    EXPECT_EQ(text::toUpper(c.in), c.upper) << hexBytes(c.in);
    EXPECT_EQ(text::toLower(c.in), c.lower) << hexBytes(c.in);
  }
}

TEST(DisplayWidth, Texts) {
  const struct {
    std::string_view text;
    std::size_t narrow;     // eastAsian false
    std::size_t eastAsian;  // eastAsian true
  } cases[] = {
      {"", 0, 0},
      {"R2.5.15", 7, 7},
      {"【本年】", 8, 8},
      {"満3歳（2歳児クラス）", 20, 20},
      {"小学1年生", 9, 9},
      {"2028年度（令和10年度）", 22, 22},
      {"\u3000", 2, 2},        // U+3000 IDEOGRAPHIC SPACE, F
      {"\uff71", 1, 1},        // ｱ HALFWIDTH KATAKANA A, H
      {"\u00b1", 1, 2},        // ± ambiguous, below U+0300
      {"\u00e9", 1, 2},        // é ambiguous, below U+0300
      {"\u2192", 1, 2},        // → ambiguous
      {"e\u0301", 1, 1},       // combining acute accent joins the e
      {"\u0301", 0, 0},        // a cluster of a zero-width mark only
      {"\u3042\u3099", 2, 2},  // あ + U+3099 combining voiced mark, W
      {"\uff76\uff9e", 1, 1},  // ｶﾞ: the halfwidth voiced mark (Extend) joins ｶ
      {"\u5b57\U0001f3fb", 2, 2},  // an emoji modifier (Extend, W) joins the kanji before it
      {"\u4ee4\u548c\u0301x", 5, 5},
      {"\t\r\n\x7f", 0, 0},
      {"\u0085\u00ad", 0, 0},  // C1 control, U+00AD SOFT HYPHEN
      {"a\u200bb\u200d\u2028\u202e\ufeff", 2, 2},
      {"\u1100\u1161\u11a8", 2, 2},                          // Hangul L V T: one cluster
      {"\U0001f600", 2, 2},                                  // 😀 W
      {"\U0001f468\u200d\U0001f469\u200d\U0001f467", 2, 2},  // family: ZWJ sequence
      {"\U0001f468\U0001f469", 4, 4},                        // no ZWJ: two clusters
      {"\u2764\ufe0f", 1, 1},                                // ❤️ N + variation selector
      {"\U0001f1ef\U0001f1f5", 1, 1},                        // 🇯🇵 regional indicators, N
      {"\U0001f1ef\U0001f1f5\U0001f1ef", 2, 2},              // a pair and a lone one
      {"\u0915\u094d\u0937", 1, 1},  // क्ष: one conjunct cluster (GB9c)
      {"a\u094d\u0937", 2, 2},       // a is no consonant: two clusters
      {"\u0d4eab", 2, 2},            // U+0D4E MALAYALAM LETTER DOT REPH (Prepend) joins a
      {"\xff", 1, 1},
      {"x\xff\xfey", 4, 4},
      {"\xe3\x80", 2, 2},    // truncated: two invalid bytes
      {"\xff\u0301", 1, 1},  // the mark after an invalid byte stands alone
      {"e\xcc", 2, 2},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(text::displayWidth(c.text, false), c.narrow) << hexBytes(c.text);
    EXPECT_EQ(text::displayWidth(c.text, true), c.eastAsian) << hexBytes(c.text);
  }
}

TEST(DisplayWidth, CodePoints) {
  const struct {
    char32_t codePoint;
    int narrow;
    int eastAsian;
  } cases[] = {
      {0x00, 0, 0},     {0x1F, 0, 0},    {0x20, 1, 1},    {0x7E, 1, 1},    {0x7F, 0, 0},
      {0x9F, 0, 0},     {0xA0, 1, 1},    {0xA1, 1, 2},    {0xAD, 0, 0},    {0x2FF, 1, 1},
      {0x300, 0, 0},  // ambiguous, but zero-width in both modes
      {0x36F, 0, 0},    {0x370, 1, 1},   {0x1DC0, 0, 0},  {0x1DFF, 0, 0},  {0x20D0, 0, 0},
      {0x20F0, 0, 0},   {0x20F1, 1, 1},  {0x3099, 0, 0},  {0x309A, 0, 0},  {0x309B, 2, 2},
      {0xFE20, 0, 0},   {0xFE2F, 0, 0},  {0x200B, 0, 0},  {0x200F, 0, 0},  {0x2010, 1, 2},
      {0x2028, 0, 0},   {0x202E, 0, 0},  {0x206A, 0, 0},  {0x206F, 0, 0},  {0xD800, 0, 0},
      {0xDFFF, 0, 0},   {0xFEFF, 0, 0},  {0xFFF9, 0, 0},  {0xFFFB, 0, 0},  {0xFFFC, 1, 1},
      {0xFFFD, 1, 2},   {0xFFFE, 0, 0},  {0xFFFF, 0, 0},  {0x1100, 2, 2},  {0x1160, 1, 1},
      {0x3400, 2, 2},   {0x4DBF, 2, 2},  // U+4DBF, last of CJK Extension A
      {0x2A6E0, 2, 2},                   // unassigned in plane 2: W
      {0x3FFFD, 2, 2},  {0x3FFFE, 1, 1}, {0xE0001, 0, 0}, {0xF0000, 1, 2}, {0x10FFFF, 1, 1},
      {0x110000, 1, 1},  // past the last code point: as U+FFFD
  };
  for (const auto& c : cases) {
    EXPECT_EQ(text::codePointWidth(c.codePoint, false), c.narrow) << hexCodePoint(c.codePoint);
    EXPECT_EQ(text::codePointWidth(c.codePoint, true), c.eastAsian) << hexCodePoint(c.codePoint);
  }
}

// displayWidth cuts and measures in one pass with an ASCII shortcut; it must
// agree with graphemeClusterLength and codePointWidth on any mix of pieces.
TEST(DisplayWidth, AgreesWithClusterByCluster) {
  const std::string_view pieces[] = {
      "a",      "1",      " ",      "\r",         "\n",         "\t",     "\u0301",
      "\u200d", "\u3042", "\u00b1", "\u0915",     "\u094d",     "\u0937", "\u1100",
      "\u1161", "\u11a8", "\uac00", "\U0001f468", "\U0001f1ef", "\u2764", "\ufe0f",
      "\u0600", "\u0d4e", "\u0903", "\xff",       "\xe3\x80",   "\x80",
      // Kana, kanji and full-width forms take a shortcut that must hand over
      // to the general rules when a mark or modifier joins them.
      "\u4ee4", "\uff08", "\u3010", "\uff76",     "\uff9e",     "\u3099", "\U0001f3fb",
      "\uffff", "\u309b", "\xe4\xbb",
  };
  const auto reference = [](std::string_view s, bool eastAsian) {
    std::size_t total = 0;
    for (std::size_t pos = 0; pos < s.size();) {
      const std::size_t end = pos + text::graphemeClusterLength(s, pos);
      int width = 0;
      for (std::size_t i = pos; i < end && width == 0;) {
        const text::Decoded d = text::decodeUtf8(s, i);
        width = d.valid ? text::codePointWidth(d.codePoint, eastAsian) : 1;
        i += d.length;
      }
      total += static_cast<std::size_t>(width);
      pos = end;
    }
    return total;
  };
  std::mt19937 random(2024);
  std::uniform_int_distribution<std::size_t> pick(0, std::size(pieces) - 1);
  std::uniform_int_distribution<int> count(0, 8);
  for (int round = 0; round < 20000; ++round) {
    std::string s;
    for (int n = count(random); n > 0; --n) s += pieces[pick(random)];
    for (const bool eastAsian : {false, true}) {
      ASSERT_EQ(text::displayWidth(s, eastAsian), reference(s, eastAsian))
          << hexBytes(s) << (eastAsian ? " east-asian" : "");
    }
  }
}

// Text from a file as a message quotes it: nothing that ends, starts or
// reorders a line passes, and a long text is cut.
TEST(QuoteFileText, Cases) {
  const std::string sixty(60, 'a');
  std::string sixtyKana;
  for (int i = 0; i < 60; ++i) sixtyKana += "\u3042";
  const struct {
    std::string text;
    std::string quoted;
  } cases[] = {
      {"", ""},
      {"生年月日", "生年月日"},
      {"1組 名簿（令和7年度）", "1組 名簿（令和7年度）"},
      {"改\n行", "改\\n行"},
      {"a\r\nエラー: 偽", "a\\r\\nエラー: 偽"},
      {"\r", "\\r"},
      {"a\tb", "a\\tb"},
      {"a\xC2\x85" "b", "a\\u{0085}b"},           // U+0085 NEXT LINE
      {"x\xE2\x80\xAEgpj.exe", "x\\u{202E}gpj.exe"},  // U+202E RIGHT-TO-LEFT OVERRIDE
      {"\xE2\x81\xA6" "abc\xE2\x81\xA9", "\\u{2066}abc\\u{2069}"},  // LRI, PDI
      {"\xE2\x80\xA8", "\\u{2028}"},              // LINE SEPARATOR
      {"\xE2\x80\x8F", "\\u{200F}"},              // RIGHT-TO-LEFT MARK
      {"\x1B[31m", "\\u{001B}[31m"},
      {std::string("a\0b", 3), "a\\u{0000}b"},
      {"\x7F", "\\u{007F}"},
      {"C:\\Users\\先生", "C:\\Users\\先生"},       // a backslash stands
      {"\xFF" "a\xE3\x81", "\xEF\xBF\xBD" "a\xEF\xBF\xBD\xEF\xBF\xBD"},  // not UTF-8
      {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},   // U+1F600, one character
      {sixty, sixty},                              // at the limit: whole
      {sixty + "b", sixty + "\u2026"},
      {sixtyKana, sixtyKana},
      {sixtyKana + "\u3044", sixtyKana + "\u2026"},
      {std::string(59, 'a') + "\n\n", std::string(59, 'a') + "\\n\u2026"},  // an escape counts as one
  };
  for (const auto& c : cases) EXPECT_EQ(text::quoteFileText(c.text), c.quoted) << hexBytes(c.text);
  // A million characters give a short line.
  EXPECT_EQ(text::quoteFileText(std::string(1'000'000, '9')), std::string(60, '9') + "\u2026");
}

}  // namespace
