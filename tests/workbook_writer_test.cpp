// Workbooks written as a stream: the CRC-32 of pieces made apart, Excel's
// serial numbers, deflate streams made apart and joined, and whole workbooks
// read back by our own reader, compressed and stored. An independent reader
// (openpyxl, LibreOffice) reads the driver's workbook in
// tests/workbook/check_writer.py.
#include "formats/workbook_writer.h"
#include "roster/result_style.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/random_access.h"
#include "fakes.h"
#include "platform/zlib_deflater.h"
#include "platform/zlib_inflater.h"
#include "formats/workbook.h"
#include "tests/whole_sheet.h"
#include "formats/zip_reader.h"

namespace {

// The result's roles, as a writer given them first has them.
const ResultStyles kRoles = [] {
  // The ids are read from a writer that is then dropped. They hold for another writer only if it
  // is given its ResultStyles first, as writeWorkbook does.
  StringOutput out;
  workbook::WorkbookWriter writer(out, nullptr);
  return ResultStyles(writer);
}();

using workbook::CellKind;
using workbook::OutCell;
using workbook::StyleId;
using workbook::Visibility;
using workbook::WorkbookWriter;

// The combination must equal the CRC of the joined text, also when either piece is empty or when
// the second one is 100,000 bytes long.
TEST(Crc32, CombinesPiecesMadeApart) {
  const std::string big(100'000, 'x');
  const struct {
    std::string a, b;
  } cases[] = {
      {"", ""}, {"12345", "6789"}, {"", "123456789"}, {"123456789", ""}, {"a", big}, {big, "tail"},
  };
  for (const auto& c : cases) {
    // Only the length of the second piece is needed, since the first CRC has to be carried forward
    // over that many bytes.
    EXPECT_EQ(zip::crc32Combine(zip::crc32(0, c.a), zip::crc32(0, c.b), c.b.size()), zip::crc32(0, c.a + c.b))
        << c.a.size() << "+" << c.b.size();
  }
}

// Serial 1 is 1 January 1900. Serial 60 belongs to a 29 February 1900 that never existed, so 28
// February is 59 and 1 March is 61. Dates outside 1900 to 9999, and days the calendar lacks, have
// no serial.
TEST(SerialFromDate, WorkedExamples) {
  const struct {
    CivilDate date;
    std::optional<double> serial;
  } cases[] = {
      {{1900, 1, 1}, 1},          {{1900, 2, 28}, 59},  // before Excel's 29 February 1900
      {{1900, 3, 1}, 61},         {{1904, 1, 1}, 1462},  {{2020, 5, 15}, 43966},
      {{9999, 12, 31}, 2958465},  {{1899, 12, 31}, std::nullopt},
      {{10000, 1, 1}, std::nullopt}, {{2025, 2, 29}, std::nullopt},  // no such day
      {{2024, 13, 1}, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(workbook::serialFromDate(c.date), c.serial) << c.date.year << "-" << c.date.month << "-" << c.date.day;
  }
}

// Every day Excel has, through the reader's conversion and back; in the
// 1904 system the same day is 1,462 serials earlier.
TEST(SerialFromDate, RoundTripsEveryDay) {
  // The expected serial is counted up by one a day, independently of the conversion under test.
  // After 28 February 1900 (59) the counter stands at 60, and the next day moves it to 61.
  std::int64_t expected = 1;
  for (std::int64_t day = daysFromCivil(1900, 1, 1); day <= daysFromCivil(9999, 12, 31); ++day) {
    const CivilDate date = civilFromDays(day);
    if (date == CivilDate{1900, 3, 1}) expected = 61;  // past Excel's 29 February 1900
    const std::optional<double> serial = workbook::serialFromDate(date);
    ASSERT_EQ(serial, static_cast<double>(expected)) << day;
    ASSERT_EQ(workbook::dateFromSerial(*serial, false), date) << *serial;
    // The 1904 system starts at 1904-01-01, whose serial 1462 becomes 0 there; earlier days would
    // come out negative.
    if (date >= CivilDate{1904, 1, 1}) {
      ASSERT_EQ(workbook::dateFromSerial(*serial - 1462, true), date) << *serial;
    }
    ++expected;
  }
}

// Inflates in steps of at most 4 KiB, dropping the consumed input after each one, until the stream
// reports its end. Failures are recorded without aborting, so the caller still gets what was
// produced up to then.
std::string inflateAll(std::string_view compressed) {
  auto stream = platform::zlibInflater().start();
  std::string out;
  char buffer[4096];
  for (;;) {
    const InflateStream::Step step = stream->inflate(compressed, buffer, sizeof buffer);
    // The message is only evaluated when the expectation fails, so step.error is dereferenced only
    // when it is set.
    EXPECT_FALSE(step.error) << *step.error;
    out.append(buffer, step.produced);
    compressed.remove_prefix(step.consumed);
    if (step.end || step.error) return out;
    // A step that neither takes input nor gives output would repeat forever. It means the data ran
    // out before a final block.
    if (step.consumed == 0 && step.produced == 0) {
      ADD_FAILURE() << "the stream has no final block";
      return out;
    }
  }
}

// Streams made apart, each but the last ended by a sync flush, are one stream.
TEST(ZlibDeflater, StreamsMadeApartJoin) {
  std::string big;
  for (int i = 0; i < 50'000; ++i) big.append("<row r=\"").append(std::to_string(i)).append("\"/>");
  const Deflater& deflater = platform::zlibDeflater();
  std::string joined;
  auto head = deflater.start();
  // The second argument says whether the piece ends the whole stream. With false it ends on a byte
  // boundary without a final block, so another piece can follow; only the tail passes true.
  ASSERT_FALSE(head->deflate("<head>", false, joined));
  auto body = deflater.start();
  // The body goes in through two write calls and is closed by a deflate call with no input, which
  // shows that input can be fed in parts before the piece is ended.
  ASSERT_FALSE(body->write(big.substr(0, 1000), joined));
  ASSERT_FALSE(body->write(big.substr(1000), joined));
  ASSERT_FALSE(body->deflate("", false, joined));
  auto empty = deflater.start();
  ASSERT_FALSE(empty->deflate("", false, joined));  // a piece with nothing in it
  auto tail = deflater.start();
  ASSERT_FALSE(tail->deflate("</head>", true, joined));
  // The repetitive rows must shrink to less than a fifth, so a deflater that merely wraps its
  // input in stored blocks fails here even though it would inflate correctly.
  EXPECT_LT(joined.size(), big.size() / 5);
  EXPECT_EQ(inflateAll(joined), "<head>" + big + "</head>");
}

// What one sheet of the workbook below holds, to compare with what is read.
struct SheetSpec {
  WorkbookWriter::SheetOptions options;
  // Each pair is a zero-based row index and its cells. Indexes may skip rows but must ascend, and
  // so must the columns within a row, or the writer refuses them.
  std::vector<std::pair<std::uint32_t, std::vector<OutCell>>> rows;
  std::vector<workbook::CellRange> merged;
};

// Drives the writer through its full order of calls: styles, then for each sheet begin, rows,
// merges and end, then finish. A null deflater stores the parts. Errors are recorded as test
// failures and do not stop the run.
std::string writeWorkbook(const std::vector<SheetSpec>& sheets, const Deflater* deflater) {
  StringOutput out;
  WorkbookWriter writer(out, deflater);
  // Made before the first sheet so that the ids in kRoles also hold for this writer.
  const ResultStyles roles(writer);
  for (const SheetSpec& sheet : sheets) {
    EXPECT_FALSE(writer.beginSheet(sheet.options));
    for (const auto& [index, cells] : sheet.rows) EXPECT_FALSE(writer.row(index, cells));
    if (!sheet.merged.empty()) {
      EXPECT_FALSE(writer.merged(sheet.merged));
    }
    EXPECT_FALSE(writer.endSheet());
  }
  EXPECT_FALSE(writer.finish());
  return out.data;
}

OutCell text(std::uint32_t column, std::string_view value, StyleId style = workbook::kPlainStyle) {
  return OutCell{column, CellKind::text, value, std::nullopt, style};
}
OutCell typed(std::uint32_t column, CellKind kind, std::string_view value) {
  return OutCell{column, kind, value, std::nullopt, workbook::kPlainStyle};
}
// The fallback is the text that gets written when the day has no serial number. For example,
// 1899-12-31 with the fallback "1899/12/31" is read back as a text cell.
OutCell date(std::uint32_t column, CivilDate day, std::string_view fallback = "") {
  return OutCell{column, CellKind::date, fallback, day, workbook::kPlainStyle};
}

class WriterRoundTrip : public testing::TestWithParam<bool> {
protected:
  // The parameter is true for compressed parts and false for stored ones, so each test of this
  // fixture runs both ways.
  const Deflater* deflater() const { return GetParam() ? &platform::zlibDeflater() : nullptr; }
};

// Read back: every cell as (row, column, kind, text), and the merges.
struct ReadBack {
  std::vector<workbook::SheetInfo> sheets;
  // One list per sheet, in reading order, with the row index repeated in every tuple. Rows that
  // were skipped leave no trace except a jump in that index.
  std::vector<std::vector<std::tuple<std::uint32_t, std::uint32_t, CellKind, std::string>>> cells;
  std::vector<std::vector<workbook::CellRange>> merged;
};

// Opens the bytes with the project's own reader and flattens every sheet. On an error it adds a
// test failure and returns what it has so far, so callers check the sizes before they index into
// the result.
ReadBack readBack(const std::string& bytes) {
  io::MemoryInput input(bytes);
  auto book = workbook::Workbook::open(input, platform::zlibInflater());
  ReadBack r;
  if (!book) {
    ADD_FAILURE() << book.error().error.message();
    return r;
  }
  r.sheets = book.value().sheets();
  for (std::size_t i = 0; i < r.sheets.size(); ++i) {
    auto sheet = readWholeSheet(book.value(), i);
    if (!sheet) {
      ADD_FAILURE() << sheet.error().error.message();
      return r;
    }
    r.cells.emplace_back();
    for (const workbook::Row& row : sheet.value().rows) {
      for (const workbook::Cell& c : row.cells) r.cells.back().emplace_back(row.index, c.column, c.kind, c.text);
    }
    r.merged.push_back(sheet.value().merged);
  }
  return r;
}

TEST_P(WriterRoundTrip, SheetsCellsAndMerges) {
  std::vector<SheetSpec> sheets(3);
  // This sheet mixes each cell kind with values at the edge of what the writer accepts, and jumps
  // from row 1 to 4 to 9 to cover gaps. The two other sheets are there for their visibility, and
  // the last has no rows at all.
  sheets[0].options = {"1組 名簿", Visibility::visible, 0, 3};
  sheets[0].rows = {
      {0, {text(0, "出席番号"), text(1, "氏名"), text(2, "生年月日"), text(3, "2026年度", kRoles.presentYear)}},
      {1,
       {text(0, "001"), text(1, "山田 太郎"), date(2, {2020, 5, 15}), text(3, "年長", kRoles.entrance),
        typed(4, CellKind::number, "12.5"), typed(5, CellKind::boolean, "TRUE"), typed(6, CellKind::error, "#N/A")}},
      {4,
       {text(0, "002"), date(2, {1899, 12, 31}, "1899/12/31"),  // before Excel's dates: text
        typed(4, CellKind::number, "-1.5E+3"), typed(5, CellKind::boolean, "FALSE"),
        typed(6, CellKind::number, "1e999"),  // not a double: text
        typed(7, CellKind::number, "+7"), typed(8, CellKind::error, "#BOGUS!"), date(9, {1900, 1, 1}),
        OutCell{10, CellKind::date, "1900-02-29", std::nullopt, workbook::kPlainStyle}}},
      {9, {text(16'383, "XFD")}},
  };
  sheets[0].merged = {{0, 0, 0, 0}, {2, 0, 3, 1}};  // a single cell is no merge
  sheets[1].options = {"隠し", Visibility::hidden, std::nullopt, 0};
  sheets[1].rows = {{0, {text(0, "x")}}};
  sheets[2].options = {"とても隠し", Visibility::veryHidden, std::nullopt, 0};

  const ReadBack r = readBack(writeWorkbook(sheets, deflater()));
  ASSERT_EQ(r.sheets.size(), 3u);
  EXPECT_EQ(r.sheets[0].name, "1組 名簿");
  EXPECT_EQ(r.sheets[1].name, "隠し");
  EXPECT_EQ(r.sheets[2].name, "とても隠し");
  EXPECT_EQ(r.sheets[0].visibility, Visibility::visible);
  EXPECT_EQ(r.sheets[1].visibility, Visibility::hidden);
  EXPECT_EQ(r.sheets[2].visibility, Visibility::veryHidden);
  using C = std::tuple<std::uint32_t, std::uint32_t, CellKind, std::string>;
  // What cannot be kept as its kind comes back as text: 1e999 overflows a double, #BOGUS! is not a
  // known error value, and the date cell without a date falls back to its string. "+7" loses its
  // sign, while "-1.5E+3" is kept as written.
  const std::vector<C> expected = {
      {0, 0, CellKind::text, "出席番号"},   {0, 1, CellKind::text, "氏名"},
      {0, 2, CellKind::text, "生年月日"},   {0, 3, CellKind::text, "2026年度"},
      {1, 0, CellKind::text, "001"},        {1, 1, CellKind::text, "山田 太郎"},
      {1, 2, CellKind::date, "2020-05-15"}, {1, 3, CellKind::text, "年長"},
      {1, 4, CellKind::number, "12.5"},     {1, 5, CellKind::boolean, "TRUE"},
      {1, 6, CellKind::error, "#N/A"},      {4, 0, CellKind::text, "002"},
      {4, 2, CellKind::text, "1899/12/31"}, {4, 4, CellKind::number, "-1.5E+3"},
      {4, 5, CellKind::boolean, "FALSE"},   {4, 6, CellKind::text, "1e999"},
      {4, 7, CellKind::number, "7"},        {4, 8, CellKind::text, "#BOGUS!"},
      {4, 9, CellKind::date, "1900-01-01"}, {4, 10, CellKind::text, "1900-02-29"},
      {9, 16'383, CellKind::text, "XFD"},
  };
  EXPECT_EQ(r.cells[0], expected);
  // Of the two ranges given, the one covering a single cell is left out.
  EXPECT_EQ(r.merged[0], (std::vector<workbook::CellRange>{{2, 0, 3, 1}}));
  EXPECT_EQ(r.cells[1], (std::vector<C>{{0, 0, CellKind::text, "x"}}));
  EXPECT_TRUE(r.cells[2].empty());
}

// A date cell with a time keeps the time in its value (2008-04-02 12:00 is
// 39541.5), not only the day.
TEST_P(WriterRoundTrip, DateKeepsItsTimeOfDay) {
  SheetSpec sheet;
  sheet.options.name = "times";
  // Noon, 12:34 (754 of 1,440 minutes), one second past midnight, and midnight itself.
  const double fractions[] = {0.5, 0.52361111111111114, 1.0 / 86400, 0};
  std::uint32_t index = 0;
  for (const double f : fractions) {
    OutCell cell = date(0, {2008, 4, 2});
    cell.dayFraction = f;
    sheet.rows.push_back({index++, {cell}});
  }
  const std::string bytes = writeWorkbook({sheet}, deflater());
  // The workbook is opened here directly because readBack keeps only the kind and text, while this
  // test needs the cell's date and number.
  io::MemoryInput input(bytes);
  auto book = workbook::Workbook::open(input, platform::zlibInflater());
  ASSERT_TRUE(book);
  auto read = readWholeSheet(book.value(), 0);
  ASSERT_TRUE(read);
  ASSERT_EQ(read.value().rows.size(), std::size(fractions));
  for (std::size_t i = 0; i < std::size(fractions); ++i) {
    const workbook::Cell& c = read.value().rows[i].cells.at(0);
    EXPECT_EQ(c.kind, CellKind::date) << i;
    EXPECT_EQ(c.date, (CivilDate{2008, 4, 2})) << i;
    // 2008-04-02 is serial 39540, so noon must read as 39540.5. The comparison is exact: the value
    // has to be written with enough digits to give back the same double.
    EXPECT_EQ(c.number, 39540 + fractions[i]) << i;
  }
}

// Text that XML cannot hold as it is comes back the same; invalid UTF-8
// comes back as U+FFFD.
TEST_P(WriterRoundTrip, TextEscapes) {
  // The file format spells a character as _xHHHH_, so a literal "_x0041_" has to be escaped itself
  // or it would be read as "A". Some literals are split in two, as in "\x01" "b", because a hex
  // escape would otherwise swallow the letters after it.
  const struct {
    std::string written, read;
  } cases[] = {
      {"a\x01" "b\x1F" "c", "a\x01" "b\x1F" "c"},
      {"tab\tline\nfeed", "tab\tline\nfeed"},
      {"cr\r\nlf", "cr\r\nlf"},  // a parser would make a raw CR a line feed
      {"_x0041_", "_x0041_"},    // not "A"
      {"_x005F_x0041_", "_x005F_x0041_"},
      {"_x12G4_ _x1234", "_x12G4_ _x1234"},
      {"_x0041\x01", "_x0041\x01"},  // the control's own escape begins with "_"
      {"_x0041\r", "_x0041\r"},
      {"_x0041\xEF\xBF\xBE", "_x0041\xEF\xBF\xBE"},
      {"<&>\"'", "<&>\"'"},
      {"\xEF\xBF\xBE\xEF\xBF\xBF", "\xEF\xBF\xBE\xEF\xBF\xBF"},  // U+FFFE, U+FFFF
      {"bad\xFF" "byte\xE3\x81", "bad\xEF\xBF\xBD" "byte\xEF\xBF\xBD"},  // a cut sequence is one U+FFFD
      {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // a surrogate's bytes: three
      {"  spaces around  ", "  spaces around  "},
      {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
      {"", ""},
  };
  SheetSpec sheet;
  sheet.options.name = "escapes";
  std::uint32_t index = 0;
  // One row for each case keeps cell i and case i together. The size check below also proves that
  // the empty text still comes back as a cell.
  for (const auto& c : cases) sheet.rows.push_back({index++, {text(0, c.written)}});
  const ReadBack r = readBack(writeWorkbook({sheet}, deflater()));
  ASSERT_EQ(r.cells.size(), 1u);
  ASSERT_EQ(r.cells[0].size(), std::size(cases));
  for (std::size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(std::get<3>(r.cells[0][i]), cases[i].read) << i;
}

// Enough rows for several compressed pieces; the reader checks every CRC.
TEST_P(WriterRoundTrip, ManyRows) {
  SheetSpec sheet;
  sheet.options = {"大きい", Visibility::visible, 0, 2};
  std::vector<std::string> keep;
  keep.reserve(60'000);
  // All strings are made before any cell refers to one, and the space is reserved up front, so no
  // string moves while a cell may be viewing it.
  for (std::uint32_t i = 0; i < 30'000; ++i) {
    // The largest product, 29,999 * 7919 = 237,562,081, fits in 32 bits. As 100,003 is prime and
    // larger than the row count, all the numbers differ, so a row that is lost or swapped shows
    // up.
    keep.push_back(std::to_string(i * 7919u % 100'003u));
    keep.push_back("名前" + std::to_string(i));
  }
  for (std::uint32_t i = 0; i < 30'000; ++i) {
    sheet.rows.push_back({i, {typed(0, CellKind::number, keep[2 * i]), text(1, keep[2 * i + 1])}});
  }
  const std::string bytes = writeWorkbook({sheet}, deflater());
  const ReadBack r = readBack(bytes);
  ASSERT_EQ(r.cells.size(), 1u);
  ASSERT_EQ(r.cells[0].size(), 60'000u);
  // Each row has two cells, so cell 59,999 is column 1 of row 29,999 and cell 59,998 is column 0
  // of the same row.
  EXPECT_EQ(std::get<3>(r.cells[0][59'999]), "名前29999");
  EXPECT_EQ(std::get<3>(r.cells[0][59'998]), std::to_string(29'999u * 7919u % 100'003u));
  // The sheet is read in pieces far smaller than it: no cell is lost or cut
  // where one piece ends and the next begins.
  for (std::uint32_t i = 0; i < 60'000; ++i) {
    const auto& [row, column, kind, value] = r.cells[0][i];
    ASSERT_EQ(row, i / 2) << i;
    ASSERT_EQ(column, i % 2) << i;
    ASSERT_EQ(value, keep[i]) << i;
  }
  if (deflater() != nullptr) {
    // Compression must make the file at least four times smaller than the same workbook stored,
    // which can only be compared in the compressed run.
    EXPECT_LT(bytes.size() * 4, writeWorkbook({sheet}, nullptr).size());
  }
}

// The same calls give the same bytes.
TEST_P(WriterRoundTrip, Reproducible) {
  SheetSpec sheet;
  sheet.options.name = "a";
  sheet.rows = {{0, {text(0, "x"), date(1, {2024, 2, 29})}}};
  EXPECT_EQ(writeWorkbook({sheet}, deflater()), writeWorkbook({sheet}, deflater()));
}

// Two separate suites put the mode into the test name, so a failure shows at once whether
// compression is involved.
INSTANTIATE_TEST_SUITE_P(Deflated, WriterRoundTrip, testing::Values(true));
INSTANTIATE_TEST_SUITE_P(Stored, WriterRoundTrip, testing::Values(false));

TEST(WorkbookWriter, SheetNamesMadeValid) {
  // Names are limited to 31 UTF-16 units, and a suffix counts towards that: the duplicate of a
  // 31-letter name is cut to 27 letters to make room for " (2)". An emoji that would cross the
  // limit is dropped whole, since 30 + 2 = 32. An empty name takes the sheet's position, so the
  // third sheet becomes Sheet3.
  const struct {
    std::vector<std::string> given;
    std::vector<std::string> written;
  } cases[] = {
      {{"1組", "2組"}, {"1組", "2組"}},
      {{"a[b]c:d*e?f/g\\h"}, {"a_b_c_d_e_f_g_h"}},
      {{"", "x", ""}, {"Sheet1", "x", "Sheet3"}},
      {{"'quoted'", "it's"}, {"_quoted_", "it's"}},
      {{"History", "history2"}, {"History_", "history2"}},
      {{"名簿", "名簿", "名簿"}, {"名簿", "名簿 (2)", "名簿 (3)"}},
      {{"Sheet", "SHEET"}, {"Sheet", "SHEET (2)"}},  // Excel compares without case
      {{"abcdefghijklmnopqrstuvwxyz0123456789"}, {"abcdefghijklmnopqrstuvwxyz01234"}},
      {{"abcdefghijklmnopqrstuvwxyz01234", "abcdefghijklmnopqrstuvwxyz01234"},
       {"abcdefghijklmnopqrstuvwxyz01234", "abcdefghijklmnopqrstuvwxyz0 (2)"}},
      // 31 UTF-16 units: an emoji takes two.
      {{std::string(30, 'a') + "\xF0\x9F\x98\x80"}, {std::string(30, 'a')}},
      {{"tab\there", "bad\xFF"}, {"tab_here", "bad\xEF\xBF\xBD"}},
      {{"<&>\""}, {"<&>\""}},
  };
  for (const auto& c : cases) {
    std::vector<SheetSpec> sheets;
    for (const std::string& name : c.given) {
      sheets.emplace_back();
      sheets.back().options.name = name;
    }
    const ReadBack r = readBack(writeWorkbook(sheets, &platform::zlibDeflater()));
    std::vector<std::string> names;
    for (const workbook::SheetInfo& s : r.sheets) names.push_back(s.name);
    EXPECT_EQ(names, c.written) << c.given.front();
  }
}

// Excel opens no workbook whose sheets are all hidden; none at all gets one.
TEST(WorkbookWriter, AlwaysAVisibleSheet) {
  std::vector<SheetSpec> hidden(2);
  hidden[0].options = {"a", Visibility::hidden, std::nullopt, 0};
  hidden[1].options = {"b", Visibility::veryHidden, std::nullopt, 0};
  ReadBack r = readBack(writeWorkbook(hidden, nullptr));
  ASSERT_EQ(r.sheets.size(), 2u);
  // The first sheet is made visible, whatever was asked for, and the second keeps its setting.
  EXPECT_EQ(r.sheets[0].visibility, Visibility::visible);
  EXPECT_EQ(r.sheets[1].visibility, Visibility::veryHidden);

  // With no sheet begun, finish has to add one itself, under the name an unnamed first sheet would
  // get.
  r = readBack(writeWorkbook({}, nullptr));
  ASSERT_EQ(r.sheets.size(), 1u);
  EXPECT_EQ(r.sheets[0].name, "Sheet1");
}

// The first visible sheet is the one the workbook opens on.
TEST(WorkbookWriter, OpensOnTheFirstVisibleSheet) {
  std::vector<SheetSpec> sheets(3);
  sheets[0].options = {"hidden", Visibility::hidden, std::nullopt, 0};
  sheets[1].options = {"shown", Visibility::visible, 0, 1};
  sheets[2].options = {"also shown", Visibility::visible, std::nullopt, 0};
  // The next checks look at the XML inside the archive, where the opening sheet and the filter
  // range are recorded.
  const std::string bytes = writeWorkbook(sheets, &platform::zlibDeflater());
  io::MemoryInput input(bytes);
  auto archive = zip::Archive::open(input);
  ASSERT_TRUE(archive);
  // Returns a part's text, or a short message in its place, so that a failed search prints the
  // reason along with the assertion.
  auto part = [&](std::string_view name) {
    const zip::Entry* entry = archive.value().find(name);
    if (entry == nullptr) return std::string("missing");
    auto read = archive.value().read(*entry, platform::zlibInflater());
    return read ? read.value() : read.error().error.message();
  };
  const std::string book = part("xl/workbook.xml");
  // These indexes count from zero, so 1 is the sheet named "shown". The parts count from one,
  // which makes the same sheet sheet2.xml below.
  EXPECT_NE(book.find("<workbookView firstSheet=\"1\" activeTab=\"1\"/>"), std::string::npos) << book;
  // The filter range follows from the options 0 and 1 of that sheet: header row 0 and one column
  // give $A$1:$A$1.
  EXPECT_NE(book.find("<definedName name=\"_xlnm._FilterDatabase\" localSheetId=\"1\" hidden=\"1\">'shown'!$A$1:$A$1</definedName>"),
            std::string::npos)
      << book;
  EXPECT_EQ(part("xl/worksheets/sheet1.xml").find("tabSelected"), std::string::npos);
  EXPECT_NE(part("xl/worksheets/sheet2.xml").find("tabSelected=\"1\""), std::string::npos);
  EXPECT_EQ(part("xl/worksheets/sheet3.xml").find("tabSelected"), std::string::npos);
}

// A deflater that cannot start a stream, or whose stream fails.
struct FailingDeflater final : Deflater {
  // False makes start return null, as when memory runs out; true hands out a stream whose every
  // call fails. The writer reports the two with different messages.
  bool start_ = false;
  struct Stream final : DeflateStream {
    std::optional<std::string> write(std::string_view, std::string&) override { return "stream error"; }
    std::optional<std::string> deflate(std::string_view, bool, std::string&) override { return "stream error"; }
  };
  std::unique_ptr<DeflateStream> start() const override {
    return start_ ? std::make_unique<Stream>() : nullptr;
  }
};

TEST(WorkbookWriter, DeflaterFailureReported) {
  for (const bool starts : {false, true}) {
    FailingDeflater deflater;
    deflater.start_ = starts;
    StringOutput out;
    WorkbookWriter writer(out, &deflater);
    std::optional<Error> error = writer.beginSheet({});
    // The test accepts the failure from either call, as the writer may not touch the deflater
    // until the sheet is ended.
    if (!error) error = writer.endSheet();
    ASSERT_TRUE(error);
    EXPECT_EQ(error->message(), starts ? "ブックを圧縮できません: stream error"
                                       : "ブックを圧縮できません（メモリーが足りません）");
    // The error sticks: finish fails as well, and no byte has reached the output.
    EXPECT_TRUE(writer.finish());
    EXPECT_EQ(out.data, "");
  }
}

// The output's failure comes back, at the call that met it and every call after.
TEST(WorkbookWriter, OutputFailureReported) {
  // The three limits make the output give out at different moments, from the very first write to
  // somewhere later in the workbook.
  for (const std::size_t failAfter : {std::size_t{0}, std::size_t{100}, std::size_t{2000}}) {
    StringOutput out;
    out.failAfter = failAfter;
    WorkbookWriter writer(out, &platform::zlibDeflater());
    std::optional<Error> error = writer.beginSheet({"a", Visibility::visible, 0, 1});
    // The loop stops at the first error, and each later step runs only if nothing has failed yet,
    // so error holds the message of the call that met the failure.
    for (std::uint32_t i = 0; i < 100 && !error; ++i) {
      const OutCell cells[] = {text(0, "text of a row")};
      error = writer.row(i, cells);
    }
    if (!error) error = writer.endSheet();
    if (!error) error = writer.finish();
    ASSERT_TRUE(error) << failAfter;
    EXPECT_EQ(error->message(), "ブックを書き込めません: disk full");
    const std::optional<Error> again = writer.finish();
    ASSERT_TRUE(again);
    EXPECT_EQ(again->message(), error->message());
  }
}

TEST(WorkbookWriter, LimitsAndOrder) {
  const OutCell a1[] = {text(0, "a")};
  // Columns count from zero, so 16,384 is one past XFD, which is 16,383. In the same way row
  // 1,048,576 below is one past the last row.
  const OutCell pastXfd[] = {text(16'384, "a")};
  const OutCell backwards[] = {text(2, "a"), text(1, "b")};
  const struct {
    const char* what;
    std::uint32_t row;
    // A span only points at the cells, so the arrays above have to outlive this table.
    std::span<const OutCell> cells;
    std::string message;
  } cases[] = {
      {"row past the grid", 1'048'576, a1, "行が多すぎて、ブックに書き出せません（Excel のシートは 1,048,576 行まで）"},
      {"column past XFD", 0, pastXfd, "列が多すぎて、ブックに書き出せません（Excel のシートは 16,384 列まで）"},
      {"columns backwards", 0, backwards, "ブックを書き出す手順が正しくありません（列の順序が逆です）"},
  };
  for (const auto& c : cases) {
    // Each case needs a writer of its own, because the first error stays with a writer and would
    // hide the next one.
    StringOutput out;
    WorkbookWriter writer(out, nullptr);
    ASSERT_FALSE(writer.beginSheet({}));
    const std::optional<Error> error = writer.row(c.row, c.cells);
    ASSERT_TRUE(error) << c.what;
    EXPECT_EQ(error->message(), c.message) << c.what;
    EXPECT_TRUE(writer.finish()) << c.what;
  }

  StringOutput out;
  WorkbookWriter writer(out, nullptr);
  ASSERT_FALSE(writer.beginSheet({}));
  ASSERT_FALSE(writer.row(1'048'575, a1));  // the last row Excel has
  const std::optional<Error> error = writer.row(5, a1);
  ASSERT_TRUE(error);
  EXPECT_EQ(error->message(), "ブックを書き出す手順が正しくありません（行の順序が逆です）");

  // Another fresh writer, since the one above is already in its failed state and would refuse the
  // row for that reason alone.
  StringOutput out2;
  WorkbookWriter early(out2, nullptr);
  EXPECT_TRUE(early.row(0, a1));  // no sheet begun
}

}  // namespace
