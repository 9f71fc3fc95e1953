#include "roster/roster.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "roster/csv.h"
#include "base/decimal.h"
#include "calendar/roster_date.h"
#include "calendar/school_year.h"
#include "fakes.h"

namespace {

// Present school year 2026.
constexpr CivilDate kToday{2026, 12, 16};

#define BOM "\xEF\xBB\xBF"
// The computed columns' heading, after the roster's own columns.
#define HEAD                                                                                              \
  ",生年月日,早生まれ,2026年度（令和8年度）,2027年度（令和9年度）,2028年度（令和10年度）,"                 \
  "2029年度（令和11年度）,2030年度（令和12年度）,2031年度（令和13年度）,2032年度（令和14年度）,"           \
  "2033年度（令和15年度）,2034年度（令和16年度）,2035年度（令和17年度）,2036年度（令和18年度）,"           \
  "2037年度（令和19年度）,2038年度（令和20年度）,2039年度（令和21年度）,2040年度（令和22年度）,"           \
  "2041年度（令和23年度）,2042年度（令和24年度）,2043年度（令和25年度）,2044年度（令和26年度）,備考,エラー\r\n"
// The 19 year cells of a cohort: born 2 April 2020 to 1 April 2021, then 2021.
#define COHORT_2020                                                                                    \
  ",年長,小学1年生,小学2年生,小学3年生,小学4年生,小学5年生,小学6年生,中学1年生,中学2年生,中学3年生," \
  "高校1年生,高校2年生,高校3年生,,,,,,"
#define COHORT_2021                                                                                     \
  ",年中,年長,小学1年生,小学2年生,小学3年生,小学4年生,小学5年生,小学6年生,中学1年生,中学2年生,中学3年生," \
  "高校1年生,高校2年生,高校3年生,,,,,"
#define NO_YEARS ",,,,,,,,,,,,,,,,,,,"

struct Converted {
  std::string out;
  std::optional<std::string> failure;
  RosterSummary summary;
};

Converted convert(const std::string& input, const RosterOptions& options = {}, std::size_t chunk = 1 << 20) {
  StringInput in(input, chunk);
  StringOutput sink;
  Converted run;
  {
    BufferedOutput out(sink);
    const Result<RosterSummary> r = convertRoster(in, out, kToday, options);
    if (r) {
      run.summary = r.value();
    } else {
      run.failure = r.error().message();
    }
  }
  run.out = sink.data;
  return run;
}

// The エラー cell of a row whose date cell is `cell`: the date reader's own text.
std::string dateError(std::string_view cell) {
  const Result<CivilDate> date = parseRosterDate(cell);
  EXPECT_FALSE(date) << cell;
  std::string out;
  if (!date) appendCsvField(out, date.error().message());
  return out;
}

// The computed cells of a row without a date, before its error text.
constexpr std::string_view kNoDate = ",," NO_YEARS ",,";

TEST(Roster, WholeOutputs) {
  const struct {
    const char* what;
    std::string input;
    std::string want;
  } cases[] = {
      {"header, quoted commas, quotes and line breaks",
       "氏名,\"住所, 市\",生年月日\r\n"
       "\"山田 \"\"タロウ\"\" 太郎\",\"東京都,港区\",2020/5/15\r\n"
       "\"佐藤\r\n花子\",大阪,R3.3.1\r\n",
       BOM "氏名,\"住所, 市\",生年月日" HEAD
           "\"山田 \"\"タロウ\"\" 太郎\",\"東京都,港区\",2020/5/15,2020年5月15日," COHORT_2020 ",,\r\n"
           "\"佐藤\r\n花子\",大阪,R3.3.1,2021年3月1日,○" COHORT_2020 ",,\r\n"},
      {"one column without header: an exit word and an empty line are rows; the notes",
       "2020.5.15\nq\n\n2027-08-01\n2000/1/1\n",
       BOM "入力" HEAD
           "2020.5.15,2020年5月15日," COHORT_2020 ",,\r\n"
           "q" + std::string(kNoDate) + dateError("q") + "\r\n" +
           std::string(kNoDate) + dateError("") + "\r\n"
           "2027-08-01,2027年8月1日,,,,0歳児クラス,1歳児クラス,満3歳（2歳児クラス）,年少,年中,年長,小学1年生,"
           "小学2年生,小学3年生,小学4年生,小学5年生,小学6年生,中学1年生,中学2年生,中学3年生,高校1年生,高校2年生,"
           "（未来の生年月日のため、将来の年度から表示します）,\r\n"
           "2000/1/1,2000年1月1日,○" NO_YEARS
           ",入力された生年月日は、現在表示対象となる学年（0歳児～高校3年生）ではありません。現在の年齢: 26歳,\r\n"},
      {"tab separated, header named in English, ragged rows",
       "name\tBirthday\tclass\n"
       "a\t2021/4/1\n"            // short: filled
       "b\t2021/4/2\tx\textra\n"  // longer, with text: not read, extra cell kept
       "c\t2021/4/2\ty\t\n",      // longer by an empty cell only: read
       BOM "name,Birthday,class" HEAD
           "a,2021/4/1,,2021年4月1日,○" COHORT_2020 ",,\r\n"
           "b,2021/4/2,x" + std::string(kNoDate) +
           "列が多すぎます（見出しは3列、この行は4列）。列がずれているおそれがあるため、生年月日を読んでいません,extra\r\n"
           "c,2021/4/2,y,2021年4月2日," COHORT_2021 ",,,\r\n"},
      {"no header, several columns: the date column found by its values",
       "1,山田,2020/5/15\n"
       "2,佐藤,abc\n"
       "3,\"鈴木, 一郎\",2021/4/2\n",
       BOM "入力1,入力2,入力3" HEAD
           "1,山田,2020/5/15,2020年5月15日," COHORT_2020 ",,\r\n"
           "2,佐藤,abc" + std::string(kNoDate) + dateError("abc") + "\r\n"
           "3,\"鈴木, 一郎\",2021/4/2,2021年4月2日," COHORT_2021 ",,\r\n"},
      {"a header without a name for the date: its date cell reads as no date",
       "番号,生まれ\n"
       "1,2020/5/15\n"
       "2,\n",
       BOM "番号,生まれ" HEAD
           "1,2020/5/15,2020年5月15日," COHORT_2020 ",,\r\n"
           "2," + std::string(kNoDate) + dateError("") + "\r\n"},
      {"a row wider than the first rows: its extra cells after エラー",
       "2020/5/15,a\n2020/5/15,b,c\n",  // the widest record decides the width
       BOM "入力1,入力2,入力3" HEAD
           "2020/5/15,a,,2020年5月15日," COHORT_2020 ",,\r\n"
           "2020/5/15,b,c,2020年5月15日," COHORT_2020 ",,\r\n"},
  };
  for (const auto& c : cases) {
    for (std::size_t chunk : {std::size_t{1}, std::size_t{1} << 20}) {
      const Converted run = convert(c.input, {}, chunk);
      EXPECT_FALSE(run.failure) << c.what << ": " << *run.failure;
      EXPECT_EQ(run.out, c.want) << c.what;
    }
  }
}

TEST(Roster, DateColumnAndHeader) {
  const struct {
    const char* what;
    std::string input;
    std::optional<std::string> column;
    std::size_t dateColumn;
    bool hasHeader;
  } cases[] = {
      {"生年月日 in a header cell", "氏名,入園日,生年月日\na,2024/4/1,2020/5/15\n", {}, 3, true},
      {"誕生日", "誕生日,氏名\n2020/5/15,a\n", {}, 1, true},
      {"birth in any case", "id,entered,Date of BIRTH\n1,2024/4/1,2020/5/15\n", {}, 3, true},
      {"first column of dates", "2024/4/1,2020/5/15\n2024/4/1,2020/6/1\n", {}, 1, false},
      {"mostly dates", "a,x\nb,2020/5/15\nc,oops\nd,2020/5/16\n", {}, 2, true},
      {"half dates is not enough", "x,a\n2020/5/15,2020/5/15\noops,2020/5/16\n", {}, 2, true},
      {"by number", "2024/4/1,2020/5/15\n", "2", 2, false},
      {"by number with a header", "入園日,生まれ\n2024/4/1,2020/5/15\n", " 2 ", 2, true},
      {"by header text, trimmed", "入園日, 生まれ \n2024/4/1,2020/5/15\n", "\u3000生まれ", 2, true},
      {"by number beyond the header: filled", "氏名\na,2020/5/15\n", "2", 2, true},
  };
  for (const auto& c : cases) {
    RosterOptions options;
    options.column = c.column;
    const Converted run = convert(c.input, options);
    ASSERT_FALSE(run.failure) << c.what << ": " << *run.failure;
    EXPECT_EQ(run.summary.dateColumn, c.dateColumn) << c.what;
    EXPECT_EQ(run.summary.hasHeader, c.hasHeader) << c.what;
  }
}

TEST(Roster, Failures) {
  const struct {
    const char* what;
    std::string input;
    std::optional<std::string> column;
    std::string failure;
  } cases[] = {
      {"empty input", "", {}, "名簿が空です（行がひとつもありません）"},
      {"no column of dates", "氏名,住所\n山田,東京\n", {},
       "生年月日の列が見つかりません。--column で列の番号か見出しを指定してください（例: --column 3、--column 生年月日）"},
      {"a header only", "氏名,住所\n", {},
       "生年月日の列が見つかりません。--column で列の番号か見出しを指定してください（例: --column 3、--column 生年月日）"},
      {"no such header", "氏名,\"a,b\",生まれ\n山田,x,2020/5/15\n", "誕生日",
       "見出しが「誕生日」の列はありません。1行目の見出し: 「氏名」 「a,b」 「生まれ」"},
      {"no such column", "a,2020/5/15\nb,2020/5/16,x\n", "4", "4列目はありません（名簿は最も多い行で3列です）"},
      {"column 0", "a,2020/5/15\n", "0", "列の番号は1から数えます: 0"},
      {"column number too large", "a,2020/5/15\n", "99999999999999999999999", "列の番号は1から数えます: 99999999999999999999999"},
      {"a quote never closed", "2020/5/15\n\"2020/5/16\n", {},
       "2行目で始まる引用符（\"）が閉じられないまま、入力が終わりました"},
  };
  for (const auto& c : cases) {
    RosterOptions options;
    options.column = c.column;
    const Converted run = convert(c.input, options);
    EXPECT_EQ(run.failure, c.failure) << c.what;
  }
}

TEST(Roster, UnclosedQuoteAfterTheLookAhead) {
  // The rows before it are written; the failure names its line.
  std::string input;
  for (int i = 0; i < 150; ++i) input.append("2020/5/15\n");
  input.append("\"x\n");
  const Converted run = convert(input);
  EXPECT_EQ(run.failure, "151行目で始まる引用符（\"）が閉じられないまま、入力が終わりました");
  EXPECT_TRUE(run.out.starts_with(BOM "入力" HEAD));
}

TEST(Roster, WriteFailure) {
  std::string input;
  for (int i = 0; i < 2000; ++i) input.append("2020/5/15\n");
  StringInput in(input, 64);
  StringOutput sink;
  sink.failAfter = 100000;
  BufferedOutput out(sink);
  const Result<RosterSummary> r = convertRoster(in, out, kToday, {});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "結果を書き込めませんでした: disk full");
  EXPECT_LT(in.pos, input.size()) << "reading stops at the failure";
}

