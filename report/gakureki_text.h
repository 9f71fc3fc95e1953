// The texts of the 学歴 (`permina --gakureki` and the page): the names of the
// schools, the cells of each event, the notes, and the lines as a Japanese
// résumé (履歴書) writes them. The console program and the page take them
// from here; each lays them out in its own way.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "calendar/civil_date.h"
#include "calendar/gakureki.h"

namespace report {

inline constexpr std::size_t kGakurekiColumns = 5;
inline constexpr std::array<std::string_view, kGakurekiColumns> kGakurekiHeadings = {
    "学校", "入学/卒業", "年月（西暦）", "年月（和暦）", "年齢"};
// The column after them that marks an event still ahead: its heading and mark.
inline constexpr std::string_view kPlannedHeading = "予定";
inline constexpr std::string_view kPlannedMark = "\u25CB";  // U+25CB WHITE CIRCLE, as the table marks 入学

using GakurekiCells = std::array<std::string, kGakurekiColumns>;

// 小学校, 高等学校, 高等専門学校, 大学院修士課程, …
std::string_view schoolName(School school);

// 入園 and 卒園 for 幼稚園, 入学 and 修了 for 大学院, else 入学 and 卒業.
std::string_view eventWord(School school, bool entrance);

// The cells under kGakurekiHeadings: 小学校, 入学, 2008年4月, 平成20年4月, 6歳.
GakurekiCells gakurekiCells(const GakurekiEvent& event);

// "学歴　2001年4月2日生まれ（平成13年4月2日）".
std::string gakurekiTitle(CivilDate birth);

// What the ages and the 予定 column mean, as of `today`.
std::string gakurekiNote(CivilDate today);

// The years lost, school by school, and their sum:
// "※浪人・留年・休学: 大学 浪人1年、大学 留年1年（合計2年）"; empty when none.
std::string lostYearsNote(const GakurekiPlan& plan);

// One line of a résumé's 学歴, the school's name left to the user as ○○:
// "平成27年3月　○○小学校　卒業" (U+3000 IDEOGRAPHIC SPACE between the parts), or
// with `wareki` false "2015年3月　○○小学校　卒業"; an event still ahead ends in
// 予定 (卒業予定).
std::string rirekiLine(const GakurekiEvent& event, bool wareki);

// A school as the user names it for 浪人, 留年 and 休学: its name, its short
// name or its romaji (小学校, 高校, 高等学校, koko, 高専, 大学, daigaku, 短大,
// 専門, 修士, 大学院修士課程, hakushi, …); none for anything else.
std::optional<School> parseSchool(std::string_view text);

// The names parseSchool reads, for an error: "小学校、中学校、高校、…".
inline constexpr std::string_view kSchoolChoices = "小学校、中学校、高校、高専、大学、短大、専門、修士、博士";

}  // namespace report
