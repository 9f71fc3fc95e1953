// An Excel workbook (.xlsx) written as a stream: sheets one after another,
// each row by row, then the workbook's own parts and the zip's central
// directory. What the result of a roster needs and no more: text, numbers,
// dates, booleans and errors; a bold header row, frozen, with an autofilter;
// merged areas; cell looks (bold, a fill, a number format); hidden
// sheets; column widths that fit the text: a column is as wide as its
// widest value in display columns (a full-width character counts two, an
// East Asian ambiguous one such as ○ too), a date 10, a number its literal,
// plus a margin and room for the autofilter's button in the header row, at
// most 255. Rows above the header row (titles) do not count.
//
// Memory stays bounded by one sheet's compressed data: a worksheet part must
// list its column widths before its rows, and the widths are known only
// after the last row, so a sheet's rows are compressed as they come, kept,
// and written between the part's head and tail, each compressed apart. With
// no deflater (the page) every part is stored and a sheet's rows are kept
// uncompressed.
//
// Text goes in as inline strings. Invalid UTF-8 is written as U+FFFD;
// characters XML cannot hold are written as Excel writes them, _xHHHH_, and
// a literal "_x" followed by four hex digits and "_" keeps its underscore as
// _x005F_. The output is the same bytes for the same calls: every entry is
// dated 1980-01-01 00:00.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/byte_stream.h"
#include "base/deflater.h"
#include "base/error.h"
#include "calendar/civil_date.h"
#include "formats/workbook.h"
#include "formats/zip_writer.h"

namespace workbook {

// How a cell looks: its font's weight, its fill and its number format. The
// writer gives each distinct look a cell format of styles.xml, in the order
// the looks are first asked for.
struct CellLook {
  bool bold = false;
  std::uint32_t fill = 0;  // a solid fill's colour as ARGB (0xFFE3EFFB); 0 for none
  NumberFormat format = {};  // General unless given; a code is copied
  // The columns a date takes in this look, for the column's width:
  // 10 for 2020/12/31, 14 for 2020年12月31日.
  std::uint32_t dateWidth = 10;
};

// A look as the writer knows it (WorkbookWriter::addStyle); 0 is the plain one.
using StyleId = std::uint32_t;
inline constexpr StyleId kPlainStyle = 0;

// The number format a date cell gets when its look has none.
inline constexpr std::string_view kDateFormatCode = "yyyy/m/d";

struct OutCell {
  std::uint32_t column = 0;  // 0 for A
  CellKind kind = CellKind::text;
  // text: the text. number: the literal as the source wrote it ("1.5",
  // "-2E+3"); one that is not a number in a cell's lexical form
  // ([+-]digits[.digits][E[+-]digits]) is written as text. boolean: "TRUE"
  // or "FALSE" (or "1", "0"). error: "#N/A", "#DIV/0!", "#VALUE!", "#REF!",
  // "#NAME?", "#NUM!", "#NULL!" or "#GETTING_DATA". Anything else is written
  // as text. date: what is written when the date cannot be (see below).
  std::string_view text;
  // date: the day, written as its serial number with the date format. A date
  // missing or outside 1900-01-01..9999-12-31 is written as `text`.
  std::optional<CivilDate> date;
  // The cell's look. A date written as its serial number gets the look's
  // number format, or kDateFormatCode when it has none; a date written as
  // text gets the look without its number format.
  StyleId style = kPlainStyle;
  // date: the time of day as a fraction of it, [0, 1), kept beside the day.
  double dayFraction = 0;
  // A number format of the source's, kept: it replaces the look's own (a
  // date's yyyy/m/d too), beside the look's font and fill. General leaves
  // the look as it is.
  NumberFormat format = {};
};

// The serial number of `date` in the 1900 date system, as Excel counts:
// 1900-01-01 is 1, 1900-02-28 is 59, Excel's own 29 February 1900 is 60,
// 1900-03-01 is 61 (days since 1899-12-30 from there on). Nullopt for a day
// that is not on the calendar or lies outside 1900-01-01..9999-12-31.
std::optional<double> serialFromDate(CivilDate date);

// What a failure of the zip beneath says, in a workbook's words; `part` is
// the entry being written, if any.
Error zipError(const zip::WriteFailure& failure, std::string_view part);

class WorkbookWriter {
public:
  // `out` and `deflater` must outlive the writer. `deflater` nullptr: the
  // entries are stored, not compressed.
  WorkbookWriter(io::OutputStream& out, const Deflater* deflater);
  WorkbookWriter(const WorkbookWriter&) = delete;
  WorkbookWriter& operator=(const WorkbookWriter&) = delete;
  ~WorkbookWriter();

