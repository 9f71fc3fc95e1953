#include "calendar/age_table.h"

#include <cstddef>
#include <string>
#include <utility>

#include "base/decimal.h"
#include "calendar/roster_date.h"
#include "calendar/school_year.h"
#include "text/unicode.h"

AgeTable buildAgeTable(std::int64_t schoolYear) {
  AgeTable table{};
  for (std::size_t i = 0; i < table.size(); ++i) {
    // The grade table's offset: a class of offset k holds the cohort of
    // k school years before, born from 2 April of that year to 1 April of the next.
    const auto offset = static_cast<std::int64_t>(i) + 1;
    const std::int64_t cohort = schoolYear - offset;
    AgeTableRow& row = table[i];
    row.gradeName = getGradeName(offset);
    row.first = CivilDate{cohort, 4, 2};
    row.last = CivilDate{cohort + 1, 4, 1};
    row.earlyBornFirst = CivilDate{cohort + 1, 1, 1};
    // Everyone from 2 April to 1 April has the same completed years on
    // 1 April: the one born on 1 April turns that age that very day.
    row.age = offset - 1;
    row.isEntrance = isEntranceGrade(row.gradeName);
  }
  return table;
}

namespace {

// Whether `text` is digits alone, ASCII or full-width (U+FF10..U+FF19).
bool isDigitsOnly(std::string_view text) {
  constexpr std::string_view kFullWidthLead = "\xEF\xBC";  // U+FF00..U+FF3F: EF BC 80..BF
  if (text.empty()) return false;
  for (std::size_t i = 0; i < text.size();) {
    if (text[i] >= '0' && text[i] <= '9') {
      ++i;
    } else if (text.substr(i, 2) == kFullWidthLead && i + 2 < text.size() &&
               static_cast<unsigned char>(text[i + 2]) >= 0x90 && static_cast<unsigned char>(text[i + 2]) <= 0x99) {
      i += 3;
    } else {
      return false;
    }
  }
  return true;
}

// `year` is text the reader took for a year, or digits alone: nothing to
// mask. Cut after 100 bytes with …, as the reader quotes a cell.
Error outOfRange(std::string_view year) {
  constexpr std::size_t kShown = 100;
  std::string m = "「";
  if (year.size() > kShown) {
    std::size_t cut = kShown;
    while (cut > 0 && (static_cast<unsigned char>(year[cut]) & 0xC0) == 0x80) --cut;  // a character's start
    m.append(year.substr(0, cut)).append("…");
  } else {
    m.append(year);
  }
  m.append("」は早見表を作れる年度の範囲外です（");
  appendInt(m, kFirstTableYear);
  m.append("年度～");
  appendInt(m, kLastTableYear);
  m.append("年度）");
  return Error(std::move(m));
}

}  // namespace

Result<std::int64_t> parseTableYear(std::string_view text) {
  // 2027年度 is how a school year is usually written; the year reader takes 年.
  const std::string_view trimmed = text::trimWhiteSpace(text);
  std::string_view year = trimmed;
  if (year.ends_with("年度")) year.remove_suffix(std::string_view("度").size());
  const Result<RosterYear> read = parseRosterYear(year);
  if (!read) {
    // A western year of five digits or more is a year all the same.
    std::string_view digits = year;
    if (digits.ends_with("年")) digits.remove_suffix(std::string_view("年").size());
    if (isDigitsOnly(digits)) return outOfRange(trimmed);
    // The message quotes what the user wrote, 年度 included, where the
    // reader quoted it whole (it shortens and masks some texts).
    std::string m = read.error().message();
    const std::string quoted = "「" + std::string(year) + "」";
    if (year.size() != trimmed.size() && m.starts_with(quoted)) {
      m.replace(0, quoted.size(), "「" + std::string(trimmed) + "」");
    }
    return Error(std::move(m));
  }
  const std::int64_t value = read.value().year;
  if (value < kFirstTableYear || value > kLastTableYear) return outOfRange(trimmed);
  return value;
}
