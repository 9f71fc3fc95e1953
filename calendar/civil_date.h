// Civil dates of the proleptic Gregorian calendar with 64-bit years.
//
// Dates never pass through time_t or struct tm: school years reach 10017 and
// some C runtimes refuse years past 3000. A civil date stands for its local
// midnight, so comparing dates is comparing those midnights.
#pragma once

#include <compare>
#include <cstdint>

struct CivilDate {
  std::int64_t year = 1970;
  int month = 1;  // [1, 12]
  int day = 1;    // [1, 31]

  friend auto operator<=>(const CivilDate&, const CivilDate&) = default;
};

// A wall-clock reading in the local time zone.
struct CivilDateTime {
  CivilDate date;
  int hour = 0;    // [0, 23]
  int minute = 0;  // [0, 59]
  int second = 0;  // [0, 60]
};

// Days since 1970-01-01 of y-m-d (m in [1, 12], d may exceed the month's
// length and then counts on into the following months).
// Valid for |y| up to about 2.5e16; this program stays far below.
constexpr std::int64_t daysFromCivil(std::int64_t y, int m, int d) {
  y -= m <= 2 ? 1 : 0;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const std::int64_t yoe = y - era * 400;                                // [0, 399]
  const std::int64_t mp = m > 2 ? m - 3 : m + 9;                          // [0, 11]
  const std::int64_t doy = (153 * mp + 2) / 5 + d - 1;                    // [0, 365] for valid d
  const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;         // [0, 146096]
  return era * 146097 + doe - 719468;
}

constexpr CivilDate civilFromDays(std::int64_t z) {
  z += 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const std::int64_t doe = z - era * 146097;                              // [0, 146096]
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;  // [0, 399]
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);      // [0, 365]
  const std::int64_t mp = (5 * doy + 2) / 153;                            // [0, 11]
  const int d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);           // [1, 31]
  const int m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);              // [1, 12]
  const std::int64_t y = yoe + era * 400 + (m <= 2 ? 1 : 0);
  return CivilDate{y, m, d};
}

// The date y-m-d, a day beyond the month's end running into the next month:
// makeDate(2025, 2, 29) is 2025-03-01.
constexpr CivilDate makeDate(std::int64_t y, int m, int d) {
  return civilFromDays(daysFromCivil(y, m, d));
}

constexpr bool isLeapYear(std::int64_t y) {
  return y % 4 == 0 && (y % 100 != 0 || y % 400 == 0);
}

constexpr int daysInMonth(std::int64_t y, int m) {
  constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && isLeapYear(y) ? 29 : kDays[m - 1];
}
