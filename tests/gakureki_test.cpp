/*
 * Tests the school history that buildGakureki derives from a birth date and a plan, along with its
 * report texts and the command-line options that fill the plan. The sweep over birth dates
 * compares the events with the rows of buildGradeRows, so the builder and the table must change
 * together. Other tests run arguments through the parser first and then check the events, notes or
 * error texts that result. `today` is a fixed 1 June 2025, which keeps the line between past and
 * planned events independent of the clock.
 */
#include "calendar/gakureki.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "calendar/school_year.h"
#include "console/command_line.h"
#include "console/gakureki_command.h"
#include "report/gakureki_text.h"

namespace {

std::string dateText(CivilDate d) {
  return std::to_string(d.year) + "-" + std::to_string(d.month) + "-" + std::to_string(d.day);
}

// The school year of each grade as the dialogue's grade table names it,
// read from the rows' "2008年度（平成20年度）" cells.
std::map<std::string, std::int64_t> gradeYears(CivilDate birth) {
  std::map<std::string, std::int64_t> years;
  for (const lineData& row : buildGradeRows(birth, getFiscalYearForPerson(birth) + 1)) {
    std::int64_t year = 0;
    // from_chars stops at the first character that is no digit, so "2008年度（平成20年度）" gives 2008. A
    // cell that does not start with a number leaves the 0 set above.
    std::from_chars(row.yearStr.data(), row.yearStr.data() + row.yearStr.size(), year);
    years[row.gradeName] = year;
  }
  return years;
}

// Returns the first match, or nullptr when the history lacks that event. The pointer leads into
// the caller's vector and is valid only while that vector lives unchanged.
const GakurekiEvent* find(const std::vector<GakurekiEvent>& events, School school, bool entrance) {
  for (const GakurekiEvent& e : events) {
    if (e.school == school && e.entrance == entrance) return &e;
  }
  return nullptr;
}

// Every birth date from 1990 to 2030, with 3年保育 and 2年保育: each school
// begins in April of the year the grade table shows its first grade (年少 or
// 年中, 小学1年生, 中学1年生, 高校1年生), each one ends in the March before the
// next begins, and 高校 ends in the March after 高校3年生's year. The age of
// an entrance is that of the grade table's row.
TEST(Gakureki, EveryBirthDateFollowsTheGradeTable) {
  const CivilDate today{2025, 6, 1};
  // Stepping by day number takes in each 29 February and both sides of the border between 1 and 2
  // April, where the school year of a birth changes.
  for (std::int64_t day = daysFromCivil(1990, 1, 1); day <= daysFromCivil(2030, 12, 31); ++day) {
    const CivilDate birth = civilFromDays(day);
    const std::map<std::string, std::int64_t> grade = gradeYears(birth);
    for (const int kindergarten : {3, 2}) {
      GakurekiPlan plan;
      plan.kindergartenYears = kindergarten;
      const Result<std::vector<GakurekiEvent>> built = buildGakureki(birth, plan, today);
      ASSERT_TRUE(built) << dateText(birth);
      const std::vector<GakurekiEvent>& events = built.value();
      ASSERT_EQ(events.size(), 8u) << dateText(birth);
      // A school ends in March of the calendar year in which the next one begins, so `end` is the
      // next school's first year. 高校 has no successor here: a child born on 2 April 2001 is in
      // 高校3年生 in school year 2019, which runs to March 2020, hence the + 1. grade.at throws on a
      // grade the table lacks, so a missing row cannot pass as year 0.
      const struct {
        School school;
        std::string_view first;  // grade of the entrance
        std::int64_t end;        // school year whose March the school ends in
      } stages[] = {
          {School::kindergarten, kindergarten == 3 ? "年少" : "年中", grade.at("小学1年生")},
          {School::elementary, "小学1年生", grade.at("中学1年生")},
          {School::juniorHigh, "中学1年生", grade.at("高校1年生")},
          {School::highSchool, "高校1年生", grade.at("高校3年生") + 1},
      };
      for (const auto& stage : stages) {
        const std::string where = dateText(birth) + " " + std::string(report::schoolName(stage.school));
        const GakurekiEvent* in = find(events, stage.school, true);
        const GakurekiEvent* out = find(events, stage.school, false);
        ASSERT_TRUE(in != nullptr && out != nullptr) << where;
        EXPECT_EQ(in->date, (CivilDate{grade.at(std::string(stage.first)), 4, 1})) << where;
        EXPECT_EQ(out->date, (CivilDate{stage.end, 3, 31})) << where;
        // This check takes the age on the grade table's date, the next one on the event's own
        // date, which tells a wrong age from a wrong date.
        EXPECT_EQ(in->age, getAgeOnDate(birth, CivilDate{grade.at(std::string(stage.first)), 4, 1})) << where;
        EXPECT_EQ(in->age, getAgeOnDate(birth, in->date)) << where;
        EXPECT_EQ(out->age, getAgeOnDate(birth, out->date)) << where;
        // The comparison is strict: an event dated today is no longer planned. April 2025 is past
        // here, April 2026 is planned.
        EXPECT_EQ(in->planned, today < in->date) << where;
      }
    }
  }
}

// The schools after 高校 and the years lost: each later event moves by them.
TEST(Gakureki, LaterSchoolsAndLostYears) {
  const CivilDate birth{2001, 4, 2};  // 高校 ends in March 2020
  const CivilDate today{2025, 6, 1};
  struct Case {
    const char* what;
    std::vector<std::string> options;
    std::vector<std::string> lines;  // the résumé lines after 高等学校 (or 高専) 入学
  };
  // Without lost years this birth date enters 高校 in April 2017 and leaves in March 2020. 高専 takes
  // five years, and one 留年 moves its end from March 2022 to March 2023. One year of 浪人 before 高校
  // and two of 休学 in it move its end from 2020 to 2023. The fixed today decides on 予定: April 2025
  // is a plain 入学, March 2026 is 卒業予定.
  const Case cases[] = {
      {"no school after 高校", {}, {"2020年3月　○○高等学校　卒業"}},
      {"大学 of 4 years", {"--daigaku"}, {"2020年3月　○○高等学校　卒業", "2020年4月　○○大学○○学部　入学",
                                         "2024年3月　○○大学○○学部　卒業"}},
      {"大学 of 6, 博士 of 4", {"--daigaku", "6", "--hakushi", "4"},
       {"2020年3月　○○高等学校　卒業", "2020年4月　○○大学○○学部　入学", "2026年3月　○○大学○○学部　卒業予定",
        "2026年4月　○○大学大学院○○研究科博士課程　入学予定", "2030年3月　○○大学大学院○○研究科博士課程　修了予定"}},
      {"短大 of 3", {"--tandai", "3"}, {"2020年3月　○○高等学校　卒業", "2020年4月　○○短期大学　入学",
                                       "2023年3月　○○短期大学　卒業"}},
      {"専門 of 2 after 浪人 of 2", {"--senmon", "--ronin", "2"},
       {"2020年3月　○○高等学校　卒業", "2022年4月　○○専門学校　入学", "2024年3月　○○専門学校　卒業"}},
      {"高専 with 留年", {"--kosen", "--ryunen", "高専:1"}, {"2023年3月　○○高等専門学校　卒業"}},
      {"留年 in 中学 moves 高校", {"--ryunen", "中学校:1"}, {"2021年3月　○○高等学校　卒業"}},
      {"浪人 before 高校, 休学 in it", {"--ronin", "高校:1", "--kyugaku", "koko：2"},
       {"2023年3月　○○高等学校　卒業"}},
      {"修士 and 博士 with 浪人 before 修士", {"--daigaku", "--shushi", "--hakushi", "--ronin", "修士:1"},
       {"2020年3月　○○高等学校　卒業", "2020年4月　○○大学○○学部　入学", "2024年3月　○○大学○○学部　卒業",
        "2025年4月　○○大学大学院○○研究科修士課程　入学", "2027年3月　○○大学大学院○○研究科修士課程　修了予定",
        "2027年4月　○○大学大学院○○研究科博士課程　入学予定", "2030年3月　○○大学大学院○○研究科博士課程　修了予定"}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> arguments = {"--gakureki", "2001.4.2", "--hoiku", "0"};
    arguments.insert(arguments.end(), c.options.begin(), c.options.end());
    // Index 1 skips the "--gakureki" in front. Using the parser also covers default lengths, such
    // as 4 years for a bare --daigaku, and spellings such as "koko：2" with a full-width colon.
    const Result<GakurekiCommand> command = parseGakurekiArguments(arguments, 1);
    ASSERT_TRUE(command) << c.what << ": " << command.error().message();
    const Result<std::vector<GakurekiEvent>> events = buildGakureki(birth, command.value().plan, today);
    ASSERT_TRUE(events) << c.what;
    std::vector<std::string> lines;
    bool after = false;
    for (const GakurekiEvent& e : events.value()) {
      const std::string line = report::rirekiLine(e, false);
      // Tested before `after` is updated, so the entrance to 高校 or 高専 itself stays out and
      // collecting starts with the next event. Once set, the flag stays set for the schools that
      // follow.
      if (after) lines.push_back(line);
      after = after || ((e.school == School::highSchool || e.school == School::technical) && e.entrance);
    }
    EXPECT_EQ(lines, c.lines) << c.what;
  }
}

// The sum of the years lost, and the note that names them.
TEST(Gakureki, LostYearsNote) {
  const Result<GakurekiCommand> command = parseGakurekiArguments(
      {"--gakureki", "2001.4.2", "--daigaku", "--ronin", "1", "--ryunen", "大学:1", "--kyugaku", "高校:2"}, 1);
  ASSERT_TRUE(command) << command.error().message();
  EXPECT_EQ(lostYears(command.value().plan), 4);
  // The bare "--ronin 1" counts for 大学, the school chosen by --daigaku. The note follows the order
  // of the schools, not of the options: 高等学校 comes first though its option is last. The total is 2
  // + 1 + 1 = 4.
  EXPECT_EQ(report::lostYearsNote(command.value().plan),
            "※浪人・留年・休学: 高等学校 休学2年、大学 浪人1年、大学 留年1年（合計4年）");
  EXPECT_EQ(report::lostYearsNote(GakurekiPlan{}), "");
}

// 29 February: the age goes up on 1 March in common years, so a graduation
// on 31 March counts it; the era in force on the day names the year.
TEST(Gakureki, CellsOfAnEvent) {
  // Several cases sit next to a change. March 2019 is still 平成31年, as 令和 starts on 1 May 2019. A
  // child born on 1 April 2012 is 14 on 31 March 2027 and turns 15 the next day. That graduation
  // lies after the fixed today, so the résumé line says 卒業予定 while the cells keep the plain 卒業.
  const struct {
    CivilDate birth;
    School school;
    bool entrance;
    const char* cells;  // joined by |
    const char* rireki;
  } cases[] = {
      {{2004, 2, 29}, School::elementary, true, "小学校|入学|2010年4月|平成22年4月|6歳", "平成22年4月　○○小学校　入学"},
      {{2004, 2, 29}, School::elementary, false, "小学校|卒業|2016年3月|平成28年3月|12歳", "平成28年3月　○○小学校　卒業"},
      {{2000, 5, 1}, School::highSchool, false, "高等学校|卒業|2019年3月|平成31年3月|18歳",
       "平成31年3月　○○高等学校　卒業"},
      {{2000, 5, 1}, School::kindergarten, true, "幼稚園|入園|2004年4月|平成16年4月|3歳", "平成16年4月　○○幼稚園　入園"},
      {{1982, 4, 2}, School::kindergarten, true, "幼稚園|入園|1986年4月|昭和61年4月|3歳", "昭和61年4月　○○幼稚園　入園"},
      {{1982, 4, 2}, School::elementary, true, "小学校|入学|1989年4月|平成元年4月|6歳", "平成元年4月　○○小学校　入学"},
      {{2012, 4, 1}, School::juniorHigh, false, "中学校|卒業|2027年3月|令和9年3月|14歳", "令和9年3月　○○中学校　卒業予定"},
  };
  for (const auto& c : cases) {
    const Result<std::vector<GakurekiEvent>> events = buildGakureki(c.birth, GakurekiPlan{}, CivilDate{2025, 6, 1});
    ASSERT_TRUE(events);
    const GakurekiEvent* e = find(events.value(), c.school, c.entrance);
    ASSERT_NE(e, nullptr);
    std::string joined;
    for (const std::string& cell : report::gakurekiCells(*e)) joined.append(joined.empty() ? "" : "|").append(cell);
    EXPECT_EQ(joined, c.cells) << dateText(c.birth);
    EXPECT_EQ(report::rirekiLine(*e, true), c.rireki) << dateText(c.birth);
  }
}

// The years the 学歴 may reach are those of the quick-reference table.
TEST(Gakureki, YearsOutsideTheTable) {
  // The limits apply to school years, not to the date of the last event: 高校3年生 in 9999 is accepted
  // though that year runs to March 10000. Being born on 2 April instead of 1 April moves the whole
  // history by a year, so each pair straddles a limit.
  GakurekiPlan plan;
  plan.kindergartenYears = 3;
  EXPECT_TRUE(buildGakureki({15, 4, 2}, plan, {2025, 6, 1}));     // 年少 in 19年度
  EXPECT_FALSE(buildGakureki({15, 4, 1}, plan, {2025, 6, 1}));    // 年少 in 18年度
  EXPECT_TRUE(buildGakureki({9982, 4, 1}, plan, {2025, 6, 1}));   // 高校3年生 in 9999年度
  EXPECT_FALSE(buildGakureki({9982, 4, 2}, plan, {2025, 6, 1}));
  plan.kindergartenYears = 0;
  plan.higher = School::university;
  plan.higherYears = 4;
  // For a birth on 1 April 9938, 高校3年生 falls in school year 9955. Adding 20 years of 浪人, 4 of 大学
  // and 20 of 留年 reaches 9999, the last year allowed; one day later would make it 10000.
  plan.ronin[schoolIndex(School::university)] = kMaxLostYears;
  plan.ryunen[schoolIndex(School::university)] = kMaxLostYears;
  EXPECT_TRUE(buildGakureki({9938, 4, 1}, plan, {2025, 6, 1}));  // 42 years after 高校3年生
  EXPECT_FALSE(buildGakureki({9938, 4, 2}, plan, {2025, 6, 1}));
}

// Every wrong use gets its own reason, and through the command line status 2.
TEST(Gakureki, WrongUses) {
  // Some rules here are easy to break. The -1 after --ronin is a bad number, not an unknown
  // option. --ronin may omit the school once a higher school is chosen, --ryunen may not. 高校 and
  // 高等学校 are one school, so giving both is a repetition. An unknown school is quoted as typed,
  // while 中学 comes back as 中学校.
  const struct {
    std::vector<std::string> arguments;
    const char* message;
  } cases[] = {
      {{}, "--gakureki のあとに生年月日がありません"},
      {{"abc"}, "--gakureki の生年月日: 「abc」は日付として読めません"},
      {{"2001.4.2", "2001.4.3"}, "--gakureki の生年月日は1つだけ指定できます: 2001.4.3"},
      {{"2001.4.2", "--bogus"}, "不明なオプションです: --bogus"},
      {{"2001.4.2", "--csv", "--csv"}, "--csv は1回だけ指定できます"},
      {{"2001.4.2", "--csv", "--rireki"}, "--csv と --rireki はどちらか1つだけ指定できます"},
      {{"2001.4.2", "--seireki"}, "--wareki と --seireki は --rireki と一緒に指定してください"},
      {{"2001.4.2", "--rireki", "--wareki", "--seireki"}, "--wareki と --seireki はどちらか1つだけ指定できます"},
      {{"2001.4.2", "--hoiku"}, "--hoiku のあとに年数（0～3）がありません"},
      {{"2001.4.2", "--hoiku", "4"}, "--hoiku の年数は 0～3 です: 4"},
      {{"2001.4.2", "--daigaku", "5"}, "--daigaku の年数は 4 か 6 です: 5"},
      {{"2001.4.2", "--senmon", "1"}, "--senmon の年数は 2 か 3 です: 1"},
      {{"2001.4.2", "--daigaku", "--tandai"}, "--daigaku、--tandai、--senmon はどれか1つだけ指定できます"},
      {{"2001.4.2", "--kosen", "--daigaku"}, "--kosen と --daigaku、--tandai、--senmon は一緒に指定できません"},
      {{"2001.4.2", "--shushi"}, "--shushi と --hakushi は --daigaku と一緒に指定してください"},
      {{"2001.4.2", "--tandai", "--hakushi"}, "--shushi と --hakushi は --daigaku と一緒に指定してください"},
      {{"2001.4.2", "--daigaku", "--hakushi", "4"}, "--hakushi 4 は6年制の大学（--daigaku 6）のあとに指定できます"},
      {{"2001.4.2", "--ronin"}, "--ronin のあとに 学校:年数（例: 大学:1）がありません"},
      {{"2001.4.2", "--ronin", "1"},
       "--ronin の学校がありません（--daigaku などで進学先を指定するか、高校:1 のように書いてください）"},
      {{"2001.4.2", "--daigaku", "--ronin", "-1"}, "--ronin の年数は 0～20 で指定してください: -1"},
      {{"2001.4.2", "--daigaku", "--ronin", "21"}, "--ronin の年数は 0～20 で指定してください: 21"},
      {{"2001.4.2", "--daigaku", "--ronin", "大学:x"}, "--ronin の年数は 0～20 で指定してください: 大学:x"},
      {{"2001.4.2", "--ryunen", "1"}, "--ryunen は 学校:年数 で指定してください（例: 大学:1）: 1"},
      {{"2001.4.2", "--ryunen", "幼大:1"},
       "--ryunen の学校が分かりません: 幼大（小学校、中学校、高校、高専、大学、短大、専門、修士、博士のいずれか）"},
      {{"2001.4.2", "--ryunen", "大学:1"}, "--ryunen の大学は、この学歴にありません"},
      {{"2001.4.2", "--ronin", "中学:1"}, "--ronin は高校から先の学校に指定できます: 中学校"},
      {{"2001.4.2", "--kyugaku", "幼稚園:1"}, "--kyugaku は小学校から先の学校に指定できます: 幼稚園"},
      {{"2001.4.2", "--kosen", "--ryunen", "高校:1"}, "--ryunen の高等学校は、この学歴にありません"},
      {{"2001.4.2", "--ryunen", "高校:1", "--ryunen", "高等学校:1"}, "--ryunen の高等学校は1回だけ指定できます"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> arguments = {"--gakureki"};
    arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
    const command_line::Invocation invocation =
        command_line::parseArguments(arguments, [](const std::string&) { return false; });
    EXPECT_EQ(invocation.action, command_line::Invocation::Action::usageError) << c.message;
    // The table holds only the reason; the prefix and the pointer to --help are the same for each
    // case.
    EXPECT_EQ(invocation.message,
              "エラー: " + std::string(c.message) + "\n使い方は「permina --help」で表示されます。\n");
  }
}

// Each option takes its place; the date may stand anywhere after --gakureki.
TEST(Gakureki, RightUses) {
  // --hoiku takes the 2 as its value, so R2.5.15 is the first free argument and becomes the birth
  // date: 令和2年 is 2020.
  const command_line::Invocation invocation = command_line::parseArguments(
      {"--gakureki", "--rireki", "--seireki", "--hoiku", "2", "R2.5.15", "--daigaku", "6", "--ronin", "大学：3"},
      [](const std::string&) { return false; });
  ASSERT_EQ(invocation.action, command_line::Invocation::Action::gakureki) << invocation.message;
  const GakurekiCommand& c = invocation.gakureki;
  EXPECT_EQ(c.birth, (CivilDate{2020, 5, 15}));
  EXPECT_EQ(c.form, GakurekiCommand::Form::rireki);
  EXPECT_FALSE(c.wareki);
  EXPECT_EQ(c.plan.kindergartenYears, 2);
  EXPECT_EQ(c.plan.higher, School::university);
  EXPECT_EQ(c.plan.higherYears, 6);
  EXPECT_EQ(c.plan.ronin[schoolIndex(School::university)], 3);
}

}  // namespace
