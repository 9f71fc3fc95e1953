#include "text/utf16.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace {

using text::Utf16ToUtf8;
using text::Utf8ToUtf16;

constexpr char16_t kFFFD = 0xFFFD;

// Texts with characters of one to four UTF-8 bytes, the four-byte ones
// becoming surrogate pairs.
const struct {
  std::string_view utf8;
  std::u16string_view utf16;
} kTexts[] = {
    {"", u""},
    {"R2.5.15", u"R2.5.15"},
    {"令和2.5.15", u"令和2.5.15"},
    {"\u00B1\u3000\uFF51", u"\u00B1\u3000\uFF51"},  // ±, U+3000 IDEOGRAPHIC SPACE, ｑ
    {"\U0001F338 sakura \U0001F338", u"\U0001F338 sakura \U0001F338"},  // U+1F338 CHERRY BLOSSOM
    {"\x1b[91m【本年】\n\x1b[0m", u"\x1b[91m【本年】\n\x1b[0m"},
    {"\U0010FFFF\uFFFD\u0080\u07FF\u0800", u"\U0010FFFF\uFFFD\u0080\u07FF\u0800"},
};

TEST(Utf16, WholeTextsBothWays) {
  for (const auto& t : kTexts) {
    SCOPED_TRACE(t.utf8);
    EXPECT_EQ(text::toUtf16(t.utf8), t.utf16);
    EXPECT_EQ(text::toUtf8(t.utf16), t.utf8);
  }
}

// A write may end inside a character: every cut into two pieces, and the
// text fed one byte at a time, must give the same UTF-16 as the whole.
TEST(Utf8ToUtf16, SequenceSplitAcrossWrites) {
  for (const auto& t : kTexts) {
    for (std::size_t cut = 0; cut <= t.utf8.size(); ++cut) {
      SCOPED_TRACE(testing::Message() << t.utf8 << " cut at " << cut);
      Utf8ToUtf16 converter;
      std::u16string out;
      converter.convert(t.utf8.substr(0, cut), out);
      converter.convert(t.utf8.substr(cut), out);
      EXPECT_FALSE(converter.pending());
      EXPECT_EQ(out, t.utf16);
    }
    Utf8ToUtf16 converter;
    std::u16string out;
    for (const char c : t.utf8) converter.convert(std::string_view(&c, 1), out);
    converter.finish(out);
    EXPECT_EQ(out, t.utf16) << t.utf8 << " byte by byte";
  }
}

TEST(Utf8ToUtf16, UnfinishedSequenceIsHeldBackNotReplaced) {
  Utf8ToUtf16 converter;
  std::u16string out;
  converter.convert("a\xE4\xBB", out);  // 令 is E4 BB A4
  EXPECT_EQ(out, u"a");
  EXPECT_TRUE(converter.pending());
  converter.convert("\xA4", out);
  EXPECT_EQ(out, u"a令");
  EXPECT_FALSE(converter.pending());

  converter.convert("\xF0\x9F\x8C", out);  // the input ends inside U+1F338
  converter.finish(out);
  EXPECT_EQ(out, (std::u16string{u'a', u'令', kFFFD}));
  EXPECT_FALSE(converter.pending());
}

// One U+FFFD for each maximal ill-formed subpart: the longest start of a
// sequence that could still have become valid, or else a single byte.
TEST(Utf8ToUtf16, IllFormedBytes) {
  const struct {
    std::string_view bytes;
    std::u16string utf16;
  } cases[] = {
      {"\x80", {kFFFD}},                                // lone continuation byte
      {"a\xFF" "b", {u'a', kFFFD, u'b'}},               // never in UTF-8
      {"\xC0\xAF", {kFFFD, kFFFD}},                     // overlong '/': C0 opens nothing
      {"\xE0\x80\xAF", {kFFFD, kFFFD, kFFFD}},          // overlong: E0 needs A0..BF next
      {"\xED\xA0\x80", {kFFFD, kFFFD, kFFFD}},          // U+D800, a surrogate
      {"\xF4\x90\x80\x80", {kFFFD, kFFFD, kFFFD, kFFFD}},  // past U+10FFFF
      {"\xE4\xBB" "A", {kFFFD, u'A'}},                  // two bytes of 令, then ASCII
      {"\xE4\xBB\xE4\xBB\xA4", {kFFFD, u'令'}},         // cut-off sequence, then a whole one
      {"\xF0\x9F\x8C\n", {kFFFD, u'\n'}},
      {"\xC3", {kFFFD}},                                // held back, then finished
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::string(c.bytes)));
    EXPECT_EQ(text::toUtf16(c.bytes), c.utf16);
  }
}

// A read may end between the two halves of a surrogate pair.
TEST(Utf16ToUtf8, SurrogatePairSplitAcrossReads) {
  const std::u16string_view pair = u"\U0001F338";
  ASSERT_EQ(pair.size(), 2u);
  Utf16ToUtf8 converter;
  std::string out;
  converter.convert(u"x" + std::u16string(pair.substr(0, 1)), out);
  EXPECT_EQ(out, "x");
  EXPECT_TRUE(converter.pending());
  converter.convert(pair.substr(1), out);
  EXPECT_EQ(out, "x\U0001F338");
  EXPECT_FALSE(converter.pending());
}

TEST(Utf16ToUtf8, UnpairedSurrogates) {
  const std::string fffd = "\uFFFD";
  const struct {
    std::u16string units;
    std::string utf8;
  } cases[] = {
      {{0xD83C, u'A'}, fffd + "A"},                      // high, then no low
      {{0xDF38, u'A'}, fffd + "A"},                      // low without high
      {{0xD83C, 0xD83C, 0xDF38}, fffd + "\U0001F338"},   // the second high pairs
      {{u'A', 0xD83C}, "A" + fffd},                      // high at the very end
      {{0xDF38, 0xD83C}, fffd + fffd},                   // the wrong order
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.utf8));
    EXPECT_EQ(text::toUtf8(c.units), c.utf8);
  }
}

}  // namespace
