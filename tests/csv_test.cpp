/*
 * Checks that CSV records are read, that fields are written so they read back unchanged, and that
 * the reader and the text decoder agree on line numbers. Most tests go through readAll, which
 * drains an input until its end or a failure and, on the way, compares two ways of writing each
 * record back. The input is handed over in pieces of a chosen size, so the same text is tried with
 * cuts in different places. Failures are compared as whole messages, which makes the limits and
 * line numbers in them part of the test.
 */
#include "formats/csv.h"
#include "platform/platform.h"
#include "formats/text_decoder.h"
#include "text/utf16.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fakes.h"

namespace {

using Fields = std::vector<std::string>;

// All that one reading gave. Records delivered before a failure are kept beside it, so a test can
// check both.
struct Read {
  std::vector<Fields> records;
  std::vector<std::size_t> lines;
  // Unset when the input simply ended.
  std::optional<std::string> failure;
  char separator = 0;
};

Read readAll(StringInput& in, std::size_t maxRecordBytes = CsvReader::kMaxRecordBytes) {
  Read r;
  CsvReader reader(in, maxRecordBytes);
  // One record is reused for all calls, so whatever must outlast the next call has to be copied
  // out of it.
  CsvRecord record;
  while (true) {
    const Result<bool> got = reader.next(record);
    if (!got) {
      r.failure = got.error().message();
      // A failure is lasting: asking again must neither go on with a later record nor report an
      // ordinary end.
      const Result<bool> again = reader.next(record);
      EXPECT_TRUE(!again && again.error().message() == *r.failure) << "the failure again";
      break;
    }
    // An error and a value of false both end the loop, but only false means that the input is used
    // up.
    if (!got.value()) {
      const Result<bool> again = reader.next(record);
      EXPECT_TRUE(again && !again.value()) << "the end again";
      break;
    }
    Fields fields;
    std::string quoted;  // each field by itself
    for (std::size_t i = 0; i < record.size(); ++i) {
      fields.emplace_back(record[i]);
      // The separator written is a comma whatever the input used.
      if (i > 0) quoted.push_back(',');
      appendCsvField(quoted, fields.back());
    }
    // Runs copied as they stand give what quoting each field gives.
    std::string copied;
    // For a tab-separated line this means that appendAsCsv cannot copy the tabs: "x,y" in quotes,
    // a tab and z have to come out as "x,y",z.
    record.appendAsCsv(copied, 0, record.size());
    EXPECT_EQ(copied, quoted);
    r.records.push_back(fields);
    r.lines.push_back(record.line);
  }
  // Asked for after the loop because the separator is settled by the first record. For an empty
  // input the expected answer is a comma.
  r.separator = reader.separator();
  return r;
}

TEST(CsvReader, Records) {
  const struct {
    const char* what;
    std::string input;
    std::vector<Fields> want;
    std::vector<std::size_t> lines;
    // Rows that leave this out expect a comma; a tab is expected only when the first record has
    // tabs and no commas outside quotes.
    char separator = ',';
  } cases[] = {
      {"empty input", "", {}, {}},
      {"one field", "a", {{"a"}}, {1}},
      {"CR LF", "a,b\r\nc,d\r\n", {{"a", "b"}, {"c", "d"}}, {1, 2}},
      {"LF", "a,b\nc,d\n", {{"a", "b"}, {"c", "d"}}, {1, 2}},
      {"lone CR ends a record", "a,b\rc,d\r", {{"a", "b"}, {"c", "d"}}, {1, 2}},
      {"CR CR LF: an empty record between", "a\r\r\nb", {{"a"}, {""}, {"b"}}, {1, 2, 3}},
      {"no line end at the end", "a,b\nc,d", {{"a", "b"}, {"c", "d"}}, {1, 2}},
      {"empty fields", ",a,,\n", {{"", "a", "", ""}}, {1}},
      {"empty line is a record", "a\n\nb\n", {{"a"}, {""}, {"b"}}, {1, 2, 3}},
      {"quoted comma", "\"a,b\",c\n", {{"a,b", "c"}}, {1}},
      {"doubled quote", "\"say \"\"hi\"\"\",x\n", {{"say \"hi\"", "x"}}, {1}},
      {"only a doubled quote", "\"\"\"\"\n", {{"\""}}, {1}},
      {"empty quoted field", "\"\",\"\"\n", {{"", ""}}, {1}},
      {"line breaks kept exactly", "\"a\r\nb\nc\rd\",e\r\nf\r\n", {{"a\r\nb\nc\rd", "e"}, {"f"}}, {1, 5}},
      {"quoted field at the end of input", "a,\"b\"", {{"a", "b"}}, {1}},
      {"text after the closing quote", "\"ab\"cd,e\n", {{"abcd", "e"}}, {1}},
      {"a quote inside an unquoted field", "a\"b,c\"\n", {{"a\"b", "c\""}}, {1}},
      {"space before a quote: not quoted", " \"a,b\"\n", {{" \"a", "b\""}}, {1}},
      {"spaces kept", " a , b \n", {{" a ", " b "}}, {1}},
      {"NUL and invalid UTF-8 are bytes", std::string("\0\xff,x\n", 5), {{std::string("\0\xff", 2), "x"}}, {1}},
      // The separator, from the first record's separators outside quotes.
      {"tabs and no commas", "a\tb\tc\n1\t2\n", {{"a", "b", "c"}, {"1", "2"}}, {1, 2}, '\t'},
      {"tabs and commas: comma", "a\tb,c\n", {{"a\tb", "c"}}, {1}},
      {"tab separated, comma in quotes", "\"x,y\"\tz\n", {{"x,y", "z"}}, {1}, '\t'},
      {"comma separated, tab in quotes", "\"x\ty\",z\n", {{"x\ty", "z"}}, {1}},
      {"later lines do not count", "a\nb\tc\n", {{"a"}, {"b\tc"}}, {1, 2}},
      {"first record over several lines", "\"a\nb\"\tc\n", {{"a\nb", "c"}}, {1}, '\t'},
      // Records taken in one pass when whole in the buffer: quoted fields
      // without quotes or line breaks inside among them.
      {"quoted fields on a line", "1,\"a, b\",\"c\"\r\n2,\"\",x\r\n", {{"1", "a, b", "c"}, {"2", "", "x"}}, {1, 2}},
      {"quoted field before a lone CR", "\"a\"\r\"b\"\n", {{"a"}, {"b"}}, {1, 2}},
      {"tab separated, tabs and commas in quotes", "\"a\tb,c\"\td\ne,f\t\"g\"\n", {{"a\tb,c", "d"}, {"e,f", "g"}}, {1, 2},
       '\t'},
      {"separator before the line end", "a,\"b\",\n,\n", {{"a", "b", ""}, {"", ""}}, {1, 2}},
      {"quote inside after a quoted field", "\"a\",b\"c\n", {{"a", "b\"c"}}, {1}},
  };
  for (const auto& c : cases) {
    // Pieces of one byte cut pairs such as CR LF or a doubled quote apart, while the largest size
    // holds the whole input at once. Both ways must give the same records.
    for (std::size_t chunk : {std::size_t{1}, std::size_t{2}, std::size_t{1} << 20}) {
      StringInput in(c.input, chunk);
      const Read r = readAll(in);
      EXPECT_EQ(r.records, c.want) << c.what << ", chunk " << chunk;
      EXPECT_EQ(r.lines, c.lines) << c.what << ", chunk " << chunk;
      // The message is built only when the check fails, and then failure holds a value, so reading
      // it here is sound.
      EXPECT_FALSE(r.failure) << c.what << ": " << *r.failure;
      EXPECT_EQ(r.separator, c.separator) << c.what;
    }
  }
}

TEST(CsvReader, Failures) {
  const struct {
    const char* what;
    std::string input;
    std::size_t delivered;  // records before the failure
    std::string failure;
  } cases[] = {
      {"quote never closed", "a\nb,\"c\nd\n", 1, "2行目で始まる引用符（\"）が閉じられないまま、入力が終わりました"},
      {"quote never closed, line after quoted breaks", "\"a\r\nb\"\r\n\"c", 1,
       "3行目で始まる引用符（\"）が閉じられないまま、入力が終わりました"},
      {"the line where the field begins", "x,\"\n\n\n", 0, "1行目で始まる引用符（\"）が閉じられないまま、入力が終わりました"},
      {"a record too long", "ok\n" + std::string(17, 'x') + "\n", 1,
       "2行目から始まる行が長すぎます（1行は16バイトまでです）"},
      {"too many fields", std::string(16, ','), 0, "1行目から始まる行が長すぎます（1行は16バイトまでです）"},
      {"quoted and too long", "\"" + std::string(40, 'x') + "\"", 0,
       "1行目から始まる行が長すぎます（1行は16バイトまでです）"},
  };
  for (const auto& c : cases) {
    for (std::size_t chunk : {std::size_t{1}, std::size_t{1} << 20}) {
      StringInput in(c.input, chunk);
      // A limit of 16 keeps the rows short. Fields count as well as bytes, so 16 commas, which
      // make 17 empty fields, are already too much.
      const Read r = readAll(in, 16);
      EXPECT_EQ(r.records.size(), c.delivered) << c.what;
      EXPECT_EQ(r.failure, c.failure) << c.what;
    }
  }
}

// UTF-16LE bytes of UTF-8 text, with `extra` units after it.
std::string utf16le(std::string_view text, std::u16string extra = {}) {
  std::string bytes;
  // The extra units are joined on after the conversion because UTF-8 text cannot carry what the
  // caller wants there, a lone surrogate.
  for (const char16_t unit : text::toUtf16(text) + extra) {
    // Low byte first: a line feed becomes 0A 00.
    bytes.push_back(static_cast<char>(unit & 0xFF));
    bytes.push_back(static_cast<char>(unit >> 8));
  }
  return bytes;
}

// The reader and the decoder count lines alike whatever ends them and
// whatever the encoding: the line in the note about a replaced byte and the
// lines of records and errors.
TEST(LineNumbers, EveryLineEnd) {
  // Line 3 holds what the encoding does not define, lines 4 and 5 one quoted
  // field, line 6 a quote never closed. Lines start with a character from
  // U+0080 on: after a lone CR the next line's LF is a line of its own.
  const std::vector<std::string> utf8Lines = {
      "名前と読みの列,生年月日",  "山田花子さん（やまだはなこ）、２０２０年１月２日",
      "é\xFF,2021/3/4",          "\"改行を含む",
      "セル\",2019/5/6",          "ü,\"閉じられない",
  };
  const struct {
    const char* name;
    std::string signature;
    std::vector<std::string> lines;
    // Line ends have to be in the same encoding as the lines, so each encoding brings its own
    // function. The code page 932 entry has no signature, which leaves the decoder to recognise it
    // from the bytes.
    std::string (*lineEnd)(std::string_view);
  } encodings[] = {
      {"UTF-8", "\xEF\xBB\xBF", utf8Lines, [](std::string_view end) { return std::string(end); }},
      {"UTF-16",
       "\xFF\xFE",
       {utf16le(utf8Lines[0]), utf16le(utf8Lines[1]), utf16le("é", u"\xD800,2021/3/4"), utf16le(utf8Lines[3]),
        utf16le(utf8Lines[4]), utf16le(utf8Lines[5])},
       [](std::string_view end) { return utf16le(end); }},
      // Shift_JIS: 名前 / カナ / あ and the undefined single byte 80 / "改行 / セル" / ア,"
      {"code page 932",
       "",
       {"\x96\xBC\x91\x4F,x", "\x83\x4A\x83\x69,2020/1/2", "\x82\xA0\x80,2021/3/4", "\"\x89\xFC\x8D\x73",
        "\x83\x5A\x83\x8B\",2019/5/6", "\x83\x41,\"x"},
       [](std::string_view end) { return std::string(end); }},
  };
  const struct {
    const char* what;
    std::vector<std::string_view> ends;  // taken in turn
  } kinds[] = {
      {"CR LF", {"\r\n"}},
      {"LF", {"\n"}},
      {"lone CR", {"\r"}},
      {"mixed", {"\r", "\n", "\r\n"}},
  };
  for (const auto& encoding : encodings) {
    for (const auto& kind : kinds) {
      std::string text = encoding.signature;
      for (std::size_t i = 0; i < encoding.lines.size(); ++i) {
        text += encoding.lines[i] + encoding.lineEnd(kind.ends[i % kind.ends.size()]);
      }
      // Seven is odd, so its cuts fall inside two-byte characters as well as between them.
      for (const std::size_t chunk : {std::size_t{1}, std::size_t{7}, std::size_t{1} << 20}) {
        const std::string what = std::string(encoding.name) + ", " + kind.what + ", chunk " + std::to_string(chunk);
        StringInput raw(text, chunk);
        // The reader sees only decoded text, while the decoder counts lines for itself; the two
        // counts meet in the checks below.
        DecodingInput decoded(raw, platform::cp932Converter());
        CsvReader reader(decoded);
        CsvRecord record;
        std::vector<std::size_t> starts;
        // The value is only a placeholder that lets the loop condition assign to it.
        Result<bool> got = false;
        while ((got = reader.next(record)) && got.value()) starts.push_back(record.line);
        EXPECT_EQ(starts, (std::vector<std::size_t>{1, 2, 3, 4})) << what;
        // The error may be read only when there is no value, so this has to stop the test first.
        ASSERT_FALSE(got) << what;
        EXPECT_EQ(got.error().message(), "6行目で始まる引用符（\"）が閉じられないまま、入力が終わりました") << what;
        EXPECT_EQ(decoded.replacedCount(), 1u) << what;
        EXPECT_EQ(decoded.firstReplacedLine(), 3u) << what;
      }
    }
  }
}

TEST(CsvReader, RecordAtTheLimitIsRead) {
  // 15 bytes and one field weigh 16: just allowed.
  StringInput in(std::string(15, 'x') + "\n");
  const Read r = readAll(in, 16);
  EXPECT_FALSE(r.failure);
  ASSERT_EQ(r.records.size(), 1u);
}

TEST(CsvReader, FieldLimit) {
  // One comma fewer than the limit makes exactly kMaxFields fields: 16383 commas separate 16384
  // fields.
  const std::string atLimit(CsvReader::kMaxFields - 1, ',');
  // The second line has one comma more and so one field too many. Both lines stay far below the
  // default byte limit, so it is the column limit that stops the reading.
  StringInput in(atLimit + "\n" + atLimit + ",\n");
  const Read r = readAll(in);
  ASSERT_EQ(r.records.size(), 1u);
  EXPECT_EQ(r.records[0].size(), CsvReader::kMaxFields);
  EXPECT_EQ(r.failure, "2行目から始まる行の列が多すぎます（1行は16384列までです）");
}

TEST(CsvReader, LongInputReadsInBoundedMemory) {
  // A line far longer than the limit fails without reading all of it.
  StringInput in(std::string(8 << 20, 'x'), 4096);
  const Read r = readAll(in);
  EXPECT_EQ(r.failure, "1行目から始まる行が長すぎます（1行は1048576バイトまでです）");
  // The input has 8 MiB and the limit is 1 MiB. Less than 2 MiB may be taken, which leaves room
  // for reading ahead but not for gathering the whole line first.
  EXPECT_LT(in.pos, std::size_t{2} << 20);
}

TEST(CsvReader, ReadFailureIsPassedOn) {
  StringInput in("a,b\r\nc,d", 3);
  // The input now ends in an error instead of an ordinary end, so "c,d" cannot be known to be
  // complete.
  in.error = "I/O error";
  const Read r = readAll(in);
  EXPECT_EQ(r.records, (std::vector<Fields>{{"a", "b"}})) << "a record cut short is not delivered";
  EXPECT_EQ(r.failure, "2行目を読み取れませんでした: I/O error");
}

TEST(CsvReader, ReadFailureAfterACompleteRecord) {
  // The CR ends the record; the failure comes with the next call.
  StringInput in("a\r", 2);
  in.error = "gone";
  const Read r = readAll(in);
  EXPECT_EQ(r.records, (std::vector<Fields>{{"a"}}));
  EXPECT_EQ(r.failure, "2行目を読み取れませんでした: gone");
}

TEST(CsvReader, SeparatorAtEveryPosition) {
  // Long cells are searched eight bytes a step: a separator or line end at
  // any place of a run, among bytes one off from it (+ - \xac \x8a), is found.
  const std::string filler = "+-\xac\x8a\x0b\x0c\x0e\x08x+-\xac\x8a\x0b\x0c\x0eyz";
  // Up to and including the size, so that the separator also stands before the first byte and
  // after the last. The 18 bytes reach past two steps of eight.
  for (std::size_t k = 0; k <= filler.size(); ++k) {
    for (const std::string end : {",", "\r\n", "\n", "\r"}) {
      const std::string left = filler.substr(0, k);
      const std::string right = filler.substr(k);
      StringInput in(left + end + right + end + "z");
      const Read r = readAll(in);
      // Two commas split one record into three fields; two line ends make three records of one
      // field. At k = 0 the first field is empty and still counts.
      const std::vector<Fields> want = end == "," ? std::vector<Fields>{{left, right, "z"}}
                                                  : std::vector<Fields>{{left}, {right}, {"z"}};
      EXPECT_EQ(r.records, want) << k;
    }
  }
}

TEST(CsvField, Quoting) {
  const struct {
    // Quotes are expected for a comma, a quote, CR or LF anywhere, and for a space or tab at
    // either end. A tab or space inside leaves the field bare.
    std::string field;
    std::string want;
  } cases[] = {
      {"", ""},
      {"abc", "abc"},
      {"山田 太郎", "山田 太郎"},
      {"a\tb", "a\tb"},
      {"a,b", "\"a,b\""},
      {"\"", "\"\"\"\""},
      {"say \"hi\"", "\"say \"\"hi\"\"\""},
      {"a\nb", "\"a\nb\""},
      {"a\rb", "\"a\rb\""},
      {" a", "\" a\""},
      {"a ", "\"a \""},
      {"\ta", "\"\ta\""},
      {"a\t", "\"a\t\""},
      {std::string("\0", 1), std::string("\0", 1)},
      {"+-\xac\x8a\x0b\x0c\x0e\x21\x23+-\xac", "+-\xac\x8a\x0b\x0c\x0e\x21\x23+-\xac"},  // one off from , " CR LF
  };
  for (const auto& c : cases) {
    // Starts with text already in place, to show that the field is appended and that what stands
    // before it is neither changed nor quoted along with it.
    std::string out = "x,";
    appendCsvField(out, c.field);
    EXPECT_EQ(out, "x," + c.want) << c.field;
  }
}

TEST(CsvField, QuotedForACharacterAtEveryPosition) {
  // Twenty bytes make two full steps of eight and a rest of four, so the character is tried in
  // both the stepped part and the tail.
  for (std::size_t k = 0; k < 20; ++k) {
    for (const char c : {',', '"', '\r', '\n'}) {
      std::string field(20, 'x');
      field[k] = c;
      std::string out;
      appendCsvField(out, field);
      // Only the opening quote is checked, as the full form is covered by the table above. The
      // character is printed as a number because CR and LF would break up the message.
      EXPECT_EQ(out.front(), '"') << k << " " << int(c);
    }
  }
}

TEST(CsvField, RoundTrip) {
  // Fields written and read back are the same bytes, whatever they hold.
  const std::vector<Fields> records = {
      {"", "a,b", "\"", "\r", "\n", "\r\n", " x ", "\"\"", ",\"\r\n"},
      {"\"a\"b", "c\rd\r", "", ""},
      {""},
  };
  std::string text;
  for (const Fields& record : records) {
    for (std::size_t i = 0; i < record.size(); ++i) {
      if (i > 0) text.push_back(',');
      appendCsvField(text, record[i]);
    }
    // The last record, one empty field, becomes a bare line end. It comes back as a record because
    // an empty line is read as one empty field.
    text.append("\r\n");
  }
  // One byte at a time, so that doubled quotes and CR LF pairs are cut apart on the way back.
  StringInput in(text, 1);
  const Read r = readAll(in);
  EXPECT_FALSE(r.failure);
  EXPECT_EQ(r.records, records);
}

}  // namespace
