// The grade report of one child: what the dialogue prints after a birth date
// and the page shows as its answer. Both take the facts and the texts from
// here; each lays them out in its own way (console lines, an HTML table).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "calendar/civil_date.h"
#include "calendar/school_year.h"
#include "permina_version.h"

namespace report {

// The title carries the project's version (major.minor), set in one place.
inline constexpr std::string_view kTitle = "『 ペルミナ Ver." PERMINA_VERSION_SHORT " 』";
inline constexpr std::string_view kCohortRule = "※学年は「前年4月2日～翌年4月1日生まれ」の児童が同学年となります。";
inline constexpr std::string_view kRunDateLabel = "【プログラム実行日】";
inline constexpr std::string_view kBaseDateLabel = "【本年度の学年基準日】";
inline constexpr std::string_view kEnteredDateLabel = "入力された生年月日: ";
// Before a text that is no date, where the page shows what was entered.
inline constexpr std::string_view kEnteredTextLabel = "入力: ";
inline constexpr std::string_view kEarlyBornNote = "**** 早生まれの子です ****";
inline constexpr std::string_view kFutureNote = "（未来の生年月日のため、将来の年度から表示します）";
// The grade table's column headings; the first names the offsets 【本年】, 【1年後】.
inline constexpr std::array<std::string_view, 4> kGradeTableHeadings = {"本年からの年数", "年度", "クラス・学年",
                                                                         "年齢"};
inline constexpr std::string_view kPastTableNote =
    "入力された生年月日は、現在表示対象となる学年（0歳児～高校3年生）ではありません。";

// The present school year's base date, its 1 April: 2026年4月1日.
std::string baseDateText(std::int64_t presentSchoolYear);

// "現在の年齢: 36歳".
std::string ageLine(std::int64_t age);

// The date in the era in force on it, 令和2年5月15日 (平成元年1月8日 for an era's
// first year); empty before 昭和. The page shows it beside the entered date.
std::string warekiDate(CivilDate date);

// What the report says about one child on the day `today`.
struct ChildReport {
  CivilDate birth;
  bool earlyBorn = false;
  bool future = false;  // born after today (today itself is no future)
  // The table's rows as facts (gradeRowsFor) and as texts (buildGradeRows),
  // one for one; empty when the child is past 高校3年生.
  std::vector<GradeRow> grades;
  std::vector<lineData> rows;
  // Shown when there are no rows and the birth is not in the future.
  std::optional<std::int64_t> age;
};

// The report of `birth` on `today`, its rows from `today`'s school year on.
ChildReport childReport(CivilDate birth, CivilDate today);

// The pieces of childReport, for the dialogue, which keeps its tables laid
// out from one child to the next.
bool isFutureBirth(CivilDate birth, CivilDate today);
// The age the report shows: only for a child past 高校3年生 (no rows) who is
// already born.
std::optional<std::int64_t> shownAge(CivilDate birth, CivilDate today, bool hasRows);

}  // namespace report
