#include "calendar/school_year.h"

#include <cstddef>
#include <iterator>

#include "base/decimal.h"

namespace {

constexpr std::string_view kGradeNames[] = {
    "",  // offset 0: not yet born into a class
    "0歳児クラス", "1歳児クラス", "満3歳（2歳児クラス）",
    "年少", "年中", "年長",
    "小学1年生", "小学2年生", "小学3年生", "小学4年生", "小学5年生", "小学6年生",
    "中学1年生", "中学2年生", "中学3年生",
    "高校1年生", "高校2年生", "高校3年生",
};
constexpr std::size_t kLastOffset = std::size(kGradeNames) - 1;  // 18, 高校3年生

constexpr std::string_view kEntranceGrades[] = {"年少", "小学1年生", "中学1年生", "高校1年生"};

// An era's year `year`, 元 for its first, then `suffix`.
void appendEraYear(std::string& out, const Gengo& era, std::int64_t year, std::string_view suffix) {
  out.append(era.Name);
  if (year == era.StartYear) {
    out.append("元");
  } else {
    appendInt(out, year - era.StartYear + 1);  // within the era, so no overflow
  }
  out.append(suffix);
}

// The school year's name after the era in force on its 1 April.
void appendWareki(std::string& out, std::int64_t schoolYear) {
  if (const Gengo* era = eraOn(CivilDate{schoolYear, 4, 1})) {
    appendEraYear(out, *era, schoolYear, "年度");
    return;
  }
  out.append("西暦");
  appendInt(out, schoolYear);
  out.append("年度");
}

void appendYearOffset(std::string& out, std::int64_t schoolYear, std::int64_t presentSchoolYear) {
  if (schoolYear == presentSchoolYear) {
    out.append("【本年】");
    return;
  }
  const bool later = schoolYear > presentSchoolYear;
  // The distance in unsigned arithmetic: exact for any two 64-bit years.
  const std::uint64_t distance =
      later ? static_cast<std::uint64_t>(schoolYear) - static_cast<std::uint64_t>(presentSchoolYear)
            : static_cast<std::uint64_t>(presentSchoolYear) - static_cast<std::uint64_t>(schoolYear);
  out.append("【");
  appendInt(out, distance);
  out.append(later ? "年後】" : "年前】");
}

}  // namespace

const Gengo* eraOn(CivilDate date) {
  for (const Gengo& era : gengoList) {
    if (era.StartDate <= date && date <= era.EndDate) return &era;
  }
  return nullptr;
}

void appendWarekiYearMonth(std::string& out, CivilDate date) {
  if (const Gengo* era = eraOn(date)) {
    appendEraYear(out, *era, date.year, "年");
  } else {
    out.append("西暦");
    appendInt(out, date.year);
    out.append("年");
  }
  appendInt(out, date.month);
  out.append("月");
}

void appendWarekiDate(std::string& out, CivilDate date) {
  appendWarekiYearMonth(out, date);
  appendInt(out, date.day);
  out.append("日");
}

std::string toWareki(std::int64_t schoolYear) {
  std::string out;
  appendWareki(out, schoolYear);
  return out;
}

std::int64_t getFiscalYearForPerson(CivilDate birth) {
  return isEarlyBorn(birth) ? birth.year - 1 : birth.year;
}

std::int64_t getCurrentFiscalYear(CivilDate today) {
  // Unlike a birth, 1 April itself already belongs to the new school year.
  return today.month < 4 ? today.year - 1 : today.year;
}

std::int64_t getAgeOnDate(CivilDate birth, CivilDate target) {
  const std::int64_t years = target.year - birth.year;
  // The birthday in the target's year; 29 February runs into 1 March in a
  // common year, so the age goes up on 1 March there. Only that case needs
  // the day arithmetic; the others skip its divisions.
  const CivilDate birthday = birth.day <= daysInMonth(target.year, birth.month)
                                 ? CivilDate{target.year, birth.month, birth.day}
                                 : makeDate(target.year, birth.month, birth.day);
  return target < birthday ? years - 1 : years;
}

std::string getYearOffsetString(std::int64_t schoolYear, std::int64_t presentSchoolYear) {
  std::string out;
  appendYearOffset(out, schoolYear, presentSchoolYear);
  return out;
}

std::string_view getGradeName(std::int64_t offset) {
  if (offset < 0 || static_cast<std::uint64_t>(offset) > kLastOffset) return {};
  return kGradeNames[static_cast<std::size_t>(offset)];
}

bool isEntranceGrade(std::string_view gradeName) {
  for (const std::string_view name : kEntranceGrades) {
    if (gradeName == name) return true;
  }
  return false;
}

std::vector<GradeRow> gradeRowsFor(CivilDate birth, std::int64_t presentSchoolYear) {
  const std::int64_t cohort = getFiscalYearForPerson(birth);
  // Rows start at the present school year, or at the 0歳児クラス year (offset
  // 1) when the child was born after 1 April of the present school year. The
  // distance is unsigned so that far-apart years cannot overflow.
  std::uint64_t firstOffset = 1;
  if (presentSchoolYear > cohort) {
    firstOffset = static_cast<std::uint64_t>(presentSchoolYear) - static_cast<std::uint64_t>(cohort);
  }
  std::vector<GradeRow> rows;
  if (firstOffset > kLastOffset) return rows;  // already past 高校3年生
  rows.reserve(kLastOffset - static_cast<std::size_t>(firstOffset) + 1);
  for (std::uint64_t i = firstOffset; i <= kLastOffset; ++i) {
    const auto offset = static_cast<std::int64_t>(i);
    GradeRow& row = rows.emplace_back();
    row.schoolYear = cohort + offset;
    // Both lie within 18 years of each other here.
    row.yearsFromNow = static_cast<std::int64_t>(
        static_cast<std::uint64_t>(row.schoolYear) - static_cast<std::uint64_t>(presentSchoolYear));
    row.age = getAgeOnDate(birth, CivilDate{row.schoolYear, 4, 1});
    row.grade = getGradeName(offset);
    row.isPresentYear = row.schoolYear == presentSchoolYear;
    row.isEntrance = isEntranceGrade(row.grade);
  }
  return rows;
}

std::vector<lineData> buildGradeRows(CivilDate birth, std::int64_t presentSchoolYear) {
  const std::vector<GradeRow> facts = gradeRowsFor(birth, presentSchoolYear);
  std::vector<lineData> rows;
  rows.reserve(facts.size());
  for (const GradeRow& fact : facts) {
    lineData& row = rows.emplace_back();
    appendYearOffset(row.yearOffsetStr, fact.schoolYear, presentSchoolYear);
    appendInt(row.yearStr, fact.schoolYear);
    row.yearStr.append("年度（");
    appendWareki(row.yearStr, fact.schoolYear);
    row.yearStr.append("）");
    row.gradeName = fact.grade;
    row.ageStr = "（";
    appendInt(row.ageStr, fact.age);
    row.ageStr.append("歳）");
    row.isHighlight = fact.isEntrance;
  }
  return rows;
}

std::string warekiDateText(CivilDate date) {
  std::string text;
  appendWarekiDate(text, date);
  return text;
}
