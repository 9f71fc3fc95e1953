// A sheet read whole through a spreadsheet's SheetRows, for the tests and
// fuzz targets that look at every row of it at once.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "formats/workbook.h"

struct WholeSheet {
  std::vector<workbook::Row> rows;
  std::vector<workbook::CellRange> merged;
};

// What a reader of a whole sheet is given: each row, then the merged areas.
class SheetSink {
public:
  virtual ~SheetSink() = default;
  // Each row that the reader delivers, rows ascending; valid during the call.
  virtual void row(const workbook::Row& row) = 0;
  // The merged areas, after the last row.
  virtual void merged(std::vector<workbook::CellRange> ranges) = 0;
};

// Reads sheet `index` of `book` into `sink`; on failure the rows delivered
// so far stand.
inline std::optional<WorkbookError> readWholeSheet(workbook::Spreadsheet& book, std::size_t index, SheetSink& sink) {
  WorkbookResult<std::unique_ptr<workbook::SheetRows>> opened = book.openSheet(index);
  if (!opened) return opened.error();
  workbook::SheetRows& reader = *opened.value();
  workbook::Row row;
  for (;;) {
    WorkbookResult<bool> next = reader.next(row);
    if (!next) return next.error();
    if (!next.value()) break;
    sink.row(row);
  }
  sink.merged(reader.merged());
  return std::nullopt;
}

inline WorkbookResult<WholeSheet> readWholeSheet(workbook::Spreadsheet& book, std::size_t index) {
  struct Collect final : SheetSink {
    WholeSheet sheet;
    void row(const workbook::Row& row) override { sheet.rows.push_back(row); }
    void merged(std::vector<workbook::CellRange> ranges) override { sheet.merged = std::move(ranges); }
  } collect;
  if (auto failure = readWholeSheet(book, index, collect)) return *failure;
  return std::move(collect.sheet);
}