TEST(Roster, Summary) {
  // Line numbers are those where the rows start; a quoted line break counts.
  std::string input = "氏名,生年月日\n\"a\nb\",x\nc,2020/5/15\n";
  for (int i = 0; i < 20; ++i) input.append("d,\n");
  const Converted run = convert(input);
  ASSERT_FALSE(run.failure);
  EXPECT_EQ(run.summary.rows, 22u);
  EXPECT_EQ(run.summary.rowsWithoutDate, 21u);
  EXPECT_EQ(run.summary.linesWithoutDate, (std::vector<std::size_t>{2, 5, 6, 7, 8, 9, 10, 11, 12, 13}));
}

std::vector<std::vector<std::string>> parseCsv(const std::string& text) {
  StringInput in(text);
  CsvReader reader(in);
  CsvRecord record;
  std::vector<std::vector<std::string>> rows;
  while (true) {
    const Result<bool> got = reader.next(record);
    EXPECT_TRUE(got);
    if (!got || !got.value()) break;
    std::vector<std::string> row;
    for (std::size_t i = 0; i < record.size(); ++i) row.emplace_back(record[i]);
    rows.push_back(row);
  }
  return rows;
}

TEST(Roster, YearColumnsAgreeWithTheGradeTable) {
  // Every day from 1 January 2006 to 31 December 2028, each in a row of its
  // own, so the look-ahead is replayed and the cohort cells are reused: the
  // cell under each year heading is the grade of the table's row for that
  // year, and the other cells are empty.
  std::string input = "生年月日\n";
  std::vector<CivilDate> births;
  for (std::int64_t d = daysFromCivil(2006, 1, 1); d <= daysFromCivil(2028, 12, 31); ++d) {
    const CivilDate birth = civilFromDays(d);
    births.push_back(birth);
    std::string cell;
    appendInt(cell, birth.year);
    cell.append("/").append(std::to_string(birth.month)).append("/").append(std::to_string(birth.day));
    input.append(cell).append("\n");
  }
  const Converted run = convert(input);
  ASSERT_FALSE(run.failure);
  const auto rows = parseCsv(run.out.substr(3));
  ASSERT_EQ(rows.size(), births.size() + 1);
  const std::vector<std::string>& head = rows[0];
  ASSERT_EQ(head.size(), 1u + 2 + 19 + 2);
  for (std::size_t i = 0; i < births.size(); ++i) {
    const std::vector<std::string>& row = rows[i + 1];
    ASSERT_EQ(row.size(), head.size());
    std::vector<std::string> want(19);
    for (const lineData& line : buildGradeRows(births[i], getCurrentFiscalYear(kToday))) {
      for (std::size_t k = 0; k < 19; ++k) {
        if (head[3 + k] == line.yearStr) want[k] = line.gradeName;
      }
    }
    const std::vector<std::string> got(row.begin() + 3, row.begin() + 22);
    ASSERT_EQ(got, want) << row[0];
    EXPECT_EQ(row[2], isEarlyBorn(births[i]) ? "○" : "") << row[0];
  }
}

}  // namespace
