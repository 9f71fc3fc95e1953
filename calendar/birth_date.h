// Reading typed birth dates (western 2020.5.15, era R2.5.15 / r2.5.15 /
// 令和2.5.15) and showing dates as 2020年5月15日.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "calendar/civil_date.h"
#include "base/error.h"

// How readDate reads a date text.
enum class Layout {
  kShort,  // "2006.1.2": month and day of one or two digits
  kLong,   // "2006.01.02": month and day of exactly two digits
};

struct YearMonthDay {
  std::int64_t year;
  int month;
  int day;
};

// Reads `text` with `layout`; the failure text names the first element that
// did not fit, the month or day out of range, or extra text.
[[nodiscard]] Result<YearMonthDay> readDate(Layout layout, std::string_view text);

// A typed line, unchanged, to a birth date or an error for the user.
[[nodiscard]] Result<CivilDate> parseDate(std::string_view line);

// 2019年5月1日; the year zero-padded to at least four digits.
std::string formatDate(CivilDate date);
// The same text appended to `out`.
void appendFormattedDate(std::string& out, CivilDate date);

// The numeric part of an era date, ^([1-9]\d*)\.(\d{1,2})\.(\d{1,2})$ with
// ASCII digits only. Matching is linear in the text and uses no recursion, so
// an era year of any length is safe.
struct WarekiMatch {
  std::string_view year;
  std::string_view month;
  std::string_view day;
};

class WarekiPattern {
public:
  // The three groups when the whole text matches.
  std::optional<WarekiMatch> match(std::string_view text) const;
};

// A constant: nothing is compiled or built at start.
inline constexpr WarekiPattern warekiPattern{};
