#include "calendar/school_year.h"

#include <charconv>
#include <cstddef>
#include <iterator>
#include <utility>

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

void appendInt(std::string& out, std::int64_t value) {
  char buf[20];  // -9223372036854775808 without its terminator
  const auto r = std::to_chars(buf, buf + sizeof buf, value);
  out.append(buf, static_cast<std::size_t>(r.ptr - buf));
}

void appendUint(std::string& out, std::uint64_t value) {
  char buf[20];  // 18446744073709551615
  const auto r = std::to_chars(buf, buf + sizeof buf, value);
  out.append(buf, static_cast<std::size_t>(r.ptr - buf));
}

// The school year's name after the era in force on its 1 April.
void appendWareki(std::string& out, std::int64_t schoolYear) {
  const CivilDate april1{schoolYear, 4, 1};
  for (const Gengo& era : gengoList) {
    if (era.StartDate <= april1 && april1 <= era.EndDate) {
      const std::int64_t first = era.StartDate.year;
      out.append(era.Name);
      if (schoolYear == first) {
        out.append("元年度");
      } else {
        appendInt(out, schoolYear - first + 1);  // within the era, so no overflow
        out.append("年度");
      }
      return;
    }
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
  appendUint(out, distance);
  out.append(later ? "年後】" : "年前】");
}

}  // namespace

std::string toWareki(std::int64_t schoolYear) {
  std::string out;
  appendWareki(out, schoolYear);
  return out;
}

std::int64_t getFiscalYearForPerson(CivilDate birth) {
  // A child born on 1 April joins the previous year's cohort, with those born
  // from 1 January to 31 March.
  const bool early = birth.month < 4 || (birth.month == 4 && birth.day == 1);
  return early ? birth.year - 1 : birth.year;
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

std::vector<lineData> buildGradeRows(CivilDate birth, std::int64_t presentSchoolYear) {
  std::vector<lineData> rows;
  rows.resize(buildGradeRows(birth, presentSchoolYear, rows));
  return rows;
}

std::size_t buildGradeRows(CivilDate birth, std::int64_t presentSchoolYear, std::vector<lineData>& rows) {
  const std::int64_t cohort = getFiscalYearForPerson(birth);
  // Rows start at the present school year, or at the 0歳児クラス year (offset
  // 1) when the child was born after 1 April of the present school year. The
  // distance is unsigned so that far-apart years cannot overflow.
  std::uint64_t firstOffset = 1;
  if (presentSchoolYear > cohort) {
    firstOffset = static_cast<std::uint64_t>(presentSchoolYear) - static_cast<std::uint64_t>(cohort);
  }
  if (firstOffset > kLastOffset) return 0;  // already past 高校3年生
  const std::size_t count = kLastOffset - static_cast<std::size_t>(firstOffset) + 1;
  if (rows.size() < count) rows.resize(count);
  for (std::size_t i = 0; i < count; ++i) {
    const auto offset = static_cast<std::int64_t>(firstOffset + i);
    const std::int64_t year = cohort + offset;
    const std::string_view grade = getGradeName(offset);
    lineData& row = rows[i];
    row.yearOffsetStr.clear();
    appendYearOffset(row.yearOffsetStr, year, presentSchoolYear);
    row.yearStr.clear();
    row.yearStr.reserve(48);  // at most one allocation, the longest era name included
    appendInt(row.yearStr, year);
    row.yearStr.append("年度（");
    appendWareki(row.yearStr, year);
    row.yearStr.append("）");
    row.gradeName.assign(grade);
    row.ageStr.assign("（");
    appendInt(row.ageStr, getAgeOnDate(birth, CivilDate{year, 4, 1}));
    row.ageStr.append("歳）");
    row.isHighlight = isEntranceGrade(grade);
  }
  return count;
}
