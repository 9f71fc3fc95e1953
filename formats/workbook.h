// An Excel workbook (.xlsx, .xlsm) read as Excel stores it: its sheets in
// order with their names and visibility, and each sheet's cells by value and
// type. Text comes from shared strings (rich text runs joined, the phonetic
// runs of furigana left out) or inline strings; a number whose format is a
// date format is a date; a formula gives its cached value. Each cell keeps
// its number format, each row and column whether it is hidden. Macros,
// styles other than number formats, charts and pictures are not read.
//
// Elements are told by their namespace: only SpreadsheetML's (transitional
// or strict) and the relationships' are read. An extension (an extLst, an
// element of another namespace such as x14: or x15:) is skipped whole, and
// of an mc:AlternateContent only the Choice whose requirements are those
// namespaces, or else the Fallback, is read.
//
// A sheet is read row by row as its part is inflated, so memory stays near
// the shared strings, one row and a piece of the part, whatever the sheet's
// size; the other parts are read whole (at most zip::kMaxEntrySize each).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/inflater.h"
#include "base/random_access.h"
#include "calendar/civil_date.h"
#include "formats/sheet.h"
#include "formats/workbook_error.h"
#include "formats/zip_reader.h"

namespace workbook {

class Workbook;

// A sheet's rows one at a time, read as its part is inflated.
class SheetReader final : public SheetRows {
public:
  ~SheetReader() override;
  WorkbookResult<bool> next(Row& row) override;
  const std::vector<CellRange>& merged() const override;
  const std::vector<ColumnSpan>& hiddenColumns() const override;
  std::optional<std::uint32_t> statedColumns() const override;

private:
  friend class Workbook;
  struct State;
  explicit SheetReader(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

class Workbook final : public Spreadsheet {
public:
  // Opens the zip, reads the list of sheets, the shared strings and the
  // number formats. `file` and `inflater` must outlive the workbook.
  // `inflateBudget`: the most all the workbook's reads may inflate.
  static WorkbookResult<Workbook> open(io::RandomAccessInput& file, const Inflater& inflater,
                                       std::uint64_t inflateBudget = zip::kMaxInflatedTotal);

  const std::vector<SheetInfo>& sheets() const override { return sheets_; }
  std::string_view extension() const override { return extension_; }
  // The 1904 date system: serial 0 is 1 January 1904.
  bool date1904() const { return date1904_; }

  WorkbookResult<std::unique_ptr<SheetRows>> openSheet(std::size_t index) override;
  // Written again as it is, with cells added (workbook_editor.cpp): every
  // part not changed is copied as it is stored.
  WorkbookResult<std::unique_ptr<SpreadsheetEditor>> edit(io::OutputStream& out, const Deflater* deflater) override;

private:
  friend class SheetReader;
  friend class XlsxEditor;
  Workbook(zip::Archive archive, const Inflater& inflater) : archive_(std::move(archive)), inflater_(&inflater) {}
  WorkbookResult<std::string> readPart(const std::string& name, bool required);

  // What a cell format (the s attribute) says of the number: its format,
  // and whether that shows a date.
  struct CellStyle {
    NumberFormat format;
    bool date = false;
  };

  zip::Archive archive_;
  const Inflater* inflater_;
  std::vector<SheetInfo> sheets_;
  std::vector<std::string> sharedStrings_;
  std::vector<std::string> formatCodes_;  // the workbook's own codes, which CellStyle views
  std::vector<CellStyle> cellStyles_;     // by cell format
  std::string_view extension_ = ".xlsx";
  std::string mainPart_;                  // "xl/workbook.xml"
  std::string stylesPart_;                // "xl/styles.xml"; empty when the workbook has none
  bool date1904_ = false;
};

// The day that an Excel serial number shows: its whole part counted in days
// from 31 December 1899 (1900 system, with Excel's 29 February 1900 as serial
// 60, after which it runs a day behind) or from 1 January 1904. Nullopt for
// serial 60 of the 1900 system, before the first day (serial 0 of 1900 is
// "0 January 1900") and after 31 December 9999, as Excel shows none.
std::optional<CivilDate> dateFromSerial(double serial, bool date1904);

// The value of a number as a cell's <v> writes it, [+-]digits[.digits][E[+-]digits]
// (either side of the point may be empty, not both); nullopt for anything
// else, and for a value too large for a double.
std::optional<double> parseNumber(std::string_view s);

// Whether a number format shows a date: the built-in formats 14–22, 27–36,
// 45–47 and 50–58 (Japanese Excel's era and 年月日 formats among them), and
// a format code with y, m, d, g or e (any case) outside quoted text,
// brackets ([Red], [$-ja-JP]) and escaped characters.
bool isBuiltInDateFormat(std::uint32_t id);
bool isDateFormatCode(std::string_view code);

// A number as Excel's General format shows it: the shortest text that reads
// back as the same double, at most 15 significant digits (Excel's), in
// scientific notation from 1E+15 up and below 1E-09: 12345.6789 for
// 12345.678900000001, 0.1, 1E+20, -2.5E-10.
void appendGeneralNumber(std::string& out, double value);

// "A1" to row and column (0-based); nullopt past XFD1048576 or when not a
// cell reference.
struct CellPosition {
  std::uint32_t row = 0;
  std::uint32_t column = 0;
};
std::optional<CellPosition> parseCellReference(std::string_view reference);

}  // namespace workbook
