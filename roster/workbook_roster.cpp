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
#include "formats/csv.h"
#include "roster/result_style.h"

namespace {

using workbook::Cell;
using workbook::CellKind;
using workbook::OutCell;
using workbook::StyleId;

// kAddedColumns as the sheet's column numbers count.
constexpr std::uint32_t kAddedSheetColumns = static_cast<std::uint32_t>(kAddedColumns);

// Whether a number as the file writes it is already as General shows it: a
// plain decimal of at most 15 significant digits, without leading zeros,
// trailing zeros after the point or an exponent. Most are.
bool isShownAsWritten(std::string_view literal) {
  std::size_t i = literal.substr(0, 1) == "-" ? 1 : 0;
  const std::size_t start = i;
  while (i < literal.size() && literal[i] >= '0' && literal[i] <= '9') ++i;
  const std::size_t whole = i - start;
  if (whole == 0 || (whole > 1 && literal[start] == '0')) return false;
  std::size_t significant = literal[start] == '0' ? 0 : whole;
  if (i < literal.size()) {
    if (literal[i] != '.' || i + 1 == literal.size() || literal.back() == '0') return false;
    for (++i; i < literal.size(); ++i) {
      if (literal[i] < '0' || literal[i] > '9') return false;
      if (significant > 0 || literal[i] != '0') ++significant;
    }
  }
  return significant <= 15 && literal != "-0";
}

// A cell as Excel's CSV shows it; a date as 2020/5/15, the yyyy/m/d of a
// Japanese Excel, which the roster's date reader takes; a number as General
// shows it, never with the binary noise of the 17 digits the file may hold.
void appendShown(std::string& out, const Cell& cell) {
  if (cell.kind == CellKind::date && cell.date) {
    appendInt(out, cell.date->year);
    out.push_back('/');
    appendInt(out, cell.date->month);
    out.push_back('/');
    appendInt(out, cell.date->day);
    return;
  }
  if (cell.kind == CellKind::number && !isShownAsWritten(cell.text)) return workbook::appendGeneralNumber(out, cell.number);
  out.append(cell.text);
}

// The sheet's rows as records from row 1, a row without values an empty
// record, as the sheet saved as CSV reads; read as the conversion asks for
// them. The rows whose records are out and not yet written are kept, for
// the writer to copy their cells.
class SheetRecords final : public RecordSource {
public:
  explicit SheetRecords(workbook::SheetRows& reader) : reader_(reader) {}

  bool fieldsStayInPlace() const override { return true; }

