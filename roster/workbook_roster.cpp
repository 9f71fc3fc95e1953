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

OutCell textCell(std::uint32_t column, std::string_view text, StyleId style = workbook::kPlainStyle) {
  OutCell out;
  out.column = column;
  out.kind = CellKind::text;
  out.text = text;
  out.style = style;
  return out;
}

// How far a sheet's used range reaches: the columns up to the last one
// with a value or in a merged area.
struct SheetExtent {
  std::uint32_t columns = 0;
};

// A CSV's records into a sheet of a new workbook: the fields within the
// header's width, the added cells, then the fields past it.
class SheetWriter final : public RosterWriter {
public:
  SheetWriter(workbook::WorkbookWriter& out, const SheetOutcome& outcome, std::function<std::uint32_t(std::size_t)> rowOf)
      : out_(out), outcome_(outcome), rowOf_(std::move(rowOf)) {}

  void begin(std::size_t width, std::size_t headerLine) override {
    width_ = static_cast<std::uint32_t>(width);
    offset_ = headerLine == 0 ? 1 : 0;  // without a header, a row of headings comes first
    workbook::WorkbookWriter::SheetOptions options;
    options.name = outcome_.name;
    options.visibility = outcome_.visibility;
    options.headerRow = headerLine == 0 ? 0 : rowOf_(headerLine);
    options.filterColumns = width_ + kAddedSheetColumns;
    check(out_.beginSheet(std::move(options)));
  }

  void header(const CsvRecord* header, const std::array<std::string, kRosterYearColumns>& years) override {
    start();
    std::uint32_t row = 0;
    if (header != nullptr) {
      row = rowIndex(*header);
      keepFields(*header, 0, std::min<std::size_t>(width_, header->size()), 0, styles_.header);
    } else {
      for (std::uint32_t i = 0; i < width_; ++i) {
        std::string& text = texts_.emplace_back("入力");
        if (width_ > 1) appendInt(text, i + 1);
        cells_.push_back(textCell(i, text, styles_.header));
      }
    }
    std::uint32_t column = width_;
    cells_.push_back(textCell(column++, "生年月日", styles_.header));
    cells_.push_back(textCell(column++, "早生まれ", styles_.header));
    for (const std::string& year : years) {
      cells_.push_back(textCell(column, year, column == width_ + 2 ? styles_.presentYear : styles_.header));
      ++column;
    }
    cells_.push_back(textCell(column++, "備考", styles_.header));
    cells_.push_back(textCell(column, "エラー", styles_.header));
    if (header != nullptr) further(*header, styles_.header);
    write(row);
  }

  void passing(const CsvRecord& record) override {
    start();
    keep(record);
    write(rowIndex(record));
  }

  void child(const CsvRecord& record, const ChildCells& child) override {
    start();
    keepFields(record, 0, std::min<std::size_t>(width_, record.size()), 0, styles_.plain);
    std::uint32_t column = width_;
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
    write(rowIndex(record));
  }

  void failed(const CsvRecord& record, std::string_view error) override {
    start();
    keepFields(record, 0, std::min<std::size_t>(width_, record.size()), 0, styles_.plain);
    cells_.push_back(textCell(width_ + kAddedSheetColumns - 1, texts_.emplace_back(error)));
    further(record, styles_.plain);
    write(rowIndex(record));
  }

  void end() override {
    if (failure_) return;
    check(out_.endSheet());
  }

  std::optional<std::string> failure() const override { return failure_; }

private:
  void start() {
    cells_.clear();
    texts_.clear();
  }

  std::uint32_t rowIndex(const CsvRecord& record) const { return rowOf_(record.line) + offset_; }

  // Fields [first, last), the empty ones left out.
  void keepFields(const CsvRecord& record, std::size_t first, std::size_t last, std::uint32_t shift, StyleId style) {
    for (std::size_t i = first; i < last; ++i) {
      if (!record[i].empty()) cells_.push_back(textCell(static_cast<std::uint32_t>(i) + shift, record[i], style));
    }
  }

  void keep(const CsvRecord& record) {
    keepFields(record, 0, std::min<std::size_t>(width_, record.size()), 0, styles_.plain);
    further(record, styles_.plain);
  }

