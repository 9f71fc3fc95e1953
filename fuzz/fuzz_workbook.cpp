// The workbook reader on arbitrary bytes. An input whose first byte is even
// is the file itself (a zip starts with 'P'); an odd first byte is followed
// by a sheet's XML, and optionally "\n--\n" and the shared strings' XML, and
// "\n--\n" and the styles' XML, put into a stored zip with a fixed workbook
// part, so that the fuzzer reaches the XML without forging CRC-32s.
//
// Opening and reading every sheet give the cells or one problem with a
// message. A workbook that opens is then converted as a roster: the result
// is a workbook that opens again, with as many sheets. Rows come in ascending order, each column once and ascending,
// within Excel's grid; every text is valid UTF-8; a date cell's day is a real
// day written as its text says, and only Excel's 29 February 1900 has none.
#include <cstddef>
#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_check.h"
#include "platform/zlib_inflater.h"
#include "formats/workbook.h"
#include "tests/whole_sheet.h"
#include "roster/workbook_roster.h"
#include "formats/workbook_writer.h"
#include "formats/zip_reader.h"

namespace {

// Every read of one input together inflates at most this: the full budget
// would let one input of a few KiB run for minutes, and the limit itself is
// tested apart. The result is our own, and is read back under the full one.
constexpr std::uint64_t kInflateBudget = std::uint64_t{256} << 20;

void put16(std::string& out, std::uint32_t v) {
  out.push_back(static_cast<char>(v & 0xFF));
  out.push_back(static_cast<char>((v >> 8) & 0xFF));
}
void put32(std::string& out, std::uint32_t v) {
  put16(out, v & 0xFFFF);
  put16(out, v >> 16);
}

// A zip of `parts`, stored.
std::string storedZip(const std::vector<std::pair<std::string_view, std::string_view>>& parts) {
  std::string out, central;
  for (const auto& [name, data] : parts) {
    const std::uint32_t offset = static_cast<std::uint32_t>(out.size());
    const std::uint32_t crc = zip::crc32(0, data);
    const auto size = static_cast<std::uint32_t>(data.size());
    put32(out, 0x04034b50);
    for (std::uint32_t v : {20u, 0u, 0u, 0u, 0u}) put16(out, v);
    put32(out, crc);
    put32(out, size);
    put32(out, size);
    put16(out, static_cast<std::uint32_t>(name.size()));
    put16(out, 0);
    out.append(name).append(data);
    put32(central, 0x02014b50);
    for (std::uint32_t v : {20u, 20u, 0u, 0u, 0u, 0u}) put16(central, v);
    put32(central, crc);
    put32(central, size);
    put32(central, size);
    put16(central, static_cast<std::uint32_t>(name.size()));
    for (std::uint32_t v : {0u, 0u, 0u, 0u}) put16(central, v);
    put32(central, 0);
    put32(central, offset);
    central.append(name);
  }
  const auto centralAt = static_cast<std::uint32_t>(out.size());
  out.append(central);
  put32(out, 0x06054b50);
  put16(out, 0);
  put16(out, 0);
  put16(out, static_cast<std::uint32_t>(parts.size()));
  put16(out, static_cast<std::uint32_t>(parts.size()));
  put32(out, static_cast<std::uint32_t>(central.size()));
  put32(out, centralAt);
  put16(out, 0);
  return out;
}

constexpr std::string_view kWorkbook =
    "<workbook xmlns:r=\"r\"><workbookPr date1904=\"0\"/><sheets>"
    "<sheet name=\"a\" r:id=\"rId1\"/><sheet name=\"b\" state=\"hidden\" r:id=\"rId1\"/></sheets></workbook>";
constexpr std::string_view kRelationships =
    "<Relationships><Relationship Id=\"rId1\" Type=\"x/worksheet\" Target=\"sheet1.xml\"/>"
    "<Relationship Id=\"rId2\" Type=\"x/sharedStrings\" Target=\"sharedStrings.xml\"/>"
    "<Relationship Id=\"rId3\" Type=\"x/styles\" Target=\"styles.xml\"/></Relationships>";

struct Checker final : SheetSink {
  std::int64_t lastRow = -1;
  void row(const workbook::Row& row) override {
    FUZZ_CHECK(static_cast<std::int64_t>(row.index) > lastRow);
    FUZZ_CHECK(row.index < workbook::kMaxRows);
    FUZZ_CHECK(!row.cells.empty() || row.hidden);  // a hidden row comes even without values
    lastRow = row.index;
    std::int64_t lastColumn = -1;
    for (const workbook::Cell& cell : row.cells) {
      FUZZ_CHECK(static_cast<std::int64_t>(cell.column) > lastColumn);
      FUZZ_CHECK(cell.column < workbook::kMaxColumns);
      lastColumn = cell.column;
      FUZZ_CHECK(isValidUtf8(cell.text));
      if (cell.kind == workbook::CellKind::date && cell.date) {
        const CivilDate& d = *cell.date;
        FUZZ_CHECK(d.year >= 1900 && d.year <= 9999 && d.month >= 1 && d.month <= 12);
        FUZZ_CHECK(d.day >= 1 && d.day <= daysInMonth(d.year, d.month));
        FUZZ_CHECK(cell.text.size() == 10);
      } else if (cell.kind == workbook::CellKind::date) {
        FUZZ_CHECK(cell.text == "1900-02-29");
      } else {
        FUZZ_CHECK(!cell.date);
      }
    }
  }
  void merged(std::vector<workbook::CellRange> ranges) override {
    for (const workbook::CellRange& r : ranges) {
      FUZZ_CHECK(r.firstRow <= r.lastRow && r.lastRow < workbook::kMaxRows);
      FUZZ_CHECK(r.firstColumn <= r.lastColumn && r.lastColumn < workbook::kMaxColumns);
    }
  }
};

struct StringSink final : io::OutputStream {
  std::string data;
  std::optional<std::string> write(std::string_view bytes) override {
    data.append(bytes);
    return std::nullopt;
  }
};

// The roster conversion of `book`, the workbook edited: when a sheet was
// converted (else nothing is published), a workbook that our reader opens
// again with the same sheets.
void checkConversion(workbook::Spreadsheet& book) {
  StringSink sink;
  const auto outcomes = convertWorkbook(book, sink, nullptr, {2026, 12, 16}, RosterOptions{});
  if (!outcomes) {
    FUZZ_CHECK(isValidUtf8(outcomes.error().error.message()));
    return;
  }
  FUZZ_CHECK(outcomes.value().size() == book.sheets().size());
  if (std::none_of(outcomes.value().begin(), outcomes.value().end(),
                   [](const SheetOutcome& sheet) { return sheet.summary.has_value(); })) {
    return;
  }
  io::MemoryInput again(sink.data);
  auto result = workbook::Workbook::open(again, platform::zlibInflater());
  FUZZ_CHECK(result.ok());
  if (!result) return;
  FUZZ_CHECK(result.value().sheets().size() == book.sheets().size());
  for (std::size_t i = 0; i < result.value().sheets().size(); ++i) {
    Checker checker;
    FUZZ_CHECK(!readWholeSheet(result.value(), i, checker));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  std::string file;
  if (!bytes.empty() && (data[0] & 1) != 0) {
    bytes.remove_prefix(1);
    std::string_view pieces[3];
    for (std::string_view& piece : pieces) {
      const std::size_t cut = bytes.find("\n--\n");
      piece = bytes.substr(0, cut);
      bytes = cut == std::string_view::npos ? std::string_view() : bytes.substr(cut + 4);
    }
    std::vector<std::pair<std::string_view, std::string_view>> parts = {
        {"xl/workbook.xml", kWorkbook}, {"xl/_rels/workbook.xml.rels", kRelationships}, {"xl/sheet1.xml", pieces[0]}};
    if (!pieces[1].empty()) parts.emplace_back("xl/sharedStrings.xml", pieces[1]);
    if (!pieces[2].empty()) parts.emplace_back("xl/styles.xml", pieces[2]);
    file = storedZip(parts);
    bytes = file;
  }
  io::MemoryInput input(bytes);
  auto book = workbook::Workbook::open(input, platform::zlibInflater(), kInflateBudget);
  if (!book) {
    FUZZ_CHECK(isValidUtf8(book.error().error.message()));
    return 0;
  }
  for (std::size_t i = 0; i < book.value().sheets().size() && i < 8; ++i) {
    FUZZ_CHECK(isValidUtf8(book.value().sheets()[i].name));
    Checker checker;
    if (auto failure = readWholeSheet(book.value(), i, checker)) FUZZ_CHECK(isValidUtf8(failure->error.message()));
  }
  if (book.value().sheets().size() <= 8) checkConversion(book.value());
  return 0;
}