  struct SheetOptions {
    // Kept as given where Excel allows it, else made valid: invalid UTF-8
    // becomes U+FFFD; each of [ ] : * ? / \, a control character and an
    // apostrophe at either end becomes "_"; cut to 31 UTF-16 units; empty
    // becomes "SheetN" (N its position from 1); "History", Excel's own,
    // becomes "History_"; a name equal to an earlier one but for case gets
    // " (2)", " (3)"… (sheetNames() tells the names written).
    std::string name;
    Visibility visibility = Visibility::visible;
    // 0-based. Its plain cells are bold, the panes
    // are frozen below it, and when filterColumns > 0 an autofilter runs
    // from it over columns 0..filterColumns-1 down to the last row.
    std::optional<std::uint32_t> headerRow;
    std::uint32_t filterColumns = 0;
    // Columns to hide, ascending and apart.
    std::vector<ColumnSpan> hiddenColumns = {};
  };

  // The style of `look`: the same look gives the same style. Any time
  // before finish().
  StyleId addStyle(const CellLook& look);

  // Every call returns nullopt on success, else the error; after an error
  // every call returns that error again and nothing more is written, so the
  // output must be thrown away. The calls go: (beginSheet, row…, merged?,
  // endSheet)… finish; another order is an error.

  [[nodiscard]] std::optional<Error> beginSheet(SheetOptions options);
  // Row `index` (0-based, above the previous row's), its cells by column
  // ascending, each column once. A row without cells writes nothing unless
  // it is hidden.
  [[nodiscard]] std::optional<Error> row(std::uint32_t index, std::span<const OutCell> cells, bool hidden = false);
  // The sheet's merged areas.
  [[nodiscard]] std::optional<Error> merged(std::vector<CellRange> ranges);
  // The sheet's hidden columns, as SheetOptions::hiddenColumns, when they
  // are known only after its rows.
  [[nodiscard]] std::optional<Error> hideColumns(std::vector<ColumnSpan> columns);
  [[nodiscard]] std::optional<Error> endSheet();
  // Drops the sheet begun, as if it had not been: nothing of it is written
  // yet, as a sheet's part is written when it ends.
  [[nodiscard]] std::optional<Error> abandonSheet();
  // Writes the workbook's parts and the central directory. A workbook
  // without sheets gets one empty sheet; one without a visible sheet shows
  // its first sheet, as Excel opens no workbook whose sheets are all hidden.
  [[nodiscard]] std::optional<Error> finish();

  // The names of the sheets begun so far, as written.
  const std::vector<std::string>& sheetNames() const { return names_; }

private:
  struct SheetDone;
  struct OpenSheet;
  struct Styles;

  [[nodiscard]] std::optional<Error> fail(Error error);
  [[nodiscard]] std::optional<Error> writeEntry(std::string_view name, std::uint16_t method, std::uint32_t crc,
                                  std::uint64_t size, std::span<const std::string_view> pieces);
  [[nodiscard]] std::optional<Error> writePart(std::string_view name, std::string_view xml);
  [[nodiscard]] std::optional<Error> flushRows(bool last);

  const Deflater* deflater_;
  std::optional<Error> failed_;
  zip::ZipWriter zip_;
  std::vector<SheetDone> sheets_;
  std::vector<std::string> names_;
  std::unique_ptr<OpenSheet> sheet_;
  std::unique_ptr<Styles> styles_;
  bool finished_ = false;
};

}  // namespace workbook
