#include "calendar/civil_date.h"

#include <gtest/gtest.h>

// Every day from year -1000 to 12000: serial up by one, round trip exact.
TEST(CivilDate, SweepRoundTrip) {
  const std::int64_t first = daysFromCivil(-1000, 1, 1);
  const std::int64_t last = daysFromCivil(12000, 12, 31);
  CivilDate prev = civilFromDays(first - 1);
  for (std::int64_t z = first; z <= last; ++z) {
    const CivilDate d = civilFromDays(z);
    ASSERT_EQ(daysFromCivil(d.year, d.month, d.day), z);
    ASSERT_LT(prev, d);
    ASSERT_GE(d.day, 1);
    ASSERT_LE(d.day, daysInMonth(d.year, d.month));
    prev = d;
  }
}

TEST(CivilDate, MakeDateNormalisesOverflowingDay) {
  const struct {
    std::int64_t y;
    int m, d;
    CivilDate want;
  } cases[] = {
      {2025, 2, 29, {2025, 3, 1}},  // common year
      {2028, 2, 29, {2028, 2, 29}},
      {2100, 2, 29, {2100, 3, 1}},  // divisible by 100, not by 400
      {2000, 2, 29, {2000, 2, 29}},
      {0, 2, 29, {0, 2, 29}},  // year 0 is a leap year
      {2025, 12, 32, {2026, 1, 1}},
      {2025, 4, 31, {2025, 5, 1}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(makeDate(c.y, c.m, c.d), c.want) << c.y << "-" << c.m << "-" << c.d;
  }
}
