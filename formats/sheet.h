// A spreadsheet's sheets read as typed rows, whatever the file's format:
// the cells by value and type, with their number formats, the hidden rows
// and columns and the merged areas. The roster is converted from these; a
// reader of a new format gives them and nothing else changes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "calendar/civil_date.h"
#include "formats/workbook_error.h"

namespace workbook {

// Excel's grid: 1,048,576 rows by 16,384 columns (A to XFD).
inline constexpr std::uint32_t kMaxRows = 1'048'576;
inline constexpr std::uint32_t kMaxColumns = 16'384;

enum class CellKind : std::uint8_t {
  text,     // a shared or inline string, or a formula's text result
  number,   // a number not formatted as a date
  date,     // a number formatted as a date, or an ISO 8601 date cell
  boolean,  // TRUE or FALSE
  error,    // #N/A, #DIV/0! and the like
};

// A cell's number format as the workbook gives it: a built-in format by its
// id, or a format code of the workbook's own.
struct NumberFormat {
  std::uint32_t id = 0;   // 0: General
  std::string_view code;  // the workbook's own code; empty for a built-in format
  bool general() const { return id == 0 && code.empty(); }
};

struct Cell {
  std::uint32_t column = 0;  // 0 for A
  CellKind kind = CellKind::text;
  bool formula = false;  // the value is the cached result of a formula
  NumberFormat format;   // valid while the workbook is
  // text: the text; number: the number as the file writes it ("1.5");
  // date: YYYY-MM-DD, or for a date Excel alone has (its 29 Feb 1900) the
  // date Excel shows; boolean: "TRUE" or "FALSE"; error: "#N/A" and the like.
  std::string text;
  double number = 0;               // number and date (the serial); boolean 1 or 0
  std::optional<CivilDate> date;   // date: the day, unless it is one Excel alone has
};

struct Row {
  std::uint32_t index = 0;  // 0 for row 1
  std::vector<Cell> cells;  // by column, each column once, only cells with a value
  bool hidden = false;      // a hidden row is delivered even without values
};

// Columns first..last (0-based, both included).
struct ColumnSpan {
  std::uint32_t first = 0;
  std::uint32_t last = 0;
  friend bool operator==(const ColumnSpan&, const ColumnSpan&) = default;
};

// A merged area, both corners included, 0-based.
struct CellRange {
  std::uint32_t firstRow = 0;
  std::uint32_t firstColumn = 0;
  std::uint32_t lastRow = 0;
  std::uint32_t lastColumn = 0;
  friend bool operator==(const CellRange&, const CellRange&) = default;
};

enum class Visibility { visible, hidden, veryHidden };

struct SheetInfo {
  std::string name;
  Visibility visibility = Visibility::visible;
  bool isWorksheet = true;  // false for a chart sheet, dialog sheet or macro sheet: no cells
  std::string part;         // the part that holds it, "xl/worksheets/sheet1.xml"
};

// A sheet's rows one at a time, read as its file is.
class SheetRows {
public:
  virtual ~SheetRows() = default;
  // The next row that holds a value into `row`, whose storage is reused:
  // true when there was one, false after the last (merged() then holds the
  // merged areas). A sheet whose file turns out damaged fails as such,
  // whatever the rows before said. After a failure or the end, call no more.
  [[nodiscard]] virtual WorkbookResult<bool> next(Row& row) = 0;
  virtual const std::vector<CellRange>& merged() const = 0;
  // The hidden columns, as the sheet lists them before its rows: known once
  // the first row is read.
  virtual const std::vector<ColumnSpan>& hiddenColumns() const = 0;
  // The columns up to the last of the used range the sheet states before
  // its rows (its dimension), once the first row is read; nullopt when it
  // states none. A hint: a writer may state it wrong.
  virtual std::optional<std::uint32_t> statedColumns() const = 0;
};

// A spreadsheet file: its sheets in order, each to be read row by row.
class Spreadsheet {
public:
  virtual ~Spreadsheet() = default;
  virtual const std::vector<SheetInfo>& sheets() const = 0;
  // Sheet `index` to be read row by row; the spreadsheet must outlive it.
  [[nodiscard]] virtual WorkbookResult<std::unique_ptr<SheetRows>> openSheet(std::size_t index) = 0;
};

}  // namespace workbook
