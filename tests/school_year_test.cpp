#include "calendar/school_year.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <iterator>
#include <limits>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

// Found by argument-dependent lookup, so it lives beside CivilDate.
static std::ostream& operator<<(std::ostream& os, const CivilDate& d) {
  return os << d.year << "-" << d.month << "-" << d.day;
}

namespace {

struct Row {
  std::string_view yearOffsetStr, yearStr, gradeName, ageStr;
  bool isHighlight;
};

void expectRow(const lineData& got, const Row& want, const std::string& where) {
  EXPECT_EQ(got.yearOffsetStr, want.yearOffsetStr) << where;
  EXPECT_EQ(got.yearStr, want.yearStr) << where;
  EXPECT_EQ(got.gradeName, want.gradeName) << where;
  EXPECT_EQ(got.ageStr, want.ageStr) << where;
  EXPECT_EQ(got.isHighlight, want.isHighlight) << where;
}

TEST(SchoolYear, ToWareki) {
  const struct {
    std::int64_t year;
    std::string_view want;
  } cases[] = {
      {1925, "西暦1925年度"},
      {1926, "西暦1926年度"},  // 1 April 1926 precedes 昭和 (from 25 December)
      {1927, "昭和2年度"},
      {1988, "昭和63年度"},
      {1989, "平成元年度"},  // 平成 began on 8 January, before 1 April
      {1990, "平成2年度"},
      {1998, "平成10年度"},
      {2019, "平成31年度"},  // 令和 began on 1 May, after 1 April
      {2020, "令和2年度"},
      {2028, "令和10年度"},
      {9999, "令和7981年度"},
      {10000, "西暦10000年度"},  // after 9999-12-31
      {0, "西暦0年度"},
      {-1, "西暦-1年度"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(toWareki(c.year), c.want) << c.year;
  }
}

TEST(SchoolYear, GetFiscalYearForPerson) {
  const struct {
    CivilDate birth;
    std::int64_t want;
  } cases[] = {
      {{2021, 1, 1}, 2020},
      {{2021, 3, 31}, 2020},
      {{2021, 4, 1}, 2020},  // 1 April joins the previous year's cohort
      {{2021, 4, 2}, 2021},
      {{2020, 12, 31}, 2020},
      {{2020, 2, 29}, 2019},
      {{0, 1, 1}, -1},
      {{9999, 12, 31}, 9999},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(getFiscalYearForPerson(c.birth), c.want) << c.birth;
  }
}

TEST(SchoolYear, GetCurrentFiscalYear) {
  const struct {
    CivilDate today;
    std::int64_t want;
  } cases[] = {
      {{2025, 1, 1}, 2024},
      {{2025, 3, 31}, 2024},
      {{2025, 4, 1}, 2025},  // unlike a birth, 1 April is already the new year
      {{2025, 12, 31}, 2025},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(getCurrentFiscalYear(c.today), c.want) << c.today;
  }
}

TEST(SchoolYear, GetAgeOnDate) {
  const struct {
    CivilDate birth, target;
    std::int64_t want;
  } cases[] = {
      {{2020, 5, 15}, {2025, 5, 14}, 4},
      {{2020, 5, 15}, {2025, 5, 15}, 5},  // up at midnight of the birthday
      {{2020, 5, 15}, {2021, 4, 1}, 0},
      {{2020, 5, 15}, {2020, 5, 15}, 0},
      {{2008, 2, 29}, {2025, 2, 28}, 16},
      {{2008, 2, 29}, {2025, 3, 1}, 17},  // common year: birthday runs into 1 March
      {{2008, 2, 29}, {2028, 2, 28}, 19},
      {{2008, 2, 29}, {2028, 2, 29}, 20},
      {{2020, 12, 31}, {2021, 1, 1}, 0},
      {{2020, 1, 1}, {2020, 12, 31}, 0},
      {{9999, 12, 31}, {10017, 4, 1}, 17},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(getAgeOnDate(c.birth, c.target), c.want) << c.birth << " on " << c.target;
  }
}

TEST(SchoolYear, GetYearOffsetString) {
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
  const struct {
    std::int64_t year, present;
    std::string_view want;
  } cases[] = {
      {2025, 2025, "【本年】"},
      {2026, 2025, "【1年後】"},
      {2027, 2025, "【2年後】"},
      {2035, 2025, "【10年後】"},
      {2024, 2025, "【1年前】"},
      {2022, 2025, "【3年前】"},
      {kMax, kMin, "【18446744073709551615年後】"},  // the difference overflows int64
      {kMin, kMax, "【18446744073709551615年前】"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(getYearOffsetString(c.year, c.present), c.want) << c.year << " vs " << c.present;
  }
}

TEST(SchoolYear, GetGradeNameEdges) {
  const struct {
    std::int64_t offset;
    std::string_view want;
  } cases[] = {
      {std::numeric_limits<std::int64_t>::min(), ""},
      {-1, ""},
      {0, ""},
      {1, "0歳児クラス"},
      {3, "満3歳（2歳児クラス）"},  // U+FF08, U+FF09 around an ASCII 2
      {4, "年少"},
      {12, "小学6年生"},
      {13, "中学1年生"},
      {18, "高校3年生"},
      {19, ""},
      {std::numeric_limits<std::int64_t>::max(), ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(getGradeName(c.offset), c.want) << c.offset;
  }
}

TEST(SchoolYear, IsEntranceGrade) {
  const struct {
    std::string_view name;
    bool want;
  } cases[] = {
      {"年少", true},
      {"小学1年生", true},
      {"中学1年生", true},
      {"高校1年生", true},
      {"高校3年生", false},
      {"年中", false},
      {"", false},
      {"年少 ", false},         // the whole text must match
      {"小学１年生", false},  // U+FF11 FULLWIDTH DIGIT ONE
  };
  for (const auto& c : cases) {
    EXPECT_EQ(isEntranceGrade(c.name), c.want) << c.name;
  }
}

// Birth 2020-05-15: the same 14 rows whether today is in June or in the
// following February, both in school year 2025.
TEST(SchoolYear, BuildGradeRowsWorkedExample) {
  const Row want[] = {
      {"【本年】", "2025年度（令和7年度）", "年中", "（4歳）", false},
      {"【1年後】", "2026年度（令和8年度）", "年長", "（5歳）", false},
      {"【2年後】", "2027年度（令和9年度）", "小学1年生", "（6歳）", true},
      {"【3年後】", "2028年度（令和10年度）", "小学2年生", "（7歳）", false},
      {"【4年後】", "2029年度（令和11年度）", "小学3年生", "（8歳）", false},
      {"【5年後】", "2030年度（令和12年度）", "小学4年生", "（9歳）", false},
      {"【6年後】", "2031年度（令和13年度）", "小学5年生", "（10歳）", false},
      {"【7年後】", "2032年度（令和14年度）", "小学6年生", "（11歳）", false},
      {"【8年後】", "2033年度（令和15年度）", "中学1年生", "（12歳）", true},
      {"【9年後】", "2034年度（令和16年度）", "中学2年生", "（13歳）", false},
      {"【10年後】", "2035年度（令和17年度）", "中学3年生", "（14歳）", false},
      {"【11年後】", "2036年度（令和18年度）", "高校1年生", "（15歳）", true},
      {"【12年後】", "2037年度（令和19年度）", "高校2年生", "（16歳）", false},
      {"【13年後】", "2038年度（令和20年度）", "高校3年生", "（17歳）", false},
  };
  for (const CivilDate today : {CivilDate{2025, 6, 1}, CivilDate{2026, 2, 10}}) {
    const std::vector<lineData> rows = buildGradeRows({2020, 5, 15}, getCurrentFiscalYear(today));
    ASSERT_EQ(rows.size(), std::size(want));
    for (std::size_t i = 0; i < rows.size(); ++i) {
      std::ostringstream where;
      where << "today " << today << ", row " << i;
      expectRow(rows[i], want[i], where.str());
    }
  }
}

TEST(SchoolYear, BuildGradeRowsFirstAndLast) {
  const struct {
    CivilDate birth;
    std::size_t count;
    Row first, last;
  } cases[] = {
      // Born one day apart across 1 April: different cohorts.
      {{2021, 4, 1}, 14,
       {"【本年】", "2025年度（令和7年度）", "年中", "（4歳）", false},
       {"【13年後】", "2038年度（令和20年度）", "高校3年生", "（17歳）", false}},
      {{2021, 4, 2}, 15,
       {"【本年】", "2025年度（令和7年度）", "年少", "（3歳）", true},
       {"【14年後】", "2039年度（令和21年度）", "高校3年生", "（17歳）", false}},
      // Offset 18: the last row only.
      {{2007, 5, 15}, 1,
       {"【本年】", "2025年度（令和7年度）", "高校3年生", "（17歳）", false},
       {"【本年】", "2025年度（令和7年度）", "高校3年生", "（17歳）", false}},
      // Cohort 2024: 0歳児クラス in the present year.
      {{2025, 4, 1}, 18,
       {"【本年】", "2025年度（令和7年度）", "0歳児クラス", "（0歳）", false},
       {"【17年後】", "2042年度（令和24年度）", "高校3年生", "（17歳）", false}},
      // Cohort 2025: starts a year later, never with 年前.
      {{2025, 5, 1}, 18,
       {"【1年後】", "2026年度（令和8年度）", "0歳児クラス", "（0歳）", false},
       {"【18年後】", "2043年度（令和25年度）", "高校3年生", "（17歳）", false}},
      // A birth date in the future.
      {{2026, 8, 1}, 18,
       {"【2年後】", "2027年度（令和9年度）", "0歳児クラス", "（0歳）", false},
       {"【19年後】", "2044年度（令和26年度）", "高校3年生", "（17歳）", false}},
      // Past 9999-12-31 no era applies; years keep all their digits.
      {{9999, 12, 31}, 18,
       {"【7975年後】", "10000年度（西暦10000年度）", "0歳児クラス", "（0歳）", false},
       {"【7992年後】", "10017年度（西暦10017年度）", "高校3年生", "（17歳）", false}},
  };
  for (const auto& c : cases) {
    const std::vector<lineData> rows = buildGradeRows(c.birth, 2025);
    std::ostringstream where;
    where << "birth " << c.birth;
    ASSERT_EQ(rows.size(), c.count) << where.str();
    expectRow(rows.front(), c.first, where.str() + " first");
    expectRow(rows.back(), c.last, where.str() + " last");
  }
}

TEST(SchoolYear, BuildGradeRowsEmptyOnceOffset19) {
  // Cohort 2006, offset 19 in 2025: past 高校3年生.
  EXPECT_TRUE(buildGradeRows({2007, 4, 1}, 2025).empty());
  // The present year far from any cohort must not overflow.
  EXPECT_TRUE(buildGradeRows({2020, 5, 15}, std::numeric_limits<std::int64_t>::max()).empty());
  EXPECT_EQ(buildGradeRows({2020, 5, 15}, std::numeric_limits<std::int64_t>::min()).size(), 18u);
}

// Every birth day over 40 years, present school year 2025: the list is empty
// exactly for cohorts before 2007; otherwise it runs school year by school
// year to 高校3年生, the age on 1 April one less than the offset, entrance
// grades highlighted, no 年前 label.
TEST(SchoolYear, BuildGradeRowsSweep) {
  const std::int64_t first = daysFromCivil(1995, 1, 1);
  const std::int64_t last = daysFromCivil(2035, 12, 31);
  for (std::int64_t z = first; z <= last; ++z) {
    const CivilDate birth = civilFromDays(z);
    const std::vector<lineData> rows = buildGradeRows(birth, 2025);
    std::ostringstream where;
    where << "birth " << birth;
    if (birth < CivilDate{2007, 4, 2}) {
      ASSERT_TRUE(rows.empty()) << where.str();
      continue;
    }
    ASSERT_FALSE(rows.empty()) << where.str();
    ASSERT_LE(rows.size(), 18u) << where.str();
    ASSERT_EQ(rows.back().gradeName, "高校3年生") << where.str();
    const std::int64_t firstYear =
        birth <= CivilDate{2025, 4, 1} ? 2025 : getFiscalYearForPerson(birth) + 1;
    const std::int64_t firstAge = 18 - static_cast<std::int64_t>(rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
      const std::int64_t year = firstYear + static_cast<std::int64_t>(i);
      const std::int64_t age = firstAge + static_cast<std::int64_t>(i);
      const lineData& row = rows[i];
      SCOPED_TRACE(where.str() + " row " + std::to_string(i));
      ASSERT_EQ(row.yearStr, std::to_string(year) + "年度（" + toWareki(year) + "）");
      ASSERT_EQ(row.ageStr, "（" + std::to_string(age) + "歳）");
      ASSERT_EQ(row.gradeName, getGradeName(age + 1));
      // The entrance grades: 年少 at 3 on 1 April, 小学1年生 at 6, 中学1年生 at 12, 高校1年生 at 15.
      ASSERT_EQ(row.isHighlight, age == 3 || age == 6 || age == 12 || age == 15);
      ASSERT_EQ(row.yearOffsetStr, getYearOffsetString(year, 2025));
      ASSERT_EQ(row.yearOffsetStr.find("年前"), std::string::npos);
    }
  }
}

// The rows depend on the cohort year and the present school year alone (the
// dialogue lays a table out once per cohort): every birth day over 26 years
// gets the rows of the first day of its cohort, 2 April. Present school years
// around the birth dates' range, past 9999 included, so that the tables run
// from none through one row to all 18, and into 西暦 years of five digits.
TEST(SchoolYear, RowsDependOnlyOnTheCohort) {
  const struct {
    std::int64_t present;
    std::int64_t firstBirthYear;
  } cases[] = {
      {2025, 2005},  // empty, one row, 18 rows, future births
      {2019, 1998},  // rows in two eras: 平成31年度, then 令和2年度
      {10000, 9979},
      {10017, 9996},
  };
  for (const auto& c : cases) {
    const std::int64_t first = daysFromCivil(c.firstBirthYear, 1, 1);
    const std::int64_t last = daysFromCivil(c.firstBirthYear + 25, 12, 31);
    for (std::int64_t z = first; z <= last; ++z) {
      const CivilDate birth = civilFromDays(z);
      const CivilDate cohortStart{getFiscalYearForPerson(birth), 4, 2};
      const std::vector<lineData> rows = buildGradeRows(birth, c.present);
      const std::vector<lineData> cohortRows = buildGradeRows(cohortStart, c.present);
      std::ostringstream where;
      where << "birth " << birth << ", present " << c.present;
      ASSERT_EQ(rows.size(), cohortRows.size()) << where.str();
      for (std::size_t i = 0; i < rows.size(); ++i) {
        const Row want{cohortRows[i].yearOffsetStr, cohortRows[i].yearStr, cohortRows[i].gradeName,
                       cohortRows[i].ageStr, cohortRows[i].isHighlight};
        expectRow(rows[i], want, where.str() + " row " + std::to_string(i));
        if (HasFailure()) return;
      }
    }
  }
}

}  // namespace
