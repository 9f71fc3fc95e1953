// The quick-reference table (年齢早見表) of one school year: for each class
// and grade, the birth dates that belong to it. Pure data, so that the
// console and other front ends lay it out each in their own way.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/error.h"
#include "calendar/civil_date.h"

// One class or grade in the school year of the table.
struct AgeTableRow {
  std::string_view gradeName;  // 0歳児クラス … 高校3年生, as the grade table names it
  CivilDate first;             // the first birth date, 2 April
  CivilDate last;              // the last birth date, 1 April a year later
  CivilDate earlyBornFirst;    // the 早生まれ part runs from here (1 January) to `last`
  std::int64_t age = 0;        // completed years on 1 April of the school year, alike for the whole class
  bool isEntrance = false;     // 年少, 小学1年生, 中学1年生, 高校1年生
};

// Every class and grade, 0歳児クラス to 高校3年生, in the order of the grade table.
inline constexpr std::size_t kAgeTableRows = 18;
using AgeTable = std::array<AgeTableRow, kAgeTableRows>;

// The school years whose every range consists of birth dates the program
// reads (0000年1月1日 to 9999年12月31日): the table of 19 reaches back to
// 0000年4月2日, that of 9999 forward to 9999年4月1日.
inline constexpr std::int64_t kFirstTableYear = 19;
inline constexpr std::int64_t kLastTableYear = 9999;

// The table of `schoolYear`, which must lie from kFirstTableYear to
// kLastTableYear.
AgeTable buildAgeTable(std::int64_t schoolYear);

// A school year written alone, as parseRosterYear reads it (2027, R9, 令和9,
// 令和元, full-width digits, maybe with 年 or 年度), within the range above.
// Errors are whole sentences for the user.
[[nodiscard]] Result<std::int64_t> parseTableYear(std::string_view text);
