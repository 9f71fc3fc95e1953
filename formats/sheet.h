// A spreadsheet's sheets read as typed rows, whatever the file's format:
// the cells by value and type, with their number formats, the hidden rows
// and columns and the merged areas. The roster is converted from these; a
// reader of a new format gives them and nothing else changes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/byte_stream.h"
#include "base/deflater.h"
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

// A cell added to the user's sheet. Its look: the header row's own (a
// heading), or the plain one, with bold and a fill added where asked.
struct AddedCell {
  std::uint32_t column = 0;  // 0 for A
  // A text cell's text; for a date, what is written when no date cell can
  // hold the day (before 1900).
  std::string_view text;
  std::optional<CivilDate> date;  // a date cell, shown in `dateFormat`
  std::string_view dateFormat;
  bool heading = false;
  bool bold = false;
  std::uint32_t fill = 0;  // a solid fill's colour as ARGB (0xFFE3EFFB); 0 for none
};

// The user's spreadsheet written again as it is, with cells added to the
// right of some sheets' used ranges: everything of theirs is kept, every
// part not changed is the same bytes. Sheets go in order, each either
// edited (beginSheet, addRow…, endSheet or abandonSheet) or kept
// (keepSheet), then finish. A failure leaves output that is to be thrown
// away.
class SpreadsheetEditor {
public:
  virtual ~SpreadsheetEditor() = default;
  struct SheetPlan {
    std::size_t sheet = 0;
    std::uint32_t firstColumn = 0;  // of the added cells, past every cell of the sheet's
    std::uint32_t columns = 0;      // how many are added to a row at most
    std::uint32_t headerRow = 0;    // where the headings go, 0-based
  };
  [[nodiscard]] virtual std::optional<WorkbookError> beginSheet(const SheetPlan& plan) = 0;
  // The cells added to row `row` (0-based, above the previous call's), by
  // column ascending, each within the plan's columns.
  [[nodiscard]] virtual std::optional<WorkbookError> addRow(std::uint32_t row, std::span<const AddedCell> cells) = 0;
  [[nodiscard]] virtual std::optional<WorkbookError> endSheet() = 0;
  // Drops the sheet begun: it is kept as it was.
  virtual void abandonSheet() = 0;
  [[nodiscard]] virtual std::optional<WorkbookError> keepSheet(std::size_t sheet) = 0;
  [[nodiscard]] virtual std::optional<WorkbookError> finish() = 0;
};

// A spreadsheet file: its sheets in order, each to be read row by row.
class Spreadsheet {
public:
  virtual ~Spreadsheet() = default;
  virtual const std::vector<SheetInfo>& sheets() const = 0;
  // Sheet `index` to be read row by row; the spreadsheet must outlive it.
  [[nodiscard]] virtual WorkbookResult<std::unique_ptr<SheetRows>> openSheet(std::size_t index) = 0;
  // The extension a copy of the file takes, as its content says what it is
  // (".xlsx", or ".xlsm" for a workbook with macros).
  virtual std::string_view extension() const = 0;
  // The file written again to `out` with cells added; `deflater` nullptr
  // stores what is written anew. The spreadsheet, `out` and `deflater` must
  // outlive the editor.
  [[nodiscard]] virtual WorkbookResult<std::unique_ptr<SpreadsheetEditor>> edit(io::OutputStream& out,
                                                                                const Deflater* deflater) = 0;
};

}  // namespace workbook
