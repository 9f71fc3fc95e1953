#include "roster/workbook_roster.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string_view>
#include <utility>

#include "base/decimal.h"
#include "calendar/birth_date.h"
#include "roster/csv.h"

namespace {

using workbook::Cell;
using workbook::CellKind;
using workbook::OutCell;
using workbook::Style;

// 生年月日, 早生まれ, the years, 備考 and エラー.
constexpr std::uint32_t kAddedColumns = 2 + kRosterYearColumns + 2;

// A cell as Excel's CSV shows it; a date as 2020/5/15, the yyyy/m/d of a
// Japanese Excel, which the roster's date reader takes.
void appendShown(std::string& out, const Cell& cell) {
  if (cell.kind == CellKind::date && cell.date) {
    appendInt(out, cell.date->year);
    out.push_back('/');
    appendInt(out, cell.date->month);
    out.push_back('/');
    appendInt(out, cell.date->day);
    return;
  }
  out.append(cell.text);
}

// The sheet's rows as records from row 1, a row without values an empty
// record, as the sheet saved as CSV reads; read as the conversion asks for
// them. The rows whose records are out and not yet written are kept, for
// the writer to copy their cells.
class SheetRecords final : public RecordSource {
public:
  explicit SheetRecords(workbook::SheetReader& reader) : reader_(reader) {}

  Result<bool> next(CsvRecord& record) override {
    if (!ahead_) {
      if (ended_) return false;
      workbook::Row row;
      if (!spare_.empty()) {
        row = std::move(spare_.back());
        spare_.pop_back();
      }
      WorkbookResult<bool> read = reader_.next(row);
      if (!read) {
        failure_ = read.error();
        return Error(read.error().error.message());
      }
      if (!read.value()) {
        ended_ = true;
        return false;
      }
      rows_.push_back(std::move(row));
      ahead_ = true;
    }
    record.clear();
    record.line = static_cast<std::size_t>(index_) + 1;
    const workbook::Row& row = rows_.back();
    if (row.index != index_) {
      ++index_;
      record.appendField("");
      return true;
    }
    ahead_ = false;
    ++index_;
    std::size_t bytes = 0;
    std::uint32_t column = 0;
    for (const Cell& cell : row.cells) {
      for (; column < cell.column; ++column) record.appendField("");
      field_.clear();
      appendShown(field_, cell);
      bytes += field_.size() + 1;
      if (bytes > CsvReader::kMaxRecordBytes) {
        std::string text;
        appendInt(text, record.line);
        text.append("行目が長すぎます（1行は");
        appendInt(text, CsvReader::kMaxRecordBytes);
        text.append("バイトまでです）");
        return Error(std::move(text));
      }
      record.appendField(field_);
      column = cell.column + 1;
    }
    return true;
  }

