// The texts of the quick-reference table (年齢早見表): its title, note, column
// names and the cells of each row. The console program (`permina --table`,
// text and CSV) and the page take them from here; each lays them out in its
// own way.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "calendar/age_table.h"

namespace report {

inline constexpr std::size_t kAgeTableColumns = 5;
inline constexpr std::array<std::string_view, kAgeTableColumns> kAgeTableHeadings = {
    "クラス・学年", "年齢", "生年月日（西暦）", "生年月日（和暦）", "早生まれ"};
// The column that marks an entrance grade in text, where the console shows
// the row in color: its heading and its mark.
inline constexpr std::string_view kEntranceHeading = "入学";
inline constexpr std::string_view kEntranceMark = "\u25CB";  // U+25CB WHITE CIRCLE, as the roster marks 早生まれ

using AgeTableCells = std::array<std::string, kAgeTableColumns>;

// The cells of one row under kAgeTableHeadings: 年少, 3歳,
// 2023年4月2日～2024年4月1日, 令和5年4月2日～令和6年4月1日, 2024年1月1日～4月1日.
AgeTableCells ageTableCells(const AgeTableRow& row);

// One row of the table as every front door shows it: the cells under
// kAgeTableHeadings, then the entrance column's mark (kEntranceMark or empty).
struct AgeTableLine {
  AgeTableCells cells;
  // Of each cell, the bytes before the one place where a narrow view may wrap
  // it (after the ～ of a range); 0 where it stays whole.
  std::array<std::size_t, kAgeTableColumns> wrapAfter{};
  std::string_view mark;
  bool isEntrance = false;
};

// The rows of the table of `schoolYear`, youngest first.
std::vector<AgeTableLine> ageTableLines(std::int64_t schoolYear);

// "年齢早見表　2027年度（令和9年度）".
std::string ageTableTitle(std::int64_t schoolYear);

// "※年齢は2027年4月1日の満年齢です。学年は「…」の児童が同学年となります。"
std::string ageTableNote(std::int64_t schoolYear);

}  // namespace report
