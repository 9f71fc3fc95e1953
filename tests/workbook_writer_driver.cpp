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
#include "roster/workbook_writer.h"

namespace {

using workbook::CellKind;
using workbook::OutCell;
using workbook::Style;

OutCell text(std::uint32_t column, std::string_view value, Style style = Style::normal) {
  return OutCell{column, CellKind::text, value, std::nullopt, style};
}

std::optional<Error> writeRoster(workbook::WorkbookWriter& writer) {
  if (auto e = writer.beginSheet({"名簿", workbook::Visibility::visible, 1, 6})) return e;
  const std::vector<std::vector<OutCell>> rows = {
      {text(0, "令和8年度 ひまわり組")},
      {text(0, "出席番号"), text(1, "氏名"), text(2, "生年月日"), text(3, "2026年度（令和8年度）", Style::headerPresent),
       text(4, "数"), text(5, "はい"), text(6, "name")},
      {text(0, "001"), text(1, "山田山田山田山田山田"), OutCell{2, CellKind::date, "", CivilDate{2020, 5, 15}, Style::date},
       text(3, "年長", Style::entrance), OutCell{4, CellKind::number, "12.5", std::nullopt, Style::normal},
       OutCell{5, CellKind::boolean, "TRUE", std::nullopt, Style::normal}, text(6, "abcdefghij")},
      {text(0, "010"), text(1, "佐藤"), OutCell{2, CellKind::date, "", CivilDate{2021, 4, 1}, Style::date},
       text(3, "年中"), OutCell{4, CellKind::number, "3", std::nullopt, Style::normal},
       OutCell{5, CellKind::boolean, "FALSE", std::nullopt, Style::normal},
       OutCell{6, CellKind::error, "#N/A", std::nullopt, Style::normal}},
  };
  for (std::uint32_t i = 0; i < rows.size(); ++i) {
    if (auto e = writer.row(i, rows[i])) return e;
  }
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

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fputs("usage: workbook_writer_driver OUT.xlsx [stored]\n", stderr);
    return 2;
  }
  const bool stored = argc > 2 && std::string_view(argv[2]) == "stored";
  StringOutput out;
  workbook::WorkbookWriter writer(out, stored ? nullptr : &platform::zlibDeflater());
  if (const std::optional<Error> e = writeRoster(writer)) {
    std::fprintf(stderr, "%s\n", e->message().c_str());
    return 1;
  }
  std::ofstream file(argv[1], std::ios::binary);
  file.write(out.data.data(), static_cast<std::streamsize>(out.data.size()));
  file.close();
  return file ? 0 : 1;
}