  // The sheet's row of input line `line` while its record is out; nullptr
  // for a row without values.
  const workbook::Row* rowAt(std::size_t line) const {
    const auto found = std::lower_bound(rows_.begin(), rows_.end(), line - 1,
                                        [](const workbook::Row& row, std::size_t index) { return row.index < index; });
    return found != rows_.end() && found->index == line - 1 ? &*found : nullptr;
  }
  // The record of `line` is written: its row and those above it are let go.
  void written(std::size_t line) {
    while (!rows_.empty() && rows_.front().index < line && !(ahead_ && rows_.size() == 1)) {
      spare_.push_back(std::move(rows_.front()));
      rows_.pop_front();
    }
  }
  // After the last record.
  const std::vector<workbook::CellRange>& merged() const { return reader_.merged(); }
  // A failure to read the sheet, which stops the workbook's conversion.
  const std::optional<WorkbookError>& failure() const { return failure_; }
  // Reads the rest of the sheet for a failure to read it, which comes
  // before the conversion's own, as when a sheet was read whole first.
  void readToEnd() {
    workbook::Row row;
    while (!ended_ && !failure_) {
      WorkbookResult<bool> read = reader_.next(row);
      if (!read) failure_ = read.error();
      ended_ = !read || !read.value();
    }
  }

private:
  workbook::SheetReader& reader_;
  std::deque<workbook::Row> rows_;
  std::vector<workbook::Row> spare_;  // let go, kept for their storage
  bool ahead_ = false;                // rows_.back() is read, its record not yet out
  bool ended_ = false;
  std::uint32_t index_ = 0;  // the row the next record is
  std::string field_;
  std::optional<WorkbookError> failure_;
};

// A kept cell as it was: its value and type.
OutCell keptCell(const Cell& cell, std::uint32_t column, Style style) {
  OutCell out;
  out.column = column;
  out.kind = cell.kind;
  out.text = cell.text;
  out.style = style;
  if (cell.kind == CellKind::date) {
    if (cell.date) {
      out.date = cell.date;
      out.dayFraction = cell.number - std::floor(cell.number);  // a time, when the cell has one
    } else {
      out.kind = CellKind::text;  // a day Excel alone has: kept as it showed
    }
  }
  return out;
}

OutCell textCell(std::uint32_t column, std::string_view text, Style style = Style::normal) {
  OutCell out;
  out.column = column;
  out.kind = CellKind::text;
  out.text = text;
  out.style = style;
  return out;
}

// A sheet's rows into the new workbook: the kept cells at their places, the
// added ones after the header's width, cells past it after those. Without a
// sheet, the records' own fields are the cells, as text.
class SheetWriter final : public RosterWriter {
public:
  SheetWriter(workbook::WorkbookWriter& out, SheetRecords& sheet, const SheetOutcome& outcome)
      : out_(out), sheet_(&sheet), outcome_(outcome) {}
  SheetWriter(workbook::WorkbookWriter& out, const SheetOutcome& outcome, std::function<std::uint32_t(std::size_t)> rowOf)
      : out_(out), outcome_(outcome), rowOf_(std::move(rowOf)) {}

  bool begun() const { return begun_; }

  void begin(std::size_t width, std::size_t headerLine) override {
    begun_ = true;
    width_ = static_cast<std::uint32_t>(width);
    offset_ = headerLine == 0 ? 1 : 0;  // without a header, a row of headings comes first
    workbook::WorkbookWriter::SheetOptions options;
    options.name = outcome_.name;
    options.visibility = outcome_.visibility;
    options.headerRow = headerLine == 0 ? 0 : rowOf(headerLine);
    options.filterColumns = width_ + kAddedColumns;
    check(out_.beginSheet(std::move(options)));
  }

  void header(const CsvRecord* header, const std::array<std::string, kRosterYearColumns>& years) override {
    start();
    std::uint32_t row = 0;
    if (header != nullptr) {
      row = rowIndex(*header);
      keep(*header, Style::header);
    } else {
      for (std::uint32_t i = 0; i < width_; ++i) {
        std::string& text = texts_.emplace_back("入力");
        if (width_ > 1) appendInt(text, i + 1);
        cells_.push_back(textCell(i, text, Style::header));
      }
    }
    std::uint32_t column = width_;
    cells_.push_back(textCell(column++, "生年月日", Style::header));
    cells_.push_back(textCell(column++, "早生まれ", Style::header));
    for (const std::string& year : years) {
      cells_.push_back(textCell(column, year, column == width_ + 2 ? Style::headerPresent : Style::header));
      ++column;
    }
    cells_.push_back(textCell(column++, "備考", Style::header));
    cells_.push_back(textCell(column, "エラー", Style::header));
    if (header != nullptr) further(*header, Style::header);
    write(row);
    if (header != nullptr && sheet_) sheet_->written(header->line);
  }

  void passing(const CsvRecord& record) override {
    start();
    keep(record, Style::normal);
    further(record, Style::normal);
    write(rowIndex(record));
    if (sheet_) sheet_->written(record.line);
  }

