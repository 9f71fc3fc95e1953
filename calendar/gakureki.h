// The 学歴 of a résumé from a birth date: every entrance and graduation, in
// the order a résumé lists them, with the school years lost to 浪人 before a
// school and to 留年 or 休学 inside one. Pure data; the words are report's.
//
// A school is entered in April and left in March. The child of cohort year B
// (born from 2 April of B to 1 April of B+1) enters 小学校 in April of B+7, the
// year the grade table shows 小学1年生, and every later school follows on
// the March the previous one ends, moved by the years lost before it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "base/error.h"
#include "calendar/civil_date.h"

// The schools, in the order a résumé lists them.
enum class School : std::uint8_t {
  kindergarten,   // 幼稚園
  elementary,     // 小学校
  juniorHigh,     // 中学校
  highSchool,     // 高等学校
  technical,      // 高等専門学校, in place of 高等学校
  university,     // 大学
  juniorCollege,  // 短期大学
  vocational,     // 専門学校
  master,         // 大学院 修士課程
  doctor,         // 大学院 博士課程
};
inline constexpr std::size_t kSchoolKinds = 10;

constexpr std::size_t schoolIndex(School school) { return static_cast<std::size_t>(school); }

// The way through school. Years are counts of school years.
struct GakurekiPlan {
  int kindergartenYears = 3;  // 3年保育 from 年少, 2 from 年中, 1 from 年長; 0: no 幼稚園
  bool technical = false;     // 高等専門学校 (5 years) instead of 高等学校 (3)
  // After 高等学校: university, juniorCollege or vocational; elementary
  // stands for none.
  School higher = School::elementary;
  int higherYears = 0;        // 大学 4 or 6, 短期大学 2 or 3, 専門学校 2 or 3
  bool master = false;        // 修士課程, 2 years, after 大学
  int doctorYears = 0;        // 博士課程 after 大学 (or 修士課程): 3, or 4 after a 6-year 大学; 0: none
  // School years lost, per school: 浪人 before entering it, 留年 and 休学
  // inside it (both make it last longer).
  std::array<int, kSchoolKinds> ronin{};
  std::array<int, kSchoolKinds> ryunen{};
  std::array<int, kSchoolKinds> kyugaku{};
};

// The largest count of years lost that one option may give, per school and kind.
inline constexpr int kMaxLostYears = 20;

// Whether the plan goes on after 高等学校 (to plan.higher).
bool hasHigherSchool(const GakurekiPlan& plan);

// Whether the plan passes through `school`.
bool isInPlan(const GakurekiPlan& plan, School school);

// The school years lost in all, 浪人, 留年 and 休学 together.
int lostYears(const GakurekiPlan& plan);

// One entrance or graduation.
struct GakurekiEvent {
  School school = School::elementary;
  bool entrance = true;  // else the graduation (卒業, 卒園, 修了)
  CivilDate date;        // 1 April of the entrance, 31 March of the graduation: the day of the age
  std::int64_t age = 0;  // 満年齢 on `date`
  bool planned = false;  // `date` is still ahead of today: 予定
};

// The school years every event must lie in, those of the quick-reference
// table: its dates are all dates the program reads.
inline constexpr std::int64_t kFirstGakurekiYear = 19;
inline constexpr std::int64_t kLastGakurekiYear = 9999;

// Every event of `plan` for a child born on `birth`, as of `today`, in the
// order of a résumé. Fails when an event's school year lies outside
// kFirstGakurekiYear to kLastGakurekiYear, with a whole sentence for the user.
// The counts of the plan must lie from 0 to kMaxLostYears and its years be
// those the plan names; the caller checks them.
[[nodiscard]] Result<std::vector<GakurekiEvent>> buildGakureki(CivilDate birth, const GakurekiPlan& plan,
                                                               CivilDate today);