  // The fields past the header's width, moved past the added columns.
  void further(const CsvRecord& record, StyleId style) {
    keepFields(record, width_, record.size(), kAddedSheetColumns, style);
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
  const ResultStyles styles_{out_};
  const SheetOutcome& outcome_;
  std::function<std::uint32_t(std::size_t)> rowOf_;
  std::uint32_t width_ = 0;
  std::uint32_t offset_ = 0;
  std::vector<OutCell> cells_;
  std::deque<std::string> texts_;  // texts the row's cells point into
  std::optional<std::string> failure_;
};

// Whether a header row already holds the added headings: a result given again.
bool holdsAddedHeadings(const CsvRecord& header) {
  for (std::size_t i = 0; i + kAddedColumns <= header.size(); ++i) {
    if (header[i].starts_with("生年月日") && header[i + 1].starts_with("早生まれ") &&
        header[i + kAddedColumns - 2].starts_with("備考") && header[i + kAddedColumns - 1].starts_with("エラー")) {
      return true;
    }
  }
  return false;
}

// A sheet's rows into the user's own sheet: every cell of theirs stays as
// it is, and the added cells follow the sheet's used range in the rows they
// belong to.
//
// The used range is taken as `measured`, or else as the sheet states it,
// which saves reading it twice. Should a cell or merged area lie past the
// range stated (or none be stated), the writer has outgrown it: it stops,
// and the sheet is to be measured and converted again.
class SheetEditWriter final : public RosterWriter {
public:
  SheetEditWriter(workbook::SpreadsheetEditor& editor, std::size_t sheet, SheetRecords& records,
                  const SheetExtent* measured)
      : editor_(editor), sheet_(sheet), records_(records), measured_(measured) {}

  // The sheet is begun in the editor and not ended.
  bool open() const { return open_; }
  bool outgrown() const { return outgrown_; }
  // Without a header row, the headings would have to go above the user's
  // cells, moving them: the writer stopped.
  bool noHeader() const { return noHeader_; }
  // The sheet holds the added columns already.
  bool alreadyResult() const { return alreadyResult_; }
  const std::optional<WorkbookError>& editorFailure() const { return failure_; }

  void begin(std::size_t width, std::size_t headerLine) override {
    SheetExtent extent;
    if (measured_) {
      extent = *measured_;
    } else if (const std::optional<std::uint32_t> stated = records_.reader().statedColumns();
               stated && *stated <= workbook::kMaxColumns - kAddedSheetColumns) {
      extent.columns = *stated;
    } else {
      outgrown_ = true;
      return;
    }
    added_ = std::max(static_cast<std::uint32_t>(width), extent.columns);
    if (headerLine == 0) {
      noHeader_ = true;
      return;
    }
    headerRow_ = static_cast<std::uint32_t>(headerLine - 1);
  }

  void header(const CsvRecord* header, const std::array<std::string, kRosterYearColumns>& years) override {
    if (stopped() || header == nullptr) return;
    if (holdsAddedHeadings(*header)) {
      alreadyResult_ = true;
      return;
    }
    workbook::SpreadsheetEditor::SheetPlan plan;
    plan.sheet = sheet_;
    plan.firstColumn = added_;
    plan.columns = kAddedSheetColumns;
    plan.headerRow = headerRow_;
    check(editor_.beginSheet(plan));
    if (failure_) return;
    open_ = true;
    start(*header);
    std::uint32_t column = added_;
    const auto heading = [&](std::string_view text, std::uint32_t fill) {
      workbook::AddedCell& cell = cells_.emplace_back();
      cell.column = column++;
      cell.text = text;
      cell.heading = true;
      cell.bold = true;
      cell.fill = fill;
    };
    heading("生年月日", 0);
    heading("早生まれ", 0);
    for (const std::string& year : years) heading(year, column == added_ + 2 ? kOpaque | kPresentYearColour : 0);
    heading("備考", 0);
    heading("エラー", 0);
    write(*header);
  }

  void passing(const CsvRecord& record) override {
    if (stopped()) return;
    start(record);
    write(record);
  }

  void child(const CsvRecord& record, const ChildCells& child) override {
    if (stopped()) return;
    start(record);
    std::uint32_t column = added_;
    workbook::AddedCell& birth = cells_.emplace_back();
    birth.column = column++;
    birth.date = child.birth;
    birth.dateFormat = kBirthDateFormat;
    std::string& shown = texts_.emplace_back();
    appendFormattedDate(shown, child.birth);
    birth.text = shown;  // for a day before 1900, which no date cell holds
    if (child.earlyBorn) text(column, kEarlyBornMark);
    ++column;
    for (const ChildCells::Year& year : *child.years) {
      if (!year.grade.empty()) {
        workbook::AddedCell& cell = text(column, year.grade);
        if (year.entrance) {
          cell.bold = true;
          cell.fill = kOpaque | kEntranceColour;
        }
      }
      ++column;
    }
    if (!child.note.empty()) text(column, child.note);
    write(record);
  }

  void failed(const CsvRecord& record, std::string_view error) override {
    if (stopped()) return;
    start(record);
    text(added_ + kAddedSheetColumns - 1, texts_.emplace_back(error));
    write(record);
  }