  void child(const CsvRecord& record, const ChildCells& child) override {
    start();
    keep(record, Style::normal);
    std::uint32_t column = width_;
    OutCell birth;
    birth.column = column++;
    birth.kind = CellKind::date;
    birth.date = child.birth;
    birth.style = Style::longDate;
    std::string& shown = texts_.emplace_back();
    appendFormattedDate(shown, child.birth);
    birth.text = shown;  // for a day before 1900, which no date cell holds
    cells_.push_back(birth);
    if (child.earlyBorn) cells_.push_back(textCell(column, "\u25CB"));
    ++column;
    for (const ChildCells::Year& year : *child.years) {
      if (!year.grade.empty()) {
        cells_.push_back(textCell(column, year.grade, year.entrance ? Style::entrance : Style::normal));
      }
      ++column;
    }
    if (!child.note.empty()) cells_.push_back(textCell(column, child.note));
    further(record, Style::normal);
    write(rowIndex(record));
    if (sheet_) sheet_->written(record.line);
  }

  void failed(const CsvRecord& record, std::string_view error) override {
    start();
    keep(record, Style::normal);
    cells_.push_back(textCell(width_ + kAddedColumns - 1, texts_.emplace_back(error)));
    further(record, Style::normal);
    write(rowIndex(record));
    if (sheet_) sheet_->written(record.line);
  }

  void end() override {
    if (failure_) return;
    std::vector<workbook::CellRange> ranges;
    static const std::vector<workbook::CellRange> kNone;
    for (workbook::CellRange range : sheet_ ? sheet_->merged() : kNone) {
      // An area across the added columns cannot stay whole: it is left out.
      if (range.firstColumn < width_ && range.lastColumn >= width_) continue;
      if (range.firstColumn >= width_) {
        range.firstColumn += kAddedColumns;
        range.lastColumn += kAddedColumns;
      }
      range.firstRow += offset_;
      range.lastRow += offset_;
      ranges.push_back(range);
    }
    if (!ranges.empty()) check(out_.merged(std::move(ranges)));
    check(out_.endSheet());
  }

  std::optional<std::string> failure() const override { return failure_; }

private:
  void start() {
    cells_.clear();
    texts_.clear();
  }

  std::uint32_t rowOf(std::size_t line) const {
    return rowOf_ ? rowOf_(line) : static_cast<std::uint32_t>(line - 1);
  }

  std::uint32_t rowIndex(const CsvRecord& record) const { return rowOf(record.line) + offset_; }

  // Fields [first, last) of a record without a sheet, the empty ones left out.
  void keepFields(const CsvRecord& record, std::size_t first, std::size_t last, std::uint32_t shift, Style style) {
    for (std::size_t i = first; i < last; ++i) {
      if (!record[i].empty()) cells_.push_back(textCell(static_cast<std::uint32_t>(i) + shift, record[i], style));
    }
  }

  // The record's own cells within the header's width, as the sheet has them.
  void keep(const CsvRecord& record, Style style) {
    if (!sheet_) return keepFields(record, 0, std::min<std::size_t>(width_, record.size()), 0, style);
    if (const workbook::Row* row = sheet_->rowAt(record.line)) {
      for (const Cell& cell : row->cells) {
        if (cell.column < width_) cells_.push_back(keptCell(cell, cell.column, style));
      }
    }
  }

  // Cells past the header's width, moved past the added columns.
  void further(const CsvRecord& record, Style style) {
    if (!sheet_) return keepFields(record, width_, record.size(), kAddedColumns, style);
    if (const workbook::Row* row = sheet_->rowAt(record.line)) {
      for (const Cell& cell : row->cells) {
        if (cell.column >= width_) cells_.push_back(keptCell(cell, cell.column + kAddedColumns, style));
      }
    }
  }

  void write(std::uint32_t row) {
    if (failure_ || cells_.empty()) return;
    std::sort(cells_.begin(), cells_.end(), [](const OutCell& a, const OutCell& b) { return a.column < b.column; });
    check(out_.row(row, cells_));
  }

  void check(std::optional<Error> error) {
    if (error && !failure_) failure_ = error->message();
  }

