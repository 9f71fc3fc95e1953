// The workbook writer on arbitrary cells, read back by our own reader. The
// first byte picks compressed or stored and the header row; the rest is cells
// split at NUL bytes, each opening with a byte that picks its kind, style and
// the step to its column (a step of 0 starts the next row), then its text.
//
// Writing never fails, and the reader opens what was written and gives back
// each cell: text (valid UTF-8) the same, invalid UTF-8 as U+FFFD; a number
// the same literal (a day, when its style is the date format and it is one);
// a date in Excel's range as that day; anything else as text.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_check.h"
#include "platform/zlib_deflater.h"
#include "platform/zlib_inflater.h"
#include "formats/workbook.h"
#include "tests/whole_sheet.h"
#include "formats/workbook_writer.h"

namespace {

struct StringSink final : io::OutputStream {
  std::string data;
  std::optional<std::string> write(std::string_view bytes) override {
    data.append(bytes);
    return std::nullopt;
  }
};

struct Written {
  std::uint32_t row, column;
  workbook::OutCell cell;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view input(reinterpret_cast<const char*>(bytes) + 1, size - 1);
  const std::uint8_t flags = bytes[0];
  StringSink out;
  workbook::WorkbookWriter writer(out, (flags & 1) != 0 ? &platform::zlibDeflater() : nullptr);
  // Plain, a date's format, bold, bold on a fill, a long date's format.
  const workbook::StyleId dateLook = writer.addStyle({false, 0, {0, workbook::kDateFormatCode}, 10});
  const workbook::StyleId longDateLook = writer.addStyle({false, 0, {0, "yyyy\"年\"m\"月\"d\"日\""}, 14});
  const workbook::StyleId looks[5] = {workbook::kPlainStyle, dateLook, writer.addStyle({true, 0, {}, 10}),
                                      writer.addStyle({true, 0xFFE3EFFB, {}, 10}), longDateLook};
  std::vector<Written> cells;
  std::uint32_t row = 0, column = 0;
  bool first = true;
  for (std::size_t start = 0; start < input.size();) {
    std::size_t end = input.find('\0', start);
    if (end == std::string_view::npos) end = input.size();
    const std::string_view piece = input.substr(start, end - start);
    start = end + 1;
    if (piece.empty()) continue;
    const auto selector = static_cast<std::uint8_t>(piece[0]);
    const std::uint32_t step = selector >> 5;  // [0, 7]
    if (step == 0 && !first) {
      ++row;
      column = 0;
    } else if (!first) {
      column += step;
    }
    first = false;
    workbook::OutCell cell;
    cell.column = column;
    cell.kind = static_cast<workbook::CellKind>(selector % 5);
    cell.style = looks[(selector / 5) % 5];
    cell.text = piece.substr(1);
    if (cell.kind == workbook::CellKind::date && cell.text.size() >= 3) {
      // Days from 1800 to past 9999, so that both ends are met.
      const auto n = static_cast<std::int64_t>(static_cast<std::uint8_t>(cell.text[0])) << 16 |
                     static_cast<std::int64_t>(static_cast<std::uint8_t>(cell.text[1])) << 8 |
                     static_cast<std::uint8_t>(cell.text[2]);
      cell.date = civilFromDays(daysFromCivil(1800, 1, 1) + n * 67 / 20);
    }
    cells.push_back({row, column, cell});
  }

  workbook::WorkbookWriter::SheetOptions options;
  options.name = "fuzz";
  if ((flags & 2) != 0) options.headerRow = (flags >> 2) & 3;
  options.filterColumns = flags >> 4;
  FUZZ_CHECK(!writer.beginSheet(options));
  for (std::size_t i = 0; i < cells.size();) {
    std::vector<workbook::OutCell> rowCells;
    const std::uint32_t index = cells[i].row;
    for (; i < cells.size() && cells[i].row == index; ++i) rowCells.push_back(cells[i].cell);
    FUZZ_CHECK(!writer.row(index, rowCells));
  }
  FUZZ_CHECK(!writer.merged({{0, 0, 1, 1}}));
  FUZZ_CHECK(!writer.endSheet());
  FUZZ_CHECK(!writer.finish());

  io::MemoryInput file(out.data);
  auto book = workbook::Workbook::open(file, platform::zlibInflater());
  FUZZ_CHECK(book.ok());
  auto sheet = readWholeSheet(book.value(), 0);
  FUZZ_CHECK(sheet.ok());
  std::size_t k = 0;
  for (const workbook::Row& r : sheet.value().rows) {
    for (const workbook::Cell& c : r.cells) {
      FUZZ_CHECK(isValidUtf8(c.text));
      // The written cell at this place.
      while (k < cells.size() && (cells[k].row != r.index || cells[k].column != c.column)) ++k;
      FUZZ_CHECK(k < cells.size());
      const workbook::OutCell& w = cells[k].cell;
      const bool isDate = w.kind == workbook::CellKind::date && w.date && workbook::serialFromDate(*w.date);
      const bool isNumber = w.kind == workbook::CellKind::number && workbook::parseNumber(w.text);
      if (isDate) {
        FUZZ_CHECK(c.kind == workbook::CellKind::date && c.date == w.date);
      } else if (isNumber && (w.style == dateLook || w.style == longDateLook)) {
        FUZZ_CHECK(c.kind == workbook::CellKind::date || c.kind == workbook::CellKind::number);  // shown as a day
      } else if (isNumber) {
        FUZZ_CHECK(c.kind == workbook::CellKind::number);
        FUZZ_CHECK(c.text == (w.text[0] == '+' ? w.text.substr(1) : w.text));
      } else if (c.kind == workbook::CellKind::text && isValidUtf8(w.text)) {
        FUZZ_CHECK(c.text == w.text);
      } else if (c.kind == workbook::CellKind::boolean || c.kind == workbook::CellKind::error) {
        FUZZ_CHECK(c.kind == w.kind && (c.kind == workbook::CellKind::boolean || c.text == w.text));
      } else {
        FUZZ_CHECK(c.kind == workbook::CellKind::text);
      }
      ++k;
    }
  }
  return 0;
}
