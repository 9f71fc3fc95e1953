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
// slipped, so its date is not read and エラー says why (not so for a source
// whose fields stay in place, a sheet).
//
// A roster from which no child's birth date is read (no child row, or none
// with a readable date) is a failure (ColumnProblem::noDateRead), after its
// rows have gone to the writer.
#pragma once

#include <array>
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
#include "formats/csv.h"
#include "formats/workbook_error.h"

struct RosterOptions {
  // The birth-date column: a number from 1, or the text of a header cell
  // (compared without the white space around either).
  std::optional<std::string> column;
};

// Why the birth-date column could not be chosen. The core says what it found;
// each front door adds its own advice, naming only what its user can do
// (--column, a heading, the page's field).
enum class ColumnProblem {
  noDateColumn,         // no column holds dates, and none is headed as the birth date
  severalDateColumns,   // two or more unheaded columns of children's dates
  differentBirthDates,  // two or more columns headed as the birth date, their dates differ
  noDateRead,           // the column chosen gave no child's birth date: no row, or none readable
};

struct RosterFailure {
  // What stopped the conversion; for a column problem the facts alone, in
  // sentences ending with 。, for the advice to follow.
  Error error;
  std::optional<ColumnProblem> columnProblem;
  // With a column problem: the column (from 1) that an example of the advice
  // may name, the first of those listed, or 3 when none was found.
  std::size_t exampleColumn = 0;
  // The records' file could not be read on, as its format tells (a part of
  // a workbook damaged, say): the file's failure, not the roster's, so a
  // workbook's conversion stops with it instead of copying the sheet.
  std::optional<WorkbookError> unreadable;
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

// The school years of the added columns: the present one and 18 more.
inline constexpr std::size_t kRosterYearColumns = 19;
// The columns added after a roster's own: 生年月日, 早生まれ, the years, 備考
// and エラー.
inline constexpr std::size_t kAddedColumns = 2 + kRosterYearColumns + 2;
// What 早生まれ holds for a child born from 1 January to 1 April.
inline constexpr std::string_view kEarlyBornMark = "\u25CB";  // U+25CB WHITE CIRCLE

// Where a roster's records come from: a CSV file, or a sheet of a workbook.
class RecordSource {
public:
  virtual ~RecordSource() = default;
  // The next record into `record`, whose storage is reused: true when there
  // was one, false at the end. After a failure, no more is asked.
  virtual Result<bool, RosterFailure> next(CsvRecord& record) = 0;
  // Whether each field stands in a column of its own that nothing can shift,
  // as a sheet's cells do: a field past the header's width is then a note
  // beside the row, not a sign that a separator slipped in.
  virtual bool fieldsStayInPlace() const { return false; }
};

// A child's added cells, as facts.
struct ChildCells {
  struct Year {
    std::string_view grade;  // empty when the child has no class or grade that school year
    bool entrance = false;   // 年少, 小学1年生, 中学1年生, 高校1年生
  };
  CivilDate birth;
  bool earlyBorn = false;
  // Every child of a cohort has the same years; the cohort names them for a
  // writer that keeps its cells once per cohort.
  std::int64_t cohort = 0;
  const std::array<Year, kRosterYearColumns>* years = nullptr;
  std::string_view note;  // 備考
};

// Where a converted roster's rows go, in input order: CSV text, or a sheet of
// a workbook. Each row keeps the record's cells: the first `width` of them,
// then the added cells, then any further ones.
class RosterWriter {
public:
  virtual ~RosterWriter() = default;
  // Once, before any row. `headerLine` is the input line of the header row,
  // 0 without one: then a row of headings of the writer's own comes first.
  virtual void begin(std::size_t width, std::size_t headerLine) = 0;
  // The header row (nullptr without one) and the added headings: 生年月日,
  // 早生まれ, `years` (2026年度（令和8年度） and on), 備考, エラー.
  virtual void header(const CsvRecord* header, const std::array<std::string, kRosterYearColumns>& years) = 0;
  // A row that is no child (a title above the header, the part headings
  // under a merged heading, a blank row): its added cells empty.
  virtual void passing(const CsvRecord& record) = 0;
  virtual void child(const CsvRecord& record, const ChildCells& cells) = 0;
  // A child's row whose date could not be read: only エラー is filled.
  virtual void failed(const CsvRecord& record, std::string_view error) = 0;
  // Once, after the last row, when the conversion succeeds. After a failure
  // it is not called: what was written stands, to be thrown away (or, for
  // CSV to standard output, left as it is).
  virtual void end() = 0;
  // Why writing failed, once it has; the conversion then stops.
  virtual std::optional<std::string> failure() const = 0;
};

// How many of the first records the column and header are chosen on, and the
// bytes they may hold together; they are kept and written after the choice.
inline constexpr std::size_t kRosterLookAheadRecords = 100;
inline constexpr std::size_t kRosterLookAheadBytes = std::size_t{4} << 20;

// The same for records from anywhere, written to `writer`: the rules above
// choose the column and the header, the writer gives the rows their form.
[[nodiscard]] Result<RosterSummary, RosterFailure> convertRecords(RecordSource& source, RosterWriter& writer,
                                                                  CivilDate today, const RosterOptions& options);