  void end() override {
    if (stopped() || !open_) return;
    // The merged areas come after the rows: one past the range taken means
    // the added cells could fall inside it.
    for (const workbook::CellRange& range : records_.merged()) {
      if (range.lastColumn >= added_) {
        outgrown_ = true;
        return;
      }
    }
    check(editor_.endSheet());
    if (!failure_) open_ = false;
  }

  std::optional<std::string> failure() const override {
    if (outgrown_) return std::optional<std::string>("シートの使われている範囲が、シートに書かれた範囲を超えています");
    if (noHeader_) return std::optional<std::string>("見出しの行がありません");
    if (alreadyResult_) return std::optional<std::string>("学年の列がすでにあります");
    if (failure_) return failure_->error.message();
    return std::nullopt;
  }

private:
  bool stopped() const { return outgrown_ || noHeader_ || alreadyResult_ || failure_.has_value(); }

  // A row begun: the sheet's own cells must lie left of the added ones.
  void start(const CsvRecord& record) {
    cells_.clear();
    texts_.clear();
    if (const workbook::Row* row = records_.rowAt(record.line)) {
      if (!row->cells.empty() && row->cells.back().column >= added_) outgrown_ = true;
    }
  }

  workbook::AddedCell& text(std::uint32_t column, std::string_view value) {
    workbook::AddedCell& cell = cells_.emplace_back();
    cell.column = column;
    cell.text = value;
    return cell;
  }

  void write(const CsvRecord& record) {
    if (!stopped() && !cells_.empty()) check(editor_.addRow(static_cast<std::uint32_t>(record.line - 1), cells_));
    records_.written(record.line);
  }

  void check(std::optional<WorkbookError> error) {
    if (error && !failure_) failure_ = std::move(error);
  }

  workbook::SpreadsheetEditor& editor_;
  std::size_t sheet_;
  SheetRecords& records_;
  const SheetExtent* measured_;
  bool open_ = false;
  bool outgrown_ = false;
  bool noHeader_ = false;
  bool alreadyResult_ = false;
  std::uint32_t added_ = 0;  // the column of the first added cell
  std::uint32_t headerRow_ = 0;
  std::vector<workbook::AddedCell> cells_;
  std::deque<std::string> texts_;  // texts the row's cells point into
  std::optional<WorkbookError> failure_;
};

// Reads a sheet through, for what its rows alone do not tell in time when
// the sheet does not state it rightly: where its used range ends (the
// merged areas come after the rows).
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
  return extent;
}

WorkbookError writeFailure(const std::string& message) {
  return workbookError(WorkbookProblem::writeFailed, "結果を書き込めませんでした: " + message);
}

}  // namespace

WorkbookResult<std::vector<SheetOutcome>> convertWorkbook(workbook::Spreadsheet& book, io::OutputStream& out,
                                                          const Deflater* deflater, CivilDate today,
                                                          const RosterOptions& options) {
  WorkbookResult<std::unique_ptr<workbook::SpreadsheetEditor>> opened = book.edit(out, deflater);
  if (!opened) return opened.error();
  workbook::SpreadsheetEditor& editor = *opened.value();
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
        SheetEditWriter rows(editor, i, records, measured ? &*measured : nullptr);
        Result<RosterSummary, RosterFailure> converted = convertRecords(records, rows, today, options);
        if (!converted && converted.error().unreadable) return *converted.error().unreadable;
        // A sheet given up is kept as it was.
        if (rows.open()) editor.abandonSheet();
        if (rows.editorFailure()) return *rows.editorFailure();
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
        if (rows.noHeader()) {
          outcome.failure = RosterFailure{Error("見出しの行がないため、生年月日や学年の列の見出しを書く場所がありません"
                                                "（シートのセルは動かしません）。名簿の上に見出しの行を入れてください"),
                                          std::nullopt, 0, std::nullopt};
          break;
        }
        if (rows.alreadyResult()) {
          outcome.failure = RosterFailure{Error("すでに学年の列があります（このプログラムが書き出した結果のようです）。"
                                                "元の名簿のブックを指定してください"),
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
    }
    if (!outcome.summary) {
      if (std::optional<WorkbookError> e = editor.keepSheet(i)) return *e;
    }
  }
  if (std::optional<WorkbookError> e = editor.finish()) return *e;
  return outcomes;
}

std::unique_ptr<RosterWriter> newRecordSheetWriter(workbook::WorkbookWriter& writer, const SheetOutcome& sheet,
                                                   std::function<std::uint32_t(std::size_t)> rowOf) {
  return std::make_unique<SheetWriter>(writer, sheet, std::move(rowOf));
}
