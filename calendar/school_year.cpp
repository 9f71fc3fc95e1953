#include "calendar/school_year.h"

#include <charconv>
#include <cstddef>
#include <cstring>
#include <iterator>
#include <system_error>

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

// A text put together on the stack and then copied into its string once: a
// cell is five or six short pieces, and appending each one to a std::string
// costs more than the piece itself. 80 bytes hold the longest cell, a school
// year of 20 characters (-9223372036854775808) twice over in the 西暦 form:
// 20 + 9 + 6 + 20 + 6 + 3 bytes.
class CellText {
public:
  void append(std::string_view piece) {
    if (piece.size() > sizeof text_ - length_) return;  // never so long: see above
    std::memcpy(text_ + length_, piece.data(), piece.size());
    length_ += piece.size();
  }
  template <class Integer>
  void appendInt(Integer value) {
    const auto r = std::to_chars(text_ + length_, text_ + sizeof text_, value);
    if (r.ec == std::errc()) length_ = static_cast<std::size_t>(r.ptr - text_);
  }
  void clear() { length_ = 0; }
  std::string_view view() const { return {text_, length_}; }

private:
  char text_[80];
  std::size_t length_ = 0;
};

// The school year's name after the era in force on its 1 April.
void appendWareki(CellText& out, std::int64_t schoolYear) {
  const CivilDate april1{schoolYear, 4, 1};
  for (const Gengo& era : gengoList) {
    if (era.StartDate <= april1 && april1 <= era.EndDate) {
      const std::int64_t first = era.StartDate.year;
      out.append(era.Name);
      if (schoolYear == first) {
        out.append("元年度");
      } else {
        out.appendInt(schoolYear - first + 1);  // within the era, so no overflow
        out.append("年度");
      }
      return;
    }
  }
  out.append("西暦");
  out.appendInt(schoolYear);
  out.append("年度");
}

void appendYearOffset(CellText& out, std::int64_t schoolYear, std::int64_t presentSchoolYear) {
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
  out.appendInt(distance);
  out.append(later ? "年後】" : "年前】");
}

}  // namespace

std::string toWareki(std::int64_t schoolYear) {
  CellText out;
  appendWareki(out, schoolYear);
  return std::string(out.view());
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
  CellText out;
  appendYearOffset(out, schoolYear, presentSchoolYear);
  return std::string(out.view());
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
    CellText cell;
    appendYearOffset(cell, year, presentSchoolYear);
    row.yearOffsetStr.assign(cell.view());
    cell.clear();
    cell.appendInt(year);
    cell.append("年度（");
    appendWareki(cell, year);
    cell.append("）");
    row.yearStr.assign(cell.view());
    row.gradeName.assign(grade);
    cell.clear();
    cell.append("（");
    cell.appendInt(getAgeOnDate(birth, CivilDate{year, 4, 1}));
    cell.append("歳）");
    row.ageStr.assign(cell.view());
    row.isHighlight = isEntranceGrade(grade);
  }
  return count;
}
