/*
 * Checks era dates on both sides of each change of era, and whether a birth date yields grade rows
 * or an age, all against a fixed today.
 */
#include "report/report.h"

#include <gtest/gtest.h>

namespace {

TEST(ReportTest, WarekiDateAtTheEdgesOfEachEra) {
  // The era year counts from 元 for the first: 9999 - 2018 = 7981 in 令和. The day before 昭和 begins
  // gives an empty text.
  const struct {
    CivilDate date;
    const char* text;
  } cases[] = {
      {{2020, 5, 15}, "令和2年5月15日"},  {{2019, 5, 1}, "令和元年5月1日"},
      {{2019, 4, 30}, "平成31年4月30日"}, {{1989, 1, 8}, "平成元年1月8日"},
      {{1989, 1, 7}, "昭和64年1月7日"},   {{1926, 12, 25}, "昭和元年12月25日"},
      {{1926, 12, 24}, ""},               {{9999, 12, 31}, "令和7981年12月31日"},
  };
  for (const auto& c : cases) EXPECT_EQ(report::warekiDate(c.date), c.text) << c.date.year;
}

TEST(ReportTest, AgeOnlyForABornChildPastTheTable) {
  const CivilDate today{2026, 12, 16};
  // A birth in 1990 is past the grade rows, so the age takes their place: 2026 - 1990 = 36, the
  // birthday being over.
  const report::ChildReport past = report::childReport({1990, 1, 1}, today);
  EXPECT_TRUE(past.rows.empty());
  EXPECT_EQ(past.age, 36);
  EXPECT_TRUE(past.earlyBorn);
  EXPECT_FALSE(past.future);

  const report::ChildReport child = report::childReport({2020, 4, 2}, today);
  EXPECT_FALSE(child.rows.empty());
  EXPECT_FALSE(child.age.has_value());
  EXPECT_FALSE(child.earlyBorn);

  // Today is no future; tomorrow is.
  EXPECT_FALSE(report::childReport(today, today).future);
  const report::ChildReport tomorrow = report::childReport({2026, 12, 17}, today);
  EXPECT_TRUE(tomorrow.future);
  EXPECT_FALSE(tomorrow.rows.empty());
  EXPECT_FALSE(report::shownAge({2026, 12, 17}, today, false).has_value());
  EXPECT_EQ(report::ageLine(36), "現在の年齢: 36歳");
  EXPECT_EQ(report::baseDateText(2026), "2026年4月1日");
}

}  // namespace
