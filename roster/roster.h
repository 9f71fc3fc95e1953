// A roster in, a spreadsheet out: every row of a CSV roster with the child's
// class or grade in each school year from the present one on, as the grade
// table of the dialogue names them.
//
// The output, for Excel to open with a double-click: UTF-8 with the signature,
// CR LF, RFC 4180 quoting. Columns: the roster's own, then 生年月日, 早生まれ,
// 19 school years headed like the table's rows (2026年度（令和8年度）), 備考
// and エラー. These added headings stand on the roster's header row; without
// one, a row of its own comes first (入力1, 入力2, ... / 入力 for one
// column). Every input row gives one output row, in order, its cells
// unchanged. A child row gets its date and grades or an エラー; rows above the
// header (titles, notes, blank rows), the part headings under a merged
// heading and blank rows (every cell empty or white space) get empty added
// cells, and are not counted.
//
// The birth date and the header row are chosen on the first records (the
// look-ahead), in this order:
// 1. The headings of one row that name the child's birth date (the table of
//    roster/heading_words.cpp: 生年月日, 誕生日, 誕生, 生年, 生まれ, 出生日, birth, DOB,
//    never with a word of someone else, 保護者, 父, 母, 親, staff, or of another
//    day, 入園日) and whose columns hold dates below them (fewer than one in
//    four of the filled cells written like a date, see looksLikeRosterDate,
//    is almost none: such a heading is passed over) and none above (a child's
//    誕生日不明 is no heading). A cell written like a date names nothing. The
//    first row from the top that has one is the header; the rows above it
//    pass through. Year, month and day columns count as one: three adjacent
//    cells headed by a year, a month and a day word (年 / 誕生年 / 生年,
//    月 / 誕生月 / 生月, 日 / 誕生日 / 生日), maybe after an era column (元号,
//    和暦, 年号), or a heading naming the birth date followed by empty cells,
//    as Excel saves a heading merged over them: with the part headings in the
//    row below it (that row passes through, the children start after it) or
//    with the children's year, month and day directly below (else it heads
//    one column of dates). A row of parts is written like a date when
//    looksLikeRosterDateParts says so.
//    The values confirm the heading: a column whose readable dates are all
//    adults' (two or more school years before the cohort in 高校3年生) is set
//    aside (RosterSummary::setAsideColumns). When all are, another column of
//    the header whose readable dates are mostly dates, one a child's, and not
//    headed as someone else's or another day, is taken; without one, the
//    first is kept. Of the rest, the first is taken when every other holds
//    the same dates on more rows than not, and a row where one differs gets
//    an エラー naming both cells; else an Error names each column.
// 2. Else a heading naming it in the first row that is not blank (exactly
//    生年月日 or 誕生日 first), whatever its column holds: an empty column,
//    Excel's serial numbers. Its rows get their エラー, which say why; no
//    other column of dates is taken in its place.
// 3. Else, with no heading naming it, the one column whose filled cells are
//    mostly dates from its first cell written like a date on, leaving out
//    columns headed as someone else's date or another day and, beside a
//    column with a child's date, those of adults' dates only; two or more such
//    columns, or none, are an Error. The header is the last row that is not
//    blank above the first child, whose date cell is written like a date
//    (even with a day that does not exist); rows above it pass through as
//    titles, and without one there is no header.
// RosterOptions::column names the column instead: by number, with the header
// row of rule 1 when there is one, else the header of rule 3; by heading
// text, with the header row of rule 1 when it holds the heading, else the
// first row that does.
//
// Rows are as wide as the header (without one: the widest of the first
// records). A shorter row is filled with empty cells. A longer row keeps its
// extra cells after エラー; when any of them holds text, its columns may have
// slipped, so its date is not read and エラー says why.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/buffered_output.h"
#include "base/byte_stream.h"
#include "base/error.h"
#include "calendar/civil_date.h"

// How the user can choose the birth-date column, for the advice in messages.
enum class ColumnChoice {
  option,     // --column (the `--csv` form)
  heading,    // only by writing 生年月日 as its heading: a file dropped on the
              // program or named without --csv
  pageField,  // the page's field, kPageColumnField
};

// The page's field for the birth-date column, as its advice names it; the
// page's own label (web/page.html) reads the same.
inline constexpr std::string_view kPageColumnField = "「生年月日の列を指定する」";

struct RosterOptions {
  // The birth-date column: a number from 1, or the text of a header cell
  // (compared without the white space around either).
  std::optional<std::string> column;
  // Which way of choosing the column the advice in messages names.
  ColumnChoice columnChoice = ColumnChoice::option;
};

struct RosterSummary {
  static constexpr std::size_t kListedLines = 10;

  std::size_t rows = 0;             // child rows written: not the header row, not the rows
                                    // above it, not blank rows
  std::size_t rowsWithoutDate = 0;  // child rows with an エラー
  // The input lines on which the first kListedLines of those rows start.
  std::vector<std::size_t> linesWithoutDate;
  std::size_t dateColumn = 0;       // from 1; for split columns the year column
  std::size_t dateColumnCount = 1;  // 3 when year, month and day stand in three columns, 4 with an era column
  // The heading of the birth-date column as written, trimmed and shown as
  // appendShownCell shows a cell (at most about 100 bytes, valid UTF-8, no
  // control characters); for split columns the three headings joined by ・,
  // or the merged heading over them when the part cells have none; empty
  // without a header.
  std::string dateHeading;
  bool hasHeader = false;
  std::size_t headerLine = 0;  // the input line on which the header row starts; 0 without one
  // Child rows whose date was read but that get no grade in the table: born
  // before the cohort in 高校3年生 in the present school year, or too late to
  // reach 0歳児クラス by the last year column.
  std::size_t rowsPastTable = 0;
  std::size_t rowsAfterTable = 0;
  std::int64_t presentSchoolYear = 0;
  // Columns headed or found as the birth date but set aside because they hold
  // adults' dates only, as dateColumnText names a column ("2 列目「生年月日」"),
  // joined by 、; empty when none was.
  std::string setAsideColumns;
};

// How many of the first records the column and header are chosen on, and the
// bytes they may hold together; they are kept and written after the choice.
inline constexpr std::size_t kRosterLookAheadRecords = 100;
inline constexpr std::size_t kRosterLookAheadBytes = std::size_t{4} << 20;

// Reads the roster from `utf8` (UTF-8 without the signature) and writes the
// result to `out`, with `today` as the date of the run. An Error when the
// roster has no rows, no column of dates can be found, two or more could be
// it, or two or more headed as the child's birth date hold different dates
// (each message with its advice, worded by columnChoice), the named
// column does not exist, the input cannot be read as CSV (see CsvReader), or
// writing fails; output written before a failure stays in `out`.
[[nodiscard]] Result<RosterSummary> convertRoster(io::InputStream& utf8, BufferedOutput& out,
                                                  CivilDate today, const RosterOptions& options);
