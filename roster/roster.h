// A roster in, a spreadsheet out: every row of a CSV roster with the child's
// class or grade in each school year from the present one on, as the grade
// table of the dialogue names them.
//
// The output, for Excel to open with a double-click: UTF-8 with the signature,
// CR LF, RFC 4180 quoting. Columns: the roster's own (their header, or 入力1,
// 入力2, ... / 入力 for one column), 生年月日, 早生まれ, 19 school years headed
// like the table's rows (2026年度（令和8年度）), 備考 and エラー. Every input row
// gives one output row, in order, its cells unchanged.
//
// Which column holds the birth date: a header cell naming it (containing
// 生年月日, 誕生日 or "birth" in any case), else the first column whose
// values are mostly dates among the first records; RosterOptions::column
// names it explicitly. The first row is a header when its date cell reads as
// no date.
//
// Rows are as wide as the header (without one: the widest of the first
// records). A shorter row is filled with empty cells. A longer row keeps its
// extra cells after エラー; when any of them holds text, its columns may have
// slipped, so its date is not read and エラー says why.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "base/buffered_output.h"
#include "base/byte_stream.h"
#include "base/error.h"
#include "calendar/civil_date.h"

struct RosterOptions {
  // The birth-date column: a number from 1, or the text of a header cell
  // (compared without the white space around either).
  std::optional<std::string> column;
};

struct RosterSummary {
  static constexpr std::size_t kListedLines = 10;

  std::size_t rows = 0;             // rows written, the header row not counted
  std::size_t rowsWithoutDate = 0;  // rows with an エラー
  // The input lines on which the first kListedLines of those rows start.
  std::vector<std::size_t> linesWithoutDate;
  std::size_t dateColumn = 0;  // from 1
  bool hasHeader = false;
};

// How many of the first records the column and header are chosen on, and the
// bytes they may hold together; they are kept and written after the choice.
inline constexpr std::size_t kRosterLookAheadRecords = 100;
inline constexpr std::size_t kRosterLookAheadBytes = std::size_t{4} << 20;

// Reads the roster from `utf8` (UTF-8 without the signature) and writes the
// result to `out`, with `today` as the date of the run. An Error when the
// roster has no rows, no column of dates can be found, the named column does
// not exist, the input cannot be read as CSV (see CsvReader), or writing fails;
// output written before a failure stays in `out`.
[[nodiscard]] Result<RosterSummary> convertRoster(platform::InputStream& utf8, BufferedOutput& out,
                                                  CivilDate today, const RosterOptions& options);
