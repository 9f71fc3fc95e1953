/*
 * Gathers the facts and wording about one child for a given day: childReport() sets the birth date
 * against the school year of `today` to get the rows, then lets the absence of rows decide whether
 * an age is given.
 */
#include "report/report.h"

#include "base/decimal.h"
#include "calendar/birth_date.h"

namespace report {

std::string baseDateText(std::int64_t presentSchoolYear) {
  std::string text;
  appendInt(text, presentSchoolYear);
  text.append("年4月1日");
  return text;
}

std::string ageLine(std::int64_t age) {
  std::string line = "現在の年齢: ";
  appendInt(line, age);
  line.append("歳");
  return line;
}

std::string warekiDate(CivilDate date) { return eraOn(date) ? warekiDateText(date) : std::string(); }

bool isFutureBirth(CivilDate birth, CivilDate today) { return birth > today; }

std::optional<std::int64_t> shownAge(CivilDate birth, CivilDate today, bool hasRows) {
  if (hasRows || isFutureBirth(birth, today)) return std::nullopt;
  return getAgeOnDate(birth, today);
}

ChildReport childReport(CivilDate birth, CivilDate today) {
  ChildReport report;
  report.birth = birth;
  report.earlyBorn = isEarlyBorn(birth);
  report.future = isFutureBirth(birth, today);
  const std::int64_t presentSchoolYear = getCurrentFiscalYear(today);
  report.grades = gradeRowsFor(birth, presentSchoolYear);
  report.rows = buildGradeRows(birth, presentSchoolYear);
  // Has to follow the building of the rows, since their emptiness decides: a child with rows, or
  // one not yet born, gets no age.
  report.age = shownAge(birth, today, !report.rows.empty());
  return report;
}

}  // namespace report
