// The Japanese era table and the school-year (年度) rules.
//
// School year N runs from 1 April of N to 31 March of N+1. Children born from
// 2 April of N to 1 April of N+1 form one cohort with cohort year N; they are
// in 0歳児クラス in school year N+1 and in 高校3年生 in N+18. Everything here
// is pure: the caller passes "today".
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "calendar/civil_date.h"

// One Japanese era.
struct Gengo {
  std::string_view Name;   // two kanji, UTF-8
  std::string_view Alpha;  // one upper-case Latin letter
  std::int64_t StartYear;  // western year of era year 1
  CivilDate StartDate;     // first day, inclusive
  CivilDate EndDate;       // last day, inclusive
};

// Newest first. 9999-12-31 closes the present era.
inline constexpr std::array<Gengo, 3> gengoList{{
    {"令和", "R", 2019, {2019, 5, 1}, {9999, 12, 31}},
    {"平成", "H", 1989, {1989, 1, 8}, {2019, 4, 30}},
    {"昭和", "S", 1926, {1926, 12, 25}, {1989, 1, 7}},
}};

// One row of the grade table.
struct lineData {
  std::string yearOffsetStr;  // 【本年】, 【N年後】, 【N年前】
  std::string yearStr;        // 2025年度（令和7年度）
  std::string gradeName;      // 年中
  std::string ageStr;         // （4歳）
  bool isHighlight = false;   // an entrance grade
};

// One school year of a child, as facts: what the grade table shows and what
// the page draws from.
struct GradeRow {
  std::int64_t schoolYear = 0;
  std::int64_t yearsFromNow = 0;  // schoolYear − the present school year (never negative here)
  std::int64_t age = 0;           // completed years on 1 April of schoolYear
  std::string_view grade;         // 年中
  bool isPresentYear = false;
  bool isEntrance = false;        // 年少, 小学1年生, 中学1年生, 高校1年生
};

// The era in force on `date`; nullptr before 昭和 and after 9999-12-31.
const Gengo* eraOn(CivilDate date);

// The era form of a date after the era in force on it, the first year of an
// era written 元年: 平成31年4月30日, 令和元年5月1日, 西暦1925年4月2日 before
// 昭和 (as toWareki names those school years). Appended to `out`.
void appendWarekiDate(std::string& out, CivilDate date);
// The same without the day, after the era in force on `date`: 平成31年3月 for
// 31 March 2019, 平成31年4月 for 1 April 2019.
void appendWarekiYearMonth(std::string& out, CivilDate date);

// The era-form name of a school year, after the era in force on its 1 April:
// 平成31年度 for 2019, 平成元年度 for 1989, 西暦1926年度 before 昭和.
std::string toWareki(std::int64_t schoolYear);

// Whether a child is 早生まれ: born from 1 January to 1 April, and so in the
// grade of those born from 2 April of the previous year.
constexpr bool isEarlyBorn(CivilDate birth) { return birth.month < 4 || (birth.month == 4 && birth.day == 1); }

// The cohort year: an early-born child joins the previous year's cohort.
std::int64_t getFiscalYearForPerson(CivilDate birth);

// The school year of `today`; 1 April already belongs to the new one.
std::int64_t getCurrentFiscalYear(CivilDate today);

// Completed years of age at the start of `target` or later that day; the age
// goes up at midnight of the birthday (1 March for 29 February in common years).
std::int64_t getAgeOnDate(CivilDate birth, CivilDate target);

// 【本年】, 【1年後】, 【N年後】, 【1年前】 or 【N年前】.
std::string getYearOffsetString(std::int64_t schoolYear, std::int64_t presentSchoolYear);

// The class or grade at an offset of 1 to 18 school years after the cohort
// year; the empty text for any other offset.
std::string_view getGradeName(std::int64_t offset);

// True exactly for 年少, 小学1年生, 中学1年生 and 高校1年生.
bool isEntranceGrade(std::string_view gradeName);

// The school years from the present one (or the child's 0歳児クラス year, when
// later) up to 高校3年生; empty when the child is already past 高校3年生.
std::vector<GradeRow> gradeRowsFor(CivilDate birth, std::int64_t presentSchoolYear);

// The rows of gradeRowsFor as the grade table writes them.
std::vector<lineData> buildGradeRows(CivilDate birth, std::int64_t presentSchoolYear);

// The wareki date of appendWarekiDate, as a text.
std::string warekiDateText(CivilDate date);

