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

std::string warekiDate(CivilDate date) {
  std::string text;
  for (const Gengo& era : gengoList) {
    if (date < era.StartDate || date > era.EndDate) continue;
    text.append(era.Name);
    const std::int64_t year = date.year - era.StartYear + 1;
    if (year == 1) {
      text.append("元");
    } else {
      appendInt(text, year);
    }
    text.append("年");
    appendInt(text, date.month);
    text.append("月");
    appendInt(text, date.day);
    text.append("日");
    break;
  }
  return text;
}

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
  report.rows = buildGradeRows(birth, getCurrentFiscalYear(today));
  report.age = shownAge(birth, today, !report.rows.empty());
  return report;
}

}  // namespace report
