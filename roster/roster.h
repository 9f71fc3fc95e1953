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
// 1. A heading that names it, in any row, whose column holds dates below it
//    (fewer than one in four of its filled cells written like a date, see
//    looksLikeRosterDate, is almost none: that heading is passed over) and
//    none above it (a child's 誕生日不明 is no heading). A cell written like a
//    date names nothing. Row by row from the top; in a row, year, month and
//    day columns first, then a cell that is exactly 生年月日 or 誕生日, then
//    any cell containing 生年月日, 誕生日 or "birth" in any case, each from
//    the left. Year, month and day columns: three adjacent cells headed by a
//    year, a month and a day word (年 / 誕生年 / 生年, 月 / 誕生月 / 生月,
//    日 / 誕生日 / 生日), or a heading naming the birth date followed by two
//    empty cells, as Excel saves a heading merged over three columns: with
//    the three part headings in the row below it (that row passes through,
//    the children start after it) or with the children's year, month and day
//    directly below (else it heads one column of dates). A row of the three
//    is written like a date when looksLikeRosterDateParts says so. The
//    heading's row is the header; the rows above it pass through.
// 2. Else a heading naming it in the first row that is not blank (exactly
//    生年月日 or 誕生日 first), whatever its column holds: an empty column,
//    Excel's serial numbers. Its rows get their エラー, which say why; no
//    other column of dates is taken in its place.
// 3. Else, with no heading naming it, the one column whose filled cells are
//    mostly dates (the first filled row's cell left out when it is no date);
//    two or more such columns, or none, are an Error. The first filled row is
//    the header unless its date cell is written like a date (a child, even
//    with a day that does not exist); rows above it are blank.
// RosterOptions::column names the column instead: by number, with the header
// row of rule 1 when there is one, else the first filled row unless its cell
// is written like a date; by heading text, with the header row of rule 1
// when it holds the heading, else the first row that does.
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
  std::size_t dateColumnCount = 1;  // 3 when year, month and day stand in three columns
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
// roster has no rows, no column of dates can be found or two or more could be
// it (each message with its advice, worded by columnChoice), the named
// column does not exist, the input cannot be read as CSV (see CsvReader), or
// writing fails; output written before a failure stays in `out`.
[[nodiscard]] Result<RosterSummary> convertRoster(platform::InputStream& utf8, BufferedOutput& out,
                                                  CivilDate today, const RosterOptions& options);