  workbook::WorkbookWriter& out_;
  SheetRecords* sheet_ = nullptr;  // none for a CSV's records
  const SheetOutcome& outcome_;
  std::function<std::uint32_t(std::size_t)> rowOf_;  // without it, line n is row n - 1
  bool begun_ = false;
  std::uint32_t width_ = 0;
  std::uint32_t offset_ = 0;
  std::vector<OutCell> cells_;
  std::deque<std::string> texts_;  // texts the row's cells point into
  std::optional<std::string> failure_;
};

// A sheet as it stands: its cells and merged areas, read again from the start.
std::optional<WorkbookError> copySheet(workbook::Workbook& book, std::size_t index, workbook::WorkbookWriter& out,
                                       const SheetOutcome& outcome) {
  const auto writeFailed = [](const Error& e) {
    return workbookError(WorkbookProblem::writeFailed, "結果を書き込めませんでした: " + e.message());
  };
  WorkbookResult<std::unique_ptr<workbook::SheetReader>> reader = book.openSheet(index);
  if (!reader) return reader.error();
  workbook::WorkbookWriter::SheetOptions options;
  options.name = outcome.name;
  options.visibility = outcome.visibility;
  if (std::optional<Error> e = out.beginSheet(std::move(options))) return writeFailed(*e);
  workbook::Row row;
  std::vector<OutCell> cells;
  for (;;) {
    WorkbookResult<bool> read = reader.value()->next(row);
    if (!read) return read.error();
    if (!read.value()) break;
    cells.clear();
    for (const Cell& cell : row.cells) cells.push_back(keptCell(cell, cell.column, Style::normal));
    if (std::optional<Error> e = out.row(row.index, cells)) return writeFailed(*e);
  }
  if (!reader.value()->merged().empty()) {
    if (std::optional<Error> e = out.merged(reader.value()->merged())) return writeFailed(*e);
  }
  if (std::optional<Error> e = out.endSheet()) return writeFailed(*e);
  return std::nullopt;
}

WorkbookError writeFailure(const std::string& message) {
  return workbookError(WorkbookProblem::writeFailed, "結果を書き込めませんでした: " + message);
}

}  // namespace

WorkbookResult<std::vector<SheetOutcome>> convertWorkbook(workbook::Workbook& book, workbook::WorkbookWriter& writer,
                                                          CivilDate today, const RosterOptions& options) {
  std::vector<SheetOutcome> outcomes;
  for (std::size_t i = 0; i < book.sheets().size(); ++i) {
    const workbook::SheetInfo& info = book.sheets()[i];
    SheetOutcome& outcome = outcomes.emplace_back();
    outcome.name = info.name;
    outcome.visibility = info.visibility;
    outcome.isWorksheet = info.isWorksheet;
    if (info.isWorksheet) {
      WorkbookResult<std::unique_ptr<workbook::SheetReader>> reader = book.openSheet(i);
      if (!reader) return reader.error();
      SheetRecords records(*reader.value());
      SheetWriter rows(writer, records, outcome);
      Result<RosterSummary, RosterFailure> converted = convertRecords(records, rows, today, options);
      if (records.failure()) return *records.failure();
      if (rows.failure()) return writeFailure(*rows.failure());
      if (converted) {
        outcome.summary = std::move(converted.value());
        continue;
      }
      // Half a sheet cannot be taken back: only a failure before its first
      // row leaves the sheet to be copied.
      if (rows.begun()) {
        records.readToEnd();
        if (records.failure()) return *records.failure();
        return workbookError(WorkbookProblem::malformedWorkbook, converted.error().error.message());
      }
      outcome.failure = converted.error();
    }
    if (std::optional<WorkbookError> e = copySheet(book, i, writer, outcome)) return *e;
  }
  if (std::optional<Error> e = writer.finish()) return writeFailure(e->message());
  return outcomes;
}

std::unique_ptr<RosterWriter> newRecordSheetWriter(workbook::WorkbookWriter& writer, const SheetOutcome& sheet,
                                                   std::function<std::uint32_t(std::size_t)> rowOf) {
  return std::make_unique<SheetWriter>(writer, sheet, std::move(rowOf));
}