  Result<bool, RosterFailure> next(CsvRecord& record) override {
    if (!ahead_) {
      if (ended_) return false;
      workbook::Row row;
      if (!spare_.empty()) {
        row = std::move(spare_.back());
        spare_.pop_back();
      }
      WorkbookResult<bool> read = reader_.next(row);
      if (!read) return RosterFailure{read.error().error, std::nullopt, 0, read.error()};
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
    if (row.index != index_ || row.cells.empty()) {  // a row without values, or a hidden one
      ahead_ = row.index != index_;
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
        return RosterFailure{Error(std::move(text)), std::nullopt, 0, std::nullopt};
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
  const workbook::SheetRows& reader() const { return reader_; }

private:
  workbook::SheetRows& reader_;
  std::deque<workbook::Row> rows_;
  std::vector<workbook::Row> spare_;  // let go, kept for their storage
  bool ahead_ = false;                // rows_.back() is read, its record not yet out
  bool ended_ = false;
  std::uint32_t index_ = 0;  // the row the next record is
  std::string field_;
};

// A kept cell as it was: its value, type and number format.
OutCell keptCell(const Cell& cell, std::uint32_t column, StyleId style) {
  OutCell out;
  out.column = column;
  out.kind = cell.kind;
  out.text = cell.text;
  out.style = style;
  out.format = cell.format;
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

OutCell textCell(std::uint32_t column, std::string_view text, StyleId style = workbook::kPlainStyle) {
  OutCell out;
  out.column = column;
  out.kind = CellKind::text;
  out.text = text;
  out.style = style;
  return out;
}

// What a sheet holds beyond its rows' values: how far its used range
// reaches, and its hidden columns.
struct SheetExtent {
  std::uint32_t columns = 0;  // the columns up to the last one with a value or in a merged area
  std::vector<workbook::ColumnSpan> hiddenColumns;
};

// Hidden columns in order, overlapping spans as one, for the writer's
// ascending ranges.
std::vector<workbook::ColumnSpan> joined(std::vector<workbook::ColumnSpan> spans) {
  std::sort(spans.begin(), spans.end(),
            [](const workbook::ColumnSpan& a, const workbook::ColumnSpan& b) { return a.first < b.first; });
  std::vector<workbook::ColumnSpan> out;
  for (const workbook::ColumnSpan& span : spans) {
    if (!out.empty() && span.first <= out.back().last + 1) {
      out.back().last = std::max(out.back().last, span.last);
    } else {
      out.push_back(span);
    }
  }
  return out;
}

// The hidden columns but for `first`..`last`, where the added columns stand:
// they follow the rows they stand on, and a range hidden past the used
// range would hide them.
std::vector<workbook::ColumnSpan> hiddenBut(const std::vector<workbook::ColumnSpan>& hidden, std::uint32_t first,
                                            std::uint32_t last) {
  std::vector<workbook::ColumnSpan> out;
  for (const workbook::ColumnSpan& span : hidden) {
    if (span.last < first || span.first > last) {
      out.push_back(span);
      continue;
    }
    if (span.first < first) out.push_back({span.first, first - 1});
    if (span.last > last) out.push_back({last + 1, span.last});
  }
  return out;
}

// A sheet's rows into the new workbook. From a sheet, every cell stays where
// it is and the added ones follow the sheet's used range; from a CSV's
// records, the fields within the header's width, the added cells, then the
// fields past it.
//
// A sheet's used range is taken as `measured`, or else as the sheet states
// it, which saves reading it twice. Should a cell or merged area lie past
// the range stated (or none be stated), the writer has outgrown it: it stops,
// and the sheet is to be measured and converted again.
class SheetWriter final : public RosterWriter {
public:
  SheetWriter(workbook::WorkbookWriter& out, SheetRecords& sheet, const SheetOutcome& outcome,
              const SheetExtent* measured)
      : out_(out), sheet_(&sheet), outcome_(outcome), measured_(measured) {}
  SheetWriter(workbook::WorkbookWriter& out, const SheetOutcome& outcome, std::function<std::uint32_t(std::size_t)> rowOf)
      : out_(out), outcome_(outcome), rowOf_(std::move(rowOf)) {}

  // The sheet is begun in the workbook and not ended.
  bool open() const { return open_; }
  bool outgrown() const { return outgrown_; }
  // A row of headings was to go above a sheet used down to its last row:
  // nothing of the user's moves down to make room, so the writer stopped.
  bool noRoomForHeadings() const { return noRoom_; }

  void begin(std::size_t width, std::size_t headerLine) override {
    width_ = static_cast<std::uint32_t>(width);
    added_ = width_;
    SheetExtent extent;
    if (sheet_) {
      if (measured_) {
        extent = *measured_;
      } else if (const std::optional<std::uint32_t> stated = sheet_->reader().statedColumns();
                 stated && *stated <= workbook::kMaxColumns - kAddedSheetColumns) {
        extent.columns = *stated;
        extent.hiddenColumns = joined(sheet_->reader().hiddenColumns());
      } else {
        outgrown_ = true;
        return;
      }
      added_ = std::max(width_, extent.columns);
    }
    offset_ = headerLine == 0 ? 1 : 0;  // without a header, a row of headings comes first
    workbook::WorkbookWriter::SheetOptions options;
    options.name = outcome_.name;
    options.visibility = outcome_.visibility;
    options.headerRow = headerLine == 0 ? 0 : rowOf(headerLine);
    options.filterColumns = added_ + kAddedSheetColumns;
    options.hiddenColumns = hiddenBut(extent.hiddenColumns, added_, added_ + kAddedSheetColumns - 1);
    check(out_.beginSheet(std::move(options)));
    open_ = !failure_;
  }

  void header(const CsvRecord* header, const std::array<std::string, kRosterYearColumns>& years) override {
    start();
    std::uint32_t row = 0;
    if (header != nullptr) {
      row = rowIndex(*header);
      keep(*header, styles_.header);
    } else {
      for (std::uint32_t i = 0; i < width_; ++i) {
        std::string& text = texts_.emplace_back("入力");
        if (width_ > 1) appendInt(text, i + 1);
        cells_.push_back(textCell(i, text, styles_.header));
      }
    }
    std::uint32_t column = added_;
    cells_.push_back(textCell(column++, "生年月日", styles_.header));
    cells_.push_back(textCell(column++, "早生まれ", styles_.header));
    for (const std::string& year : years) {
      cells_.push_back(textCell(column, year, column == added_ + 2 ? styles_.presentYear : styles_.header));
      ++column;
    }
    cells_.push_back(textCell(column++, "備考", styles_.header));
    cells_.push_back(textCell(column, "エラー", styles_.header));
    if (header != nullptr) further(*header, styles_.header);
    write(row, header);
    if (header != nullptr && sheet_) sheet_->written(header->line);
  }

  void passing(const CsvRecord& record) override {
    start();
    keep(record, styles_.plain);
    further(record, styles_.plain);
    write(rowIndex(record), &record);
    if (sheet_) sheet_->written(record.line);
  }

  void child(const CsvRecord& record, const ChildCells& child) override {
    start();
    keep(record, styles_.plain);
    std::uint32_t column = added_;
    OutCell birth;
    birth.column = column++;
    birth.kind = CellKind::date;
    birth.date = child.birth;
    birth.style = styles_.birthDate;
    std::string& shown = texts_.emplace_back();
    appendFormattedDate(shown, child.birth);
    birth.text = shown;  // for a day before 1900, which no date cell holds
    cells_.push_back(birth);
    if (child.earlyBorn) cells_.push_back(textCell(column, kEarlyBornMark));
    ++column;
    for (const ChildCells::Year& year : *child.years) {
      if (!year.grade.empty()) {
        cells_.push_back(textCell(column, year.grade, year.entrance ? styles_.entrance : styles_.plain));
      }
      ++column;
    }
    if (!child.note.empty()) cells_.push_back(textCell(column, child.note));
    further(record, styles_.plain);
    write(rowIndex(record), &record);
    if (sheet_) sheet_->written(record.line);
  }

  void failed(const CsvRecord& record, std::string_view error) override {
    start();
    keep(record, styles_.plain);
    cells_.push_back(textCell(added_ + kAddedSheetColumns - 1, texts_.emplace_back(error)));
    further(record, styles_.plain);
    write(rowIndex(record), &record);
    if (sheet_) sheet_->written(record.line);
  }

  void end() override {
    if (failure_ || outgrown_ || noRoom_) return;
    std::vector<workbook::CellRange> ranges;
    static const std::vector<workbook::CellRange> kNone;
    // A sheet's merged areas lie left of the added columns; only the row of
    // headings added in front moves them.
    for (workbook::CellRange range : sheet_ ? sheet_->merged() : kNone) {
      if (range.lastColumn >= added_) {
        outgrown_ = true;
        return;
      }
      if (range.lastRow + offset_ >= workbook::kMaxRows) {
        noRoom_ = true;
        return;
      }
      range.firstRow += offset_;
      range.lastRow += offset_;
      ranges.push_back(range);
    }
    if (!ranges.empty()) check(out_.merged(std::move(ranges)));
    check(out_.endSheet());
    open_ = false;
  }

  // Outgrown, the conversion stops as on a failure to write.
  std::optional<std::string> failure() const override {
    if (outgrown_) return std::optional<std::string>("シートの使われている範囲が、シートに書かれた範囲を超えています");
    if (noRoom_) return std::optional<std::string>("見出しの行を加える場所がありません");
    return failure_;
  }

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
  void keepFields(const CsvRecord& record, std::size_t first, std::size_t last, std::uint32_t shift, StyleId style) {
    for (std::size_t i = first; i < last; ++i) {
      if (!record[i].empty()) cells_.push_back(textCell(static_cast<std::uint32_t>(i) + shift, record[i], style));
    }
  }

  // The record's own cells: every one of a sheet's, where it stands; of a
  // CSV's, those within the header's width.
  void keep(const CsvRecord& record, StyleId style) {
    if (!sheet_) return keepFields(record, 0, std::min<std::size_t>(width_, record.size()), 0, style);
    if (const workbook::Row* row = sheet_->rowAt(record.line)) {
      if (!row->cells.empty() && row->cells.back().column >= added_) outgrown_ = true;
      for (const Cell& cell : row->cells) cells_.push_back(keptCell(cell, cell.column, style));
    }
  }

  // A CSV's fields past the header's width, moved past the added columns.
  void further(const CsvRecord& record, StyleId style) {
    if (!sheet_) keepFields(record, width_, record.size(), kAddedSheetColumns, style);
  }

  void write(std::uint32_t row, const CsvRecord* record) {
    const workbook::Row* source = sheet_ && record ? sheet_->rowAt(record->line) : nullptr;
    const bool hidden = source != nullptr && source->hidden;
    if (sheet_ && offset_ != 0 && row >= workbook::kMaxRows) noRoom_ = true;
    if (failure_ || outgrown_ || noRoom_ || (cells_.empty() && !hidden)) return;
    std::sort(cells_.begin(), cells_.end(), [](const OutCell& a, const OutCell& b) { return a.column < b.column; });
    check(out_.row(row, cells_, hidden));
  }

  void check(std::optional<Error> error) {
    if (error && !failure_) failure_ = error->message();
  }

  workbook::WorkbookWriter& out_;
  const ResultStyles styles_{out_};
  SheetRecords* sheet_ = nullptr;  // none for a CSV's records
  const SheetOutcome& outcome_;
  const SheetExtent* measured_ = nullptr;  // a sheet's, when it was read through first
  std::function<std::uint32_t(std::size_t)> rowOf_;  // without it, line n is row n - 1
  bool open_ = false;
  bool outgrown_ = false;
  bool noRoom_ = false;
  std::uint32_t width_ = 0;
  std::uint32_t added_ = 0;  // the column of the first added cell
  std::uint32_t offset_ = 0;
  std::vector<OutCell> cells_;
  std::deque<std::string> texts_;  // texts the row's cells point into
  std::optional<std::string> failure_;
};

// Reads a sheet through, for what its rows alone do not tell in time when
// the sheet does not state it rightly: where its used range ends (the
// merged areas come after the rows) and which columns are hidden.
WorkbookResult<SheetExtent> measureSheet(workbook::Spreadsheet& book, std::size_t index) {
  WorkbookResult<std::unique_ptr<workbook::SheetRows>> opened = book.openSheet(index);
  if (!opened) return opened.error();
  workbook::SheetRows& reader = *opened.value();
  SheetExtent extent;
  workbook::Row row;
  for (;;) {
    WorkbookResult<bool> read = reader.next(row);
    if (!read) return read.error();
    if (!read.value()) break;
    if (!row.cells.empty()) extent.columns = std::max(extent.columns, row.cells.back().column + 1);
  }
  for (const workbook::CellRange& range : reader.merged()) extent.columns = std::max(extent.columns, range.lastColumn + 1);
  extent.hiddenColumns = joined(reader.hiddenColumns());
  return extent;
}

// A sheet as it stands: its cells, merged areas and hidden rows and columns,
// read again from the start.
std::optional<WorkbookError> copySheet(workbook::Spreadsheet& book, std::size_t index, workbook::WorkbookWriter& out,
                                       const SheetOutcome& outcome) {
  const auto writeFailed = [](const Error& e) {
    return workbookError(WorkbookProblem::writeFailed, "結果を書き込めませんでした: " + e.message());
  };
  WorkbookResult<std::unique_ptr<workbook::SheetRows>> reader = book.openSheet(index);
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
    for (const Cell& cell : row.cells) cells.push_back(keptCell(cell, cell.column, workbook::kPlainStyle));
    if (std::optional<Error> e = out.row(row.index, cells, row.hidden)) return writeFailed(*e);
  }
  if (!reader.value()->merged().empty()) {
    if (std::optional<Error> e = out.merged(reader.value()->merged())) return writeFailed(*e);
  }
  if (std::optional<Error> e = out.hideColumns(joined(reader.value()->hiddenColumns()))) return writeFailed(*e);
  if (std::optional<Error> e = out.endSheet()) return writeFailed(*e);
  return std::nullopt;
}

WorkbookError writeFailure(const std::string& message) {
  return workbookError(WorkbookProblem::writeFailed, "結果を書き込めませんでした: " + message);
}

}  // namespace

WorkbookResult<std::vector<SheetOutcome>> convertWorkbook(workbook::Spreadsheet& book, workbook::WorkbookWriter& writer,
                                                          CivilDate today, const RosterOptions& options) {
  const ResultStyles styles(writer);  // before any sheet: see ResultStyles
  std::vector<SheetOutcome> outcomes;
  for (std::size_t i = 0; i < book.sheets().size(); ++i) {
    const workbook::SheetInfo& info = book.sheets()[i];
    SheetOutcome& outcome = outcomes.emplace_back();
    outcome.name = info.name;
    outcome.visibility = info.visibility;
    outcome.isWorksheet = info.isWorksheet;
    if (info.isWorksheet) {
      // On the used range the sheet states, and once more on the one
      // measured should it not hold.
      std::optional<SheetExtent> measured;
      for (;;) {
        WorkbookResult<std::unique_ptr<workbook::SheetRows>> reader = book.openSheet(i);
        if (!reader) return reader.error();
        SheetRecords records(*reader.value());
        SheetWriter rows(writer, records, outcome, measured ? &*measured : nullptr);
        Result<RosterSummary, RosterFailure> converted = convertRecords(records, rows, today, options);
        if (!converted && converted.error().unreadable) return *converted.error().unreadable;
        // Nothing of a sheet is out before it ends: one given up is dropped.
        if (rows.open()) {
          if (std::optional<Error> e = writer.abandonSheet()) return writeFailure(e->message());
        }
        if (rows.outgrown() && !measured) {
          WorkbookResult<SheetExtent> extent = measureSheet(book, i);
          if (!extent) return extent.error();
          measured = std::move(extent.value());
          if (measured->columns > workbook::kMaxColumns - kAddedSheetColumns) {
            // Nothing of the user's moves, so the added columns need room.
            outcome.failure = RosterFailure{Error("シートが右端の列（XFD 列）の近くまで使われていて、生年月日や学年の列を"
                                                  "加える場所がありません。使っていない右側の列を削除してください"),
                                            std::nullopt, 0, std::nullopt};
            break;
          }
          continue;
        }
        if (rows.noRoomForHeadings()) {
          outcome.failure = RosterFailure{Error("見出しの行がないため見出しの行を上に加えますが、シートが最終行（1,048,576 行目）まで"
                                                "使われていて、加える場所がありません。使っていない下の行を削除するか、"
                                                "名簿の上に見出しの行を入れてください"),
                                          std::nullopt, 0, std::nullopt};
          break;
        }
        if (rows.failure()) return writeFailure(*rows.failure());
        if (converted) {
          outcome.summary = std::move(converted.value());
        } else {
          outcome.failure = converted.error();
        }
        break;
      }
      if (outcome.summary) continue;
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
