/*
 * Checks the school-year age table against the answers for a single child, so that the two ways of
 * naming a grade cannot drift apart. The dates at and just beyond the ends of the table's ranges
 * are sent through the rows built for one birth date, and the names and ages must agree. Further
 * table-driven tests pin the era text of dates, the year spellings accepted with their exact
 * refusal messages, the command-line forms, and the console layout. The tests share helpers but no
 * state, so each runs on its own.
 */
#include "calendar/age_table.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "calendar/school_year.h"
#include "console/command_line.h"
#include "console/table_command.h"
#include "fakes.h"
#include "platform/console.h"
#include "platform/streams.h"

// Stands outside the unnamed namespace so that argument-dependent lookup from GoogleTest's
// templates finds it; a failed comparison then prints a date as 2019-4-1, without zero padding.
static std::ostream& operator<<(std::ostream& os, const CivilDate& d) {
  return os << d.year << "-" << d.month << "-" << d.day;
}

namespace {

// Goes through a day count, so month ends, year ends and leap days need no case of their own.
// `days` may be negative: 2019-4-1 with -1 gives 2019-3-31.
CivilDate addDays(CivilDate date, std::int64_t days) {
  return civilFromDays(daysFromCivil(date.year, date.month, date.day) + days);
}

// The dialogue's answer for a child born on `birth`, in `schoolYear` as the
// present one: the 【本年】 row of its grade table, or none.
struct Answer {
  std::string gradeName;
  std::string ageStr;
};
Answer dialogueAnswer(CivilDate birth, std::int64_t schoolYear) {
  for (const lineData& row : buildGradeRows(birth, schoolYear)) {
    if (row.yearOffsetStr == "【本年】") return {row.gradeName, row.ageStr};
  }
  // No row marked as the present year gives two empty strings. These differ from every grade name
  // the table test compares with, so a birth date outside all grades counts as belonging
  // elsewhere.
  return {};
}

// Every range agrees with the one-child answer on both of its ends, and the
// days just outside belong elsewhere; the ranges follow one another without
// a gap, and the 早生まれ part is exactly the early-born end of each.
TEST(AgeTable, EveryRangeIsTheDialoguesClass) {
  // The ends of the accepted range and the years around era changes, followed by an unbroken run
  // from 1990 to 2100. 2019 and 2020 come up twice, which only repeats their checks.
  std::vector<std::int64_t> years = {kFirstTableYear, kFirstTableYear + 1, 1926, 1927, 1989, 2019, 2020,
                                     kLastTableYear - 1, kLastTableYear};
  for (std::int64_t y = 1990; y <= 2100; ++y) years.push_back(y);
  for (const std::int64_t year : years) {
    const AgeTable table = buildAgeTable(year);
    for (std::size_t i = 0; i < table.size(); ++i) {
      const AgeTableRow& row = table[i];
      std::ostringstream where;
      where << year << "年度 " << row.gradeName << " " << row.first << "～" << row.last;
      // Stops here because an empty name would equal the empty answer for a date without a grade,
      // and the comparisons below would pass for nothing.
      ASSERT_FALSE(row.gradeName.empty()) << where.str();
      const std::string age = "（" + std::to_string(row.age) + "歳）";
      // Testing both ends and the day beyond each is enough to fix a range's borders without
      // walking through its days.
      for (const CivilDate end : {row.first, row.last}) {
        const Answer a = dialogueAnswer(end, year);
        EXPECT_EQ(a.gradeName, row.gradeName) << where.str() << " at " << end;
        EXPECT_EQ(a.ageStr, age) << where.str() << " at " << end;
      }
      EXPECT_NE(dialogueAnswer(addDays(row.first, -1), year).gradeName, row.gradeName) << where.str();
      EXPECT_NE(dialogueAnswer(addDays(row.last, 1), year).gradeName, row.gradeName) << where.str();
      // Rows run from the youngest grade to the oldest, so the birth dates get earlier down the
      // table: the day after this row's last is the first day of the row above. The top row has
      // none above it.
      if (i > 0) {
        EXPECT_EQ(addDays(row.last, 1), table[i - 1].first) << where.str();
      }

      // The left comparison is strict, so a range must hold days before its early-born part; the
      // right one would allow a part of a single day.
      EXPECT_TRUE(row.first < row.earlyBornFirst && row.earlyBornFirst <= row.last) << where.str();
      EXPECT_TRUE(isEarlyBorn(row.earlyBornFirst) && isEarlyBorn(row.last)) << where.str();
      // The day before must not be early-born; otherwise the part would start too late and still
      // pass the check above.
      EXPECT_FALSE(isEarlyBorn(addDays(row.earlyBornFirst, -1))) << where.str();
      // The entrance grades: 年少 at 3 on 1 April, 小学1年生 at 6, 中学1年生 at 12, 高校1年生 at 15.
      EXPECT_EQ(row.isEntrance, row.age == 3 || row.age == 6 || row.age == 12 || row.age == 15) << where.str();
    }
    EXPECT_EQ(table.front().gradeName, "0歳児クラス");
    EXPECT_EQ(table.back().gradeName, "高校3年生");
  }
}

// The era changes within a year, so neighbouring days are paired: 1989-1-7 is still 昭和64年, the
// next day 平成元年. Year 1 is written 元. The last era year is 9999 - 2018 = 7981, and dates outside
// the eras fall back to 西暦.
TEST(AgeTable, WarekiDateAfterTheEraInForce) {
  const struct {
    CivilDate date;
    std::string_view want;
  } cases[] = {
      {{2019, 4, 1}, "平成31年4月1日"},
      {{2019, 4, 30}, "平成31年4月30日"},
      {{2019, 5, 1}, "令和元年5月1日"},
      {{2020, 4, 1}, "令和2年4月1日"},
      {{1989, 1, 7}, "昭和64年1月7日"},
      {{1989, 1, 8}, "平成元年1月8日"},
      {{1989, 4, 1}, "平成元年4月1日"},
      {{1926, 12, 24}, "西暦1926年12月24日"},  // before 昭和: no era of the table
      {{1926, 12, 25}, "昭和元年12月25日"},
      {{9999, 12, 31}, "令和7981年12月31日"},
      {{10000, 1, 1}, "西暦10000年1月1日"},
  };
  for (const auto& c : cases) {
    std::string got;
    appendWarekiDate(got, c.date);
    EXPECT_EQ(got, c.want) << c.date;
  }
}

// An era year is accepted if it exists at all in that era, so H31 and 令和元 both give 2019, while
// 平成32 would be 2020 and is refused. R7982 fails on the era's span before the table's range is
// named. Messages quote the input as typed, cut to at most 100 bytes without splitting a
// character.
TEST(AgeTable, ParseTableYear) {
  const struct {
    std::string text;
    std::int64_t year;     // when accepted
    // Empty marks an accepted case; the loop branches on this, and `year` is not looked at for a
    // refused one.
    std::string message;   // when refused
  } cases[] = {
      {"2027", 2027, ""},
      {" 2027 ", 2027, ""},
      {"2027年", 2027, ""},
      {"2027年度", 2027, ""},
      {"２０２７", 2027, ""},
      {"R9", 2027, ""},
      {"r9", 2027, ""},
      {"Ｒ９", 2027, ""},
      {"令和9", 2027, ""},
      {"令和9年度", 2027, ""},
      {"令和元", 2019, ""},
      {"令和元年度", 2019, ""},
      {"平成元", 1989, ""},
      {"H31", 2019, ""},
      {"昭和64", 1989, ""},
      {"S1", 1926, ""},
      {"19", 19, ""},
      {"0019", 19, ""},
      {"9999", 9999, ""},
      {"R7981", 9999, ""},
      {"18", 0, "「18」は早見表を作れる年度の範囲外です（19年度～9999年度）"},
      {"0", 0, "「0」は早見表を作れる年度の範囲外です（19年度～9999年度）"},
      {"10000", 0, "「10000」は早見表を作れる年度の範囲外です（19年度～9999年度）"},
      {"１００００年度", 0, "「１００００年度」は早見表を作れる年度の範囲外です（19年度～9999年度）"},
      {std::string("1").append(200, '0'), 0,
       std::string("「1").append(99, '0').append("…」は早見表を作れる年度の範囲外です（19年度～9999年度）")},
      // A full-width digit across byte 100 is left out whole.
      {std::string(98, '0').append("１２"), 0,
       std::string("「").append(98, '0').append("…」は早見表を作れる年度の範囲外です（19年度～9999年度）")},
      {std::string(99, '0').append("１"), 0,
       std::string("「").append(99, '0').append("…」は早見表を作れる年度の範囲外です（19年度～9999年度）")},
      {"X9", 0, "「X9」は年として読めません"},
      {"大正9", 0, "「大正9」は年として読めません"},
      {"abc年度", 0, "「abc年度」は年として読めません"},
      {"2027年度度", 0, "「2027年度度」は年として読めません"},
      {"2027.4", 0, "「2027.4」は年として読めません"},
      {"", 0, "「」は年として読めません"},
      {"R0", 0, "「R0」は暦にない年です"},
      {"平成32年度", 0, "「平成32年度」は平成の期間外です（1989年1月8日～2019年4月30日）"},
      {"R7982", 0, "「R7982」は令和の期間外です（2019年5月1日～）"},
  };
  for (const auto& c : cases) {
    const Result<std::int64_t> got = parseTableYear(c.text);
    if (c.message.empty()) {
      ASSERT_TRUE(got.ok()) << c.text << ": " << got.error().message();
      EXPECT_EQ(got.value(), c.year) << c.text;
    } else {
      ASSERT_FALSE(got.ok()) << c.text << " gave " << got.value();
      EXPECT_EQ(got.error().message(), c.message) << c.text;
    }
  }
}

TEST(AgeTable, CommandLine) {
  using Action = command_line::Invocation::Action;
  const std::string hint = "使い方は「permina --help」で表示されます。\n";
  const struct {
    std::vector<std::string> arguments;
    // Empty when no year was typed: the parser leaves the choice of a default to its caller.
    std::optional<std::int64_t> year;
    bool csv;
    std::string message;  // for a usage error, without the hint
  } cases[] = {
      {{"--table"}, std::nullopt, false, ""},
      {{"--table", "2027"}, 2027, false, ""},
      {{"--table", "--csv"}, std::nullopt, true, ""},
      {{"--table", "--csv", "R9"}, 2027, true, ""},
      {{"--table", "令和9年度", "--csv"}, 2027, true, ""},
      {{"--table", "2027", "2028"}, std::nullopt, false, "エラー: --table の年度は1つだけ指定できます: 2028\n"},
      {{"--table", "--csv", "--csv"}, std::nullopt, false, "エラー: --csv は1回だけ指定できます\n"},
      {{"--table", "--column", "2"}, std::nullopt, false, "エラー: 不明なオプションです: --column\n"},
      {{"--table", "-2027"}, std::nullopt, false, "エラー: 不明なオプションです: -2027\n"},
      {{"--table", "X9"}, std::nullopt, false, "エラー: --table の年度: 「X9」は年として読めません\n"},
      {{"--table", "18"}, std::nullopt, false,
       "エラー: --table の年度: 「18」は早見表を作れる年度の範囲外です（19年度～9999年度）\n"},
  };
  for (const auto& c : cases) {
    std::string shown;
    for (const std::string& a : c.arguments) shown += "[" + a + "]";
    // The callback answers false for every argument, so no outcome here depends on its saying yes.
    const command_line::Invocation got = command_line::parseArguments(c.arguments, [](const std::string&) { return false; });
    if (!c.message.empty()) {
      EXPECT_EQ(got.action, Action::usageError) << shown;
      EXPECT_EQ(got.message, c.message + hint) << shown;
      // A refused command line is judged by its action and message alone; the year and csv columns
      // of such cases are never compared.
      continue;
    }
    EXPECT_EQ(got.action, Action::table) << shown;
    EXPECT_EQ(got.table.schoolYear, c.year) << shown;
    EXPECT_EQ(got.table.csv, c.csv) << shown;
  }
}

// On a console the entrance grades are bright red, as in the grade table;
// the columns line up by display width in either width mode.
TEST(AgeTable, LayOutOnAConsole) {
  for (const bool eastAsian : {false, true}) {
    StringOutput sink;
    BufferedOutput out(sink);
    FakeConsole services;
    ConsoleState state;
    state.colorOff = false;
    state.eastAsianMode = eastAsian;
    const ConsoleWriter console(out, state, services);
    std::string text;
    layOutAgeTable(console, 2027, text);

    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    // Asserted, not merely expected: 18 rows, one for each age from 0 to 17, below five lines of
    // heading.
    ASSERT_EQ(lines.size(), 5u + 18u);  // title, note, rule, names, rule, then the rows
    std::vector<std::string> red;
    std::size_t rowWidth = 0;
    for (std::string line : lines) {
      // A colour reset can open a line, ahead of its own colour code. It is removed first, or the
      // red check below would miss the code.
      if (line.starts_with("\x1b[0m")) line.erase(0, 4);
      const bool isRed = line.starts_with("\x1b[91m");
      if (isRed) {
        line.erase(0, 5);
        // With the escape gone, the grade name is everything up to the first space.
        red.push_back(line.substr(0, line.find(' ')));
      }
      if (line.find("～") == std::string::npos || line.starts_with("※")) continue;
      // Every row's 和暦 column starts at the same display column.
      const std::size_t at = line.find("  ", line.find("日～") + 1);
      // Measured in display columns, since a Japanese character's byte count says nothing of the
      // room it takes. The escapes are already cut off and cannot add to the width.
      const std::size_t width = console.displayWidth(line.substr(0, at));
      // Zero means no row measured yet: the first sets the width that the later ones must match.
      if (rowWidth == 0) rowWidth = width;
      EXPECT_EQ(width, rowWidth) << line;
    }
    // Comparing the whole list also proves that no other line is red and that the order is
    // youngest first.
    EXPECT_EQ(red, (std::vector<std::string>{"年少", "小学1年生", "中学1年生", "高校1年生"}));
  }
}

}  // namespace
