// Writes a fixed workbook to the path given, for independent readers
// (tests/workbook/check_writer.py): compressed by zlib, or with "stored"
// after the path, stored as the page writes it.
//
//   workbook_writer_driver OUT.xlsx [stored]
#include <cstdio>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "fakes.h"
#include "platform/zlib_deflater.h"
#include "formats/workbook_writer.h"
#include "roster/result_style.h"

namespace {

// The result's roles, as a writer given them first has them.
const ResultStyles kRoles = [] {
  StringOutput out;
  workbook::WorkbookWriter writer(out, nullptr);
  return ResultStyles(writer);
}();

using workbook::CellKind;
using workbook::OutCell;
using workbook::StyleId;

OutCell text(std::uint32_t column, std::string_view value, StyleId style = workbook::kPlainStyle) {
  return OutCell{column, CellKind::text, value, std::nullopt, style};
}

std::optional<Error> writeRoster(workbook::WorkbookWriter& writer) {
  // Registering the roles before anything else gives this writer the same style ids as the
  // throwaway writer behind kRoles. The cells below use kRoles, so moving this after another style
  // request could shift their ids.
  const ResultStyles roles(writer);
  // Row 1, counted from zero, holds the column titles, because row 0 has only the title line. A
  // sheet without such a row passes std::nullopt, as the third one does.
  if (auto e = writer.beginSheet({"名簿", workbook::Visibility::visible, 1, 6})) return e;
  const std::vector<std::vector<OutCell>> rows = {
      {text(0, "令和8年度 ひまわり組")},
      {text(0, "出席番号"), text(1, "氏名"), text(2, "生年月日"), text(3, "2026年度（令和8年度）", kRoles.presentYear),
       text(4, "数"), text(5, "はい"), text(6, "name")},
      {text(0, "001"), text(1, "山田山田山田山田山田"), OutCell{2, CellKind::date, "", CivilDate{2020, 5, 15}, workbook::kPlainStyle},
       text(3, "年長", kRoles.entrance), OutCell{4, CellKind::number, "12.5", std::nullopt, workbook::kPlainStyle},
       OutCell{5, CellKind::boolean, "TRUE", std::nullopt, workbook::kPlainStyle}, text(6, "abcdefghij")},
      {text(0, "010"), text(1, "佐藤"), OutCell{2, CellKind::date, "", CivilDate{2021, 4, 1}, workbook::kPlainStyle},
       text(3, "年中"), OutCell{4, CellKind::number, "3", std::nullopt, workbook::kPlainStyle},
       OutCell{5, CellKind::boolean, "FALSE", std::nullopt, workbook::kPlainStyle},
       OutCell{6, CellKind::error, "#N/A", std::nullopt, workbook::kPlainStyle}},
  };
  for (std::uint32_t i = 0; i < rows.size(); ++i) {
    if (auto e = writer.row(i, rows[i])) return e;
  }
  // Merges come after the sheet's last row and before endSheet, the same order the tests use.
  if (auto e = writer.merged({{0, 0, 0, 2}})) return e;
  if (auto e = writer.endSheet()) return e;

  if (auto e = writer.beginSheet({"2組", workbook::Visibility::hidden, 0, 0})) return e;
  const OutCell hidden[] = {text(0, "隠したシート")};
  if (auto e = writer.row(0, hidden)) return e;
  if (auto e = writer.endSheet()) return e;

  if (auto e = writer.beginSheet({"メモ", workbook::Visibility::visible, std::nullopt, 0})) return e;
  const OutCell memo[] = {text(0, "名簿のないシート")};
  if (auto e = writer.row(0, memo)) return e;
  if (auto e = writer.endSheet()) return e;
  return writer.finish();
}

}  // namespace

// Exit codes: 2 for a missing path, 1 when the workbook cannot be built or saved, 0 on success.
int main(int argc, char** argv) {
  if (argc < 2) {
    std::fputs("usage: workbook_writer_driver OUT.xlsx [stored]\n", stderr);
    return 2;
  }
  // A null deflater makes the writer store its parts uncompressed, so one flag picks between the
  // two forms of the same workbook.
  const bool stored = argc > 2 && std::string_view(argv[2]) == "stored";
  StringOutput out;
  workbook::WorkbookWriter writer(out, stored ? nullptr : &platform::zlibDeflater());
  if (const std::optional<Error> e = writeRoster(writer)) {
    std::fprintf(stderr, "%s\n", e->message().c_str());
    return 1;
  }
  // The whole workbook is in memory by now, so a failure in writeRoster leaves the path untouched.
  std::ofstream file(argv[1], std::ios::binary);
  file.write(out.data.data(), static_cast<std::streamsize>(out.data.size()));
  // Closing flushes the buffer and records a failure in the stream state. The check below
  // therefore covers opening, writing and flushing together; without the explicit close a late
  // write error would go unseen.
  file.close();
  return file ? 0 : 1;
}
