/*
 * Turns a birth date and a school plan into dated entrances and graduations. buildGakureki lays
 * the plan out as stages in order of attendance, then walks them with one running school year, so
 * a year lost at one school moves every later one. The plan's counts are used as given, without a
 * range check. hasHigherSchool decides, for the builder and isInPlan alike, whether plan.higher
 * names a school or stands for none.
 */
#include "calendar/gakureki.h"

#include <string>
#include <utility>

#include "base/decimal.h"
#include "calendar/birth_date.h"
#include "calendar/school_year.h"

namespace {

// The offset of 小学1年生 in the grade ladder: cohort year + 7.
constexpr std::int64_t kElementaryOffset = 7;

}  // namespace

bool hasHigherSchool(const GakurekiPlan& plan) {
  return plan.higher == School::university || plan.higher == School::juniorCollege ||
         plan.higher == School::vocational;
}

bool isInPlan(const GakurekiPlan& plan, School school) {
  switch (school) {
    case School::kindergarten:
      return plan.kindergartenYears > 0;
    case School::elementary:
    case School::juniorHigh:
      return true;
    case School::highSchool:
      return !plan.technical;
    case School::technical:
      return plan.technical;
    case School::university:
    case School::juniorCollege:
    case School::vocational:
      return hasHigherSchool(plan) && plan.higher == school;
    case School::master:
      return plan.master;
    case School::doctor:
      return plan.doctorYears > 0;
  }
  return false;
}

// Sums over all kinds without asking isInPlan, so a count set for a school outside the plan is
// included.
int lostYears(const GakurekiPlan& plan) {
  int sum = 0;
  for (std::size_t i = 0; i < kSchoolKinds; ++i) sum += plan.ronin[i] + plan.ryunen[i] + plan.kyugaku[i];
  return sum;
}

Result<std::vector<GakurekiEvent>> buildGakureki(CivilDate birth, const GakurekiPlan& plan, CivilDate today) {
  struct Stage {
    School school;
    int years;
  };
  // The order matters: each stage starts from the year in which the one before it ended.
  std::vector<Stage> stages;
  if (plan.kindergartenYears > 0) stages.push_back({School::kindergarten, plan.kindergartenYears});
  stages.push_back({School::elementary, 6});
  stages.push_back({School::juniorHigh, 3});
  stages.push_back(plan.technical ? Stage{School::technical, 5} : Stage{School::highSchool, 3});
  if (hasHigherSchool(plan)) stages.push_back({plan.higher, plan.higherYears});
  if (plan.master) stages.push_back({School::master, 2});
  if (plan.doctorYears > 0) stages.push_back({School::doctor, plan.doctorYears});

  const std::int64_t cohort = getFiscalYearForPerson(birth);
  // 幼稚園 ends where 小学校 begins, whatever its length.
  std::int64_t schoolYear = cohort + kElementaryOffset - (plan.kindergartenYears > 0 ? plan.kindergartenYears : 0);
  std::vector<GakurekiEvent> events;
  events.reserve(stages.size() * 2);
  for (const Stage& stage : stages) {
    const std::size_t i = schoolIndex(stage.school);
    schoolYear += plan.ronin[i];
    // The last school year attended, inclusive, hence the - 1: entering 大学 in 2039 for 4 years
    // with one 留年 gives 2039 + 4 + 1 - 1 = 2043, and graduation on 31 March 2044.
    const std::int64_t last = schoolYear + stage.years + plan.ryunen[i] + plan.kyugaku[i] - 1;
    // One stage out of range fails the whole call; events already collected are dropped.
    if (schoolYear < kFirstGakurekiYear || last > kLastGakurekiYear) {
      std::string m = "「";
      appendFormattedDate(m, birth);
      m.append("」生まれの学歴は、作れる年度の範囲外です（");
      appendInt(m, kFirstGakurekiYear);
      m.append("年度～");
      appendInt(m, kLastGakurekiYear);
      m.append("年度）");
      return Error(std::move(m));
    }
    for (const bool entrance : {true, false}) {
      GakurekiEvent event;
      event.school = stage.school;
      event.entrance = entrance;
      // A school year ends on 31 March of the next calendar year.
      event.date = entrance ? CivilDate{schoolYear, 4, 1} : CivilDate{last + 1, 3, 31};
      event.age = getAgeOnDate(birth, event.date);
      // Strictly later: an event dated today already counts as having taken place.
      event.planned = today < event.date;
      events.push_back(event);
    }
    // The graduation's calendar year is also the next entrance's, before that school's 浪人 is
    // added.
    schoolYear = last + 1;
  }
  return events;
}
