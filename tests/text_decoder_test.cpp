#include "formats/text_decoder.h"
#include "platform/platform.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "tests/fakes.h"

namespace {

struct Decoded {
  std::string text;
  std::string encoding;
  std::uint64_t replaced = 0;
  std::uint64_t firstLine = 0;
  std::optional<std::string> error;
};

// Everything `raw` decodes to, the raw stream giving `chunk` bytes a read
// and the caller asking for `readSize` bytes a read.
Decoded decodeAll(const std::string& raw, std::size_t chunk, std::size_t readSize,
                  std::optional<std::string> rawError = std::nullopt) {
  StringInput input(raw, chunk);
  input.error = std::move(rawError);
  DecodingInput decoder(input, platform::cp932Converter());
  Decoded d;
  std::string buffer(readSize, '\0');
  for (;;) {
    const io::ReadResult r = decoder.read(buffer.data(), buffer.size());
    if (r.error) {
      d.error = r.error;
      // A failure stays.
      EXPECT_EQ(decoder.read(buffer.data(), buffer.size()).error, r.error);
      break;
    }
    if (r.end) break;
    EXPECT_GT(r.count, 0u);
    d.text.append(buffer.data(), r.count);
  }
  d.encoding = decoder.encodingName();
  d.replaced = decoder.replacedCount();
  d.firstLine = decoder.firstReplacedLine();
  return d;
}

// Raw streams that give 1, 2 or 3 bytes a read cut every character somewhere;
// callers that ask for 1 or 3 bytes a read cut the output likewise.
const std::size_t kChunks[] = {1, 2, 3, 7, 1 << 20};
const std::size_t kReadSizes[] = {1, 3, 4096};

const std::string kUtf8Roster = "名前,生年月日\r\n山田,2020/5/15\n𠮷田,R2.5.15\n";

std::string utf16(const std::u16string& units, bool little) {
  std::string out = little ? "\xFF\xFE" : "\xFE\xFF";
  for (const char16_t u : units) {
    const char high = static_cast<char>(u >> 8);
    const char low = static_cast<char>(u & 0xFF);
    out += little ? std::string{low, high} : std::string{high, low};
  }
  return out;
}

TEST(DecodingInput, EveryEncodingInPieces) {
  const std::u16string roster16 = u"名前,生年月日\r\n山田,2020/5/15\n𠮷田,R2.5.15\n";
  const struct {
    const char* name;
    std::string raw;
    std::string text;
    const char* encoding;
  } cases[] = {
      {"utf-8", kUtf8Roster, kUtf8Roster, "UTF-8"},
      {"utf-8 with signature", "\xEF\xBB\xBF" + kUtf8Roster, kUtf8Roster, "UTF-8 (BOM付き)"},
      {"utf-16le", utf16(roster16, true), kUtf8Roster, "UTF-16"},
      {"utf-16be", utf16(roster16, false), kUtf8Roster, "UTF-16"},
      // 名前,生年月日 / 山田,髙橋 (髙 as IBM's FB FC) / ①㈱ｶﾅ纊
      {"cp932", "\x96\xbc\x91\x4f,\x90\xb6\x94\x4e\x8c\x8e\x93\xfa\r\n\x8e\x52\x93\x63,\xfb\xfc\x8b\xb4\n\x87\x40\x87\x8a\xb6\xc5\xed\x40\n",
       "名前,生年月日\r\n山田,髙橋\n①㈱ｶﾅ纊\n", "Shift_JIS"},
      {"ascii", "a,b\r\n2020/5/15\n", "a,b\r\n2020/5/15\n", "UTF-8"},
      {"empty", "", "", "UTF-8"},
      {"utf-8 signature only", "\xEF\xBB\xBF", "", "UTF-8 (BOM付き)"},
      {"utf-16 mark only", "\xFF\xFE", "", "UTF-16"},
      {"a signature's start only", "\xEF\xBB", "\xEF\xBF\xBD", "Shift_JIS"},  // EF BB: no code page 932 character
      {"an inner signature is text", "a\xEF\xBB\xBF", "a\xEF\xBB\xBF", "UTF-8"},
      {"not a workbook", "PK", "PK", "UTF-8"},
  };
  for (const auto& c : cases) {
    for (const std::size_t chunk : kChunks) {
      for (const std::size_t readSize : kReadSizes) {
        const Decoded d = decodeAll(c.raw, chunk, readSize);
        const std::string where = std::string(c.name) + ", chunk " + std::to_string(chunk) + ", read " +
                                  std::to_string(readSize);
        EXPECT_EQ(d.text, c.text) << where;
        EXPECT_EQ(d.encoding, c.encoding) << where;
        EXPECT_FALSE(d.error) << where;
      }
    }
  }
}

// Past the bytes that decided, the encoding holds: what it does not define
// becomes U+FFFD, counted, with the line of the first.
TEST(DecodingInput, UndefinedBytesAreReplaced) {
  const std::string bad = "\xEF\xBF\xBD";  // U+FFFD
  const struct {
    const char* name;
    std::string raw;
    std::string text;
    std::uint64_t replaced;
    std::uint64_t firstLine;
  } cases[] = {
      // A maximal ill-formed subpart is one replacement; a cut sequence at
      // the end too.
      {"utf-8", "\xEF\xBB\xBF" "a\nb\r\n\xC3(\xE3\x81\xFF\n\xF0\x9F\x8C", "a\nb\r\n" + bad + "(" + bad + bad + "\n" + bad, 4, 3},
      {"utf-8 surrogate and overlong", "\xEF\xBB\xBF\xED\xA0\x80\xC0\xAF", bad + bad + bad + bad + bad, 5, 1},
      // A lead byte without a trail stands alone, and the comma after it stays.
      {"cp932 lone lead", "\x82\xa0\n\x81,\x82\xa0", "あ\n" + bad + ",あ", 1, 2},
      {"cp932 undefined pair", "\x82\xa0\n\n\x85\x40\x82\xa0", "あ\n\n" + bad + "あ", 1, 3},
      {"cp932 undefined singles", "\x82\xa0\x80\xa0\xfd\xfe\xff", "あ" + bad + bad + bad + bad + bad, 5, 1},
      {"cp932 lead at the end", "\x82\xa0\x82", "あ" + bad, 1, 1},
      {"utf-16 lone surrogates", utf16(u"a\n", true) + std::string("\x00\xDC" "b\x00" "\x3D\xD8" "c\x00" "\x3D\xD8", 10),
       "a\n" + bad + "b" + bad + "c" + bad, 3, 2},
      {"utf-16 odd byte at the end", utf16(u"a", false) + "\x30", "a" + bad, 1, 1},
  };
  for (const auto& c : cases) {
    for (const std::size_t chunk : kChunks) {
      const Decoded d = decodeAll(c.raw, chunk, 3);
      EXPECT_EQ(d.text, c.text) << c.name << ", chunk " << chunk;
      EXPECT_EQ(d.replaced, c.replaced) << c.name << ", chunk " << chunk;
      EXPECT_EQ(d.firstLine, c.firstLine) << c.name << ", chunk " << chunk;
    }
  }
}

// ASCII passes before anything is decided; the first byte from 0x80 on and
// what follows decide, even far into the file.
TEST(DecodingInput, LateFirstNonAsciiDecides) {
  std::string ascii;
  for (int i = 0; ascii.size() < 100'000; ++i) ascii += "line," + std::to_string(i) + "\n";
  const std::uint64_t asciiLines = 1 + static_cast<std::uint64_t>(std::count(ascii.begin(), ascii.end(), '\n'));
  const std::string utf8Tail = "山田,2020/5/15\n";
  const std::string cp932Tail = "\x8e\x52\x93\x63,2020/5/15\n";
  // Valid UTF-8 over the whole window, then a byte that is not.
  std::string window;
  while (window.size() < 70'000) window += "山田\n";
  const std::uint64_t windowLines = static_cast<std::uint64_t>(std::count(window.begin(), window.end(), '\n'));

  const struct {
    const char* name;
    std::string raw;
    std::string text;
    const char* encoding;
    std::uint64_t firstLine;
  } cases[] = {
      {"utf-8", ascii + utf8Tail, ascii + utf8Tail, "UTF-8", 0},
      {"cp932", ascii + cp932Tail, ascii + utf8Tail, "Shift_JIS", 0},
      {"invalid past the window", ascii + window + "\xFF\n", ascii + window + "\xEF\xBF\xBD\n", "UTF-8",
       asciiLines + windowLines},
  };
  for (const auto& c : cases) {
    for (const std::size_t chunk : {std::size_t{1000}, std::size_t{1} << 20}) {
      const Decoded d = decodeAll(c.raw, chunk, 4096);
      EXPECT_TRUE(d.text == c.text) << c.name << ", chunk " << chunk;
      EXPECT_EQ(d.encoding, c.encoding) << c.name;
      EXPECT_EQ(d.firstLine, c.firstLine) << c.name;
    }
  }
}

// The name is known once the bytes that decide have been read.
TEST(DecodingInput, EncodingKnownOnceDecided) {
  StringInput input("a\xEF\xBB\xBF" + std::string(100, 'x'), 1);
  DecodingInput decoder(input, platform::cp932Converter());
  char c;
  ASSERT_EQ(decoder.read(&c, 1).count, 1u);
  EXPECT_EQ(decoder.encodingName(), "");
  ASSERT_EQ(decoder.read(&c, 1).count, 1u);
  EXPECT_EQ(decoder.encodingName(), "UTF-8");
}

// Every code decoded inside a stream of code page 932 matches the code
// decoded alone, however the stream is cut: the converter takes runs of
// characters at once and falls back to one at a time.
TEST(DecodingInput, StreamMatchesCodeByCode) {
  std::string raw;
  std::string expected;
  const auto add = [&](const std::string& code) {
    raw += code;
    const std::optional<std::string> text = decodeCp932Code(code, platform::cp932Converter());
    expected += text ? *text : "\xEF\xBF\xBD";
  };
  for (int lead = 0x81; lead <= 0xFC; ++lead) {
    if (lead == 0xA0) lead = 0xE0;
    for (int trail = 0x40; trail <= 0xFC; ++trail) {
      if (trail != 0x7F) add({static_cast<char>(lead), static_cast<char>(trail)});
    }
  }
  for (int b = 0; b <= 0xFF; ++b) {
    if (b < 0x81 || (b > 0x9F && b < 0xE0) || b > 0xFC) add(std::string(1, static_cast<char>(b)));
  }
  ASSERT_EQ(raw.substr(0, 2), "\x81\x40");  // no UTF-8: the code page decides
  for (const std::size_t chunk : {std::size_t{1}, std::size_t{3}, std::size_t{1} << 20}) {
    const Decoded d = decodeAll(raw, chunk, 4096);
    EXPECT_EQ(d.encoding, "Shift_JIS");
    EXPECT_TRUE(d.text == expected) << "chunk " << chunk;
  }
}

// UTF-8 is checked 16 bytes at a time where the text is ASCII and the common
// three-byte characters: anything else, at any place of a block and across
// its ends, is checked as one character at a time would.
TEST(DecodingInput, EveryCharacterAtEveryPlaceOfABlock) {
  const std::string bad = "\xEF\xBF\xBD";  // U+FFFD
  const struct {
    const char* name;
    std::string raw;
    std::string text;
  } odd[] = {
      {"two bytes", "\xC3\xA9", "\xC3\xA9"},
      {"four bytes", "\xF0\xA0\xAE\xB7", "\xF0\xA0\xAE\xB7"},
      {"E0 at its lowest", "\xE0\xA0\x80", "\xE0\xA0\x80"},
      {"ED at its highest", "\xED\x9F\xBF", "\xED\x9F\xBF"},
      {"overlong E0", "\xE0\x80\x80", bad + bad + bad},
      {"surrogate", "\xED\xA0\x80", bad + bad + bad},
      {"lone continuation", "\x80", bad},
      {"cut three bytes", "\xE3\x81", bad},
      {"three bytes, one too many continuations", "\xE3\x81\x82\x82", "\xE3\x81\x82" + bad},
      {"undefined byte", "\xFF", bad},
  };
  // 32 bytes of kanji, kana and ASCII, ま across the end of the first 16, and
  // a line feed, which the line of the first replacement counts.
  const std::string filler = "山\n2020/5/15,やまだ 太,R2.5";
  ASSERT_EQ(filler.size(), 32u);
  const std::string raw0 = "\xEF\xBB\xBF";  // decided as UTF-8 from the start
  for (const auto& c : odd) {
    for (std::size_t at = 0; at <= filler.size(); ++at) {
      // Only whole characters of the filler before the odd one.
      if (at < filler.size() && (static_cast<unsigned char>(filler[at]) & 0xC0) == 0x80) continue;
      const std::string before = filler + filler.substr(0, at);
      const std::string after = filler.substr(at) + filler;
      const Decoded d = decodeAll(raw0 + before + c.raw + after, 1 << 20, 4096);
      EXPECT_EQ(d.text, before + c.text + after) << c.name << " at " << at;
      const bool replaced = c.text.find(bad) != std::string::npos;
      const auto lines = static_cast<std::uint64_t>(std::count(before.begin(), before.end(), '\n'));
      EXPECT_EQ(d.firstLine, replaced ? 1 + lines : 0) << c.name << " at " << at;
    }
  }
}

// Without a signature the bytes decide between UTF-8 and code page 932: a
// few bytes that are no UTF-8 in a UTF-8 roster become U+FFFD and leave the
// rest as it is, and text saved in code page 932 is read in it even where
// some of its bytes happen to form UTF-8.
TEST(DecodingInput, EncodingByTheEvidence) {
  const std::string bad = "\xEF\xBF\xBD";  // U+FFFD
  const std::string utf8Roster = "氏名,生年月日\r\n山田 太郎,2020/5/15\r\n佐藤 花子,R3.4.1\r\n";
  const struct {
    const char* name;
    std::string raw;
    std::string text;
    const char* encoding;
    std::uint64_t replaced;
  } cases[] = {
      {"utf-8, one stray byte", utf8Roster + "鈴木\xFF,2020/5/15\r\n", utf8Roster + "鈴木" + bad + ",2020/5/15\r\n",
       "UTF-8", 1},
      {"utf-8, a stray lead of code page 932 before ASCII", "\x81" + utf8Roster, bad + utf8Roster, "UTF-8", 1},
      {"utf-8, a name pasted in code page 932", utf8Roster + "\x8e\x52\x93\x63,2020/5/15\r\n",
       utf8Roster + bad + "R" + bad + "c,2020/5/15\r\n", "UTF-8", 2},
      // Two characters and one byte that code page 932 does not define either.
      {"utf-8, few characters", "名前,x\n\xFF\n", "名前,x\n" + bad + "\n", "UTF-8", 1},
      {"utf-8, cut at the end", utf8Roster + "太\xE9\x83", utf8Roster + "太" + bad, "UTF-8", 1},
      // 山田 ①,2020/5/15: a code page 932 roster with one name in it.
      {"cp932, only a few non-ASCII bytes", "name,birth\n\x8e\x52\x93\x63 \x87\x40,2020/5/15\n",
       "name,birth\n山田 ①,2020/5/15\n", "Shift_JIS", 0},
      {"cp932, one half-width katakana", "a,\xb1\n", "a,ｱ\n", "Shift_JIS", 0},
      {"cp932, half-width katakana names", "\xd4\xcf\xc0\xde \xc0\xdb\xb3,2020/5/15\n", "ﾔﾏﾀﾞ ﾀﾛｳ,2020/5/15\n",
       "Shift_JIS", 0},
      // 縺あ: E3 81 82 is UTF-8 (あ), and A0 after it is not.
      {"cp932 holding a UTF-8 sequence", "\xe3\x81\x82\xa0,2020/5/15\n", "縺あ,2020/5/15\n", "Shift_JIS", 0},
      // 氏名 above 鮠額, whose bytes E9 BC 8A are UTF-8 (鼊).
      {"cp932 whose name alone is UTF-8", "\x8e\x81\x96\xbc\n\xe9\xbc\x8a\x7a\n", "氏名\n鮠額\n", "Shift_JIS", 0},
      {"cp932 with an undefined byte", "\x8e\x52\x93\x63\xa0\n", "山田" + bad + "\n", "Shift_JIS", 1},
  };
  for (const auto& c : cases) {
    for (const std::size_t chunk : kChunks) {
      const Decoded d = decodeAll(c.raw, chunk, 4096);
      EXPECT_EQ(d.text, c.text) << c.name << ", chunk " << chunk;
      EXPECT_EQ(d.encoding, c.encoding) << c.name << ", chunk " << chunk;
      EXPECT_EQ(d.replaced, c.replaced) << c.name << ", chunk " << chunk;
    }
  }
}

// Both directions over every character: a code page 932 roster with any one
// of its characters in a name is read in code page 932, and a UTF-8 roster
// with any one stray byte is read as UTF-8 with that byte replaced.
TEST(DecodingInput, EvidenceForEveryCharacterAndByte) {
  const std::string name = "\x8e\x52\x93\x63 ";  // 山田 in code page 932
  const std::string rest = "\x8e\x71,2020/5/15\r\n";  // 子
  for (int lead = 0x81; lead <= 0xFC; ++lead) {
    if (lead == 0xA0) lead = 0xE0;
    for (int trail = 0x40; trail <= 0xFC; ++trail) {
      const std::string code{static_cast<char>(lead), static_cast<char>(trail)};
      const std::optional<std::string> text = trail == 0x7F ? std::nullopt : decodeCp932Code(code, platform::cp932Converter());
      if (!text) continue;
      const Decoded d = decodeAll(name + code + rest, 1 << 20, 4096);
      EXPECT_EQ(d.encoding, "Shift_JIS") << std::hex << lead << " " << trail;
      EXPECT_EQ(d.text, "山田 " + *text + "子,2020/5/15\r\n") << std::hex << lead << " " << trail;
    }
  }
  const std::string roster = "氏名,生年月日\r\n山田 太郎,2020/5/15\r\n";
  for (int b = 0x80; b <= 0xFF; ++b) {
    for (const std::size_t at : {std::size_t{0}, std::size_t{7}, roster.size()}) {
      std::string raw = roster;
      raw.insert(at, 1, static_cast<char>(b));
      std::string expected = roster;
      expected.insert(at, "\xEF\xBF\xBD");
      const Decoded d = decodeAll(raw, 1 << 20, 4096);
      EXPECT_EQ(d.encoding, "UTF-8") << std::hex << b << " at " << at;
      EXPECT_EQ(d.text, expected) << std::hex << b << " at " << at;
      EXPECT_EQ(d.replaced, 1u) << std::hex << b << " at " << at;
    }
  }
}

TEST(DecodingInput, ExcelWorkbookIsAnError) {
  const std::string xlsx = std::string("PK\x03\x04\x14\x00\x06\x00", 8) + std::string(200, '\0');
  const std::string xls = std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) + std::string(200, '\0');
  for (const std::string& raw : {xlsx, xls}) {
    for (const std::size_t chunk : kChunks) {
      const Decoded d = decodeAll(raw, chunk, 4096);
      EXPECT_EQ(d.error, std::string(kNotTextWorkbookMessage));
      EXPECT_EQ(d.text, "");
    }
  }
}

// A workbook is known by what the decoder found, not by its error's text: a
// read failure with the same words is no workbook.
TEST(DecodingInput, WorkbookIsAStateNotAText) {
  const std::string xlsx = std::string("PK\x03\x04", 4) + std::string(100, '\0');
  StringInput workbook(xlsx, 1 << 20);
  DecodingInput decoded(workbook, platform::cp932Converter());
  char c;
  EXPECT_TRUE(decoded.read(&c, 1).error);
  EXPECT_TRUE(decoded.isWorkbook());

  StringInput failing("a,b\n", 1 << 20);
  failing.error = std::string(kNotTextWorkbookMessage);
  DecodingInput plain(failing, platform::cp932Converter());
  io::ReadResult r;
  while (!(r = plain.read(&c, 1)).error && !r.end) {
  }
  EXPECT_TRUE(r.error);
  EXPECT_FALSE(plain.isWorkbook());
}

// A failed read of the raw stream reaches the reader after the text before it.
TEST(DecodingInput, RawFailureIsPassedOn) {
  const struct {
    std::string raw;
    std::string text;
  } cases[] = {
      {"", ""},
      {"a,b\n", "a,b\n"},
      {"\xEF\xBB\xBF" "a,b\n山田", "a,b\n山田"},
      {"a,b\n山田", "a,b\n"},  // the failure came before the text from 山 on could be decided
  };
  for (const auto& c : cases) {
    const Decoded d = decodeAll(c.raw, 2, 4096, "入出力エラーが発生しました");
    EXPECT_EQ(d.error, "入出力エラーが発生しました");
    EXPECT_EQ(d.text, c.text);
  }
}

}  // namespace
