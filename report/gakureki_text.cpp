/*
 * Puts a school history into words. One table, kSchools, holds the wording for each school; the
 * cells, the résumé lines and the lost-years note draw on it, while parseSchool() searches it the
 * other way, from typed text to School. A position in the table stands for the enum value in both
 * directions, so its order must follow School's. The functions share no changing state.
 */
#include "report/gakureki_text.h"

#include "base/decimal.h"
#include "calendar/birth_date.h"
#include "calendar/school_year.h"

namespace report {

namespace {

struct SchoolWords {
  std::string_view name;      // in the table
  std::string_view rireki;    // in a résumé, ○○ for the user to fill in
  std::string_view entrance;
  std::string_view graduation;
  std::array<std::string_view, 4> aliases;  // what parseSchool reads besides `name`
};

// Indexed by School.
constexpr std::array<SchoolWords, kSchoolKinds> kSchools = {{
    {"幼稚園", "○○幼稚園", "入園", "卒園", {"yochien"}},
    {"小学校", "○○小学校", "入学", "卒業", {"小学", "shogakko", "shogaku"}},
    {"中学校", "○○中学校", "入学", "卒業", {"中学", "chugakko", "chugaku"}},
    {"高等学校", "○○高等学校", "入学", "卒業", {"高校", "koko", "kotogakko"}},
    {"高等専門学校", "○○高等専門学校", "入学", "卒業", {"高専", "kosen"}},
    {"大学", "○○大学○○学部", "入学", "卒業", {"daigaku"}},
    {"短期大学", "○○短期大学", "入学", "卒業", {"短大", "tandai"}},
    {"専門学校", "○○専門学校", "入学", "卒業", {"専門", "senmon"}},
    {"大学院修士課程", "○○大学大学院○○研究科修士課程", "入学", "修了", {"修士", "修士課程", "shushi"}},
    {"大学院博士課程", "○○大学大学院○○研究科博士課程", "入学", "修了", {"博士", "博士課程", "hakushi"}},
}};

const SchoolWords& wordsOf(School school) { return kSchools[schoolIndex(school)]; }

void appendYearMonth(std::string& out, CivilDate date) {
  appendInt(out, date.year);
  out.append("年");
  appendInt(out, date.month);
  out.append("月");
}

}  // namespace

std::string_view schoolName(School school) { return wordsOf(school).name; }

std::string_view eventWord(School school, bool entrance) {
  return entrance ? wordsOf(school).entrance : wordsOf(school).graduation;
}

GakurekiCells gakurekiCells(const GakurekiEvent& event) {
  GakurekiCells cells;
  cells[0] = schoolName(event.school);
  cells[1] = eventWord(event.school, event.entrance);
  appendYearMonth(cells[2], event.date);
  appendWarekiYearMonth(cells[3], event.date);
  appendInt(cells[4], event.age);
  cells[4].append("歳");
  return cells;
}

std::string gakurekiTitle(CivilDate birth) {
  std::string title = "学歴\u3000";
  appendFormattedDate(title, birth);
  title.append("生まれ");
  // A birth date that falls in no era gets the title without the brackets, rather than with an
  // empty pair.
  if (eraOn(birth) != nullptr) {
    title.append("（");
    appendWarekiDate(title, birth);
    title.append("）");
  }
  return title;
}

std::string gakurekiNote(CivilDate today) {
  std::string note = "※入学・入園は4月、卒業・卒園・修了は3月です。年齢は4月1日または3月31日の満年齢です。";
  // Heading and mark are taken from the column's own constants, so the note keeps naming the
  // column correctly if they change.
  note.append(kPlannedHeading).append("の").append(kPlannedMark).append("は本日（");
  appendFormattedDate(note, today);
  note.append("）より後のものです。");
  return note;
}

std::string lostYearsNote(const GakurekiPlan& plan) {
  const int sum = lostYears(plan);
  if (sum == 0) return {};
  std::string note = "※浪人・留年・休学: ";
  bool first = true;
  for (std::size_t i = 0; i < kSchoolKinds; ++i) {
    const std::pair<std::string_view, int> kinds[] = {
        {"浪人", plan.ronin[i]}, {"留年", plan.ryunen[i]}, {"休学", plan.kyugaku[i]}};
    for (const auto& [word, years] : kinds) {
      // Zero entries are skipped before `first` is touched, so the separator stands only between
      // entries that are written. With one year each of 浪人 and 留年 at 大学, the school is named
      // twice: 大学 浪人1年、大学 留年1年.
      if (years == 0) continue;
      if (!first) note.append("、");
      first = false;
      note.append(kSchools[i].name).append(" ").append(word);
      appendInt(note, years);
      note.append("年");
    }
  }
  note.append("（合計");
  appendInt(note, sum);
  note.append("年）");
  return note;
}

std::string rirekiLine(const GakurekiEvent& event, bool wareki) {
  std::string line;
  if (wareki) {
    appendWarekiYearMonth(line, event.date);
  } else {
    appendYearMonth(line, event.date);
  }
  line.append("\u3000").append(wordsOf(event.school).rireki).append("\u3000");
  line.append(eventWord(event.school, event.entrance));
  if (event.planned) line.append("予定");
  return line;
}

std::optional<School> parseSchool(std::string_view text) {
  for (std::size_t i = 0; i < kSchoolKinds; ++i) {
    const SchoolWords& words = kSchools[i];
    // The comparison is exact, with no trimming or case folding: koko is found, Koko is not.
    bool match = text == words.name;
    // A school with fewer than four aliases leaves the rest as empty views. Without the empty()
    // test, empty input would match the first such school, 幼稚園, instead of giving nullopt.
    for (const std::string_view alias : words.aliases) match = match || (!alias.empty() && text == alias);
    if (match) return static_cast<School>(i);
  }
  return std::nullopt;
}

}  // namespace report
