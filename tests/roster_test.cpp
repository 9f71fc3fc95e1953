/*
 * Runs convertRoster on CSV text in memory and checks the bytes written, the summary and the
 * wording of failures. convert() carries an input through a fake reader and a buffered fake writer
 * and keeps whatever came out, even after a failure. Some tests compare whole outputs; others
 * parse the output again and hold it against the input rows and the grade table from
 * buildGradeRows. The day is fixed at kToday, so the year columns run from 2026 to 2044. The last
 * test covers the choice of a file's kind by its first bytes.
 */
#include "roster/csv_roster.h"
#include "roster/roster.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "console/column_advice.h"
#include "formats/csv.h"
#include "roster/roster_file.h"
#include "roster/summary_text.h"
#include "base/decimal.h"
#include "calendar/birth_date.h"
#include "calendar/roster_date.h"
#include "calendar/school_year.h"
#include "fakes.h"
#include "web/page_advice.h"

namespace {

// Present school year 2026.
constexpr CivilDate kToday{2026, 12, 16};

// A macro, so that it joins the literals beside it at compile time. The last escape ends with its
// own literal, so text that follows is not drawn into it. Its three bytes are what substr(3) takes
// off before an output is parsed.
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
// One school year younger than COHORT_2020, so each grade moves one cell to the right: 14 grades
// and 5 empty cells against 13 and 6. The leading comma closes the 早生まれ cell, which is why a row
// writes ○ or nothing straight before the macro.
#define COHORT_2021                                                                                     \
  ",年中,年長,小学1年生,小学2年生,小学3年生,小学4年生,小学5年生,小学6年生,中学1年生,中学2年生,中学3年生," \
  "高校1年生,高校2年生,高校3年生,,,,,"
// One comma in front of each of the 19 year cells, for a row that has no grade in any of them.
#define NO_YEARS ",,,,,,,,,,,,,,,,,,,"

// On success only the summary is filled; on failure both failure members are set and the summary
// keeps its defaults. out is filled either way, because rows may have been written before a
// failure is known.
struct Converted {
  std::string out;
  // The failure's message as the --csv form words it; the failure itself.
  std::optional<std::string> failure;
  std::optional<RosterFailure> rosterFailure;
  RosterSummary summary;
};

// options left empty lets the program find the date column itself. chunk goes to the fake input,
// and the output must not depend on it.
Converted convert(const std::string& input, const RosterOptions& options = {}, std::size_t chunk = 1 << 20) {
  StringInput in(input, chunk);
  StringOutput sink;
  Converted run;
  {
    BufferedOutput out(sink);
    const Result<RosterSummary, RosterFailure> r = convertRoster(in, out, kToday, options);
    if (r) {
      run.summary = r.value();
    } else {
      // The true asks for the wording that offers --column. Tests of the other wordings start from
      // rosterFailure instead.
      run.failure = columnFailureMessage(r.error(), true);
      run.rosterFailure = r.error();
    }
  }
  // Copied after the block has ended the BufferedOutput. Read inside it, the sink could still lack
  // bytes waiting in the buffer.
  run.out = sink.data;
  return run;
}

// The エラー cell of a row whose date cell is `cell`: the date reader's own text.
std::string dateError(std::string_view cell) {
  // A cell that does read fails the calling test here and yields an empty text, so a wrong choice
  // of cell is noticed at its source.
  const Result<CivilDate> date = parseRosterDate(cell);
  EXPECT_FALSE(date) << cell;
  std::string out;
  // Written as a CSV field, since WholeOutputs compares raw bytes. ShapesStaffKeep compares the
  // same text with parsed cells, so the cells used there must give messages that need no quotes.
  if (!date) appendCsvField(out, date.error().message());
  return out;
}

// Uses the program's own reader, so a quoted line break stays inside its cell and a blank line
// still gives a row. checkRows relies on that to match input and output row by row.
std::vector<std::vector<std::string>> parseCsv(const std::string& text) {
  StringInput in(text);
  CsvReader reader(in);
  CsvRecord record;
  std::vector<std::vector<std::string>> rows;
  while (true) {
    const Result<bool> got = reader.next(record);
    EXPECT_TRUE(got);
    // Ends on a read error as well as at the end of input. The error has already failed the test,
    // and value() must not be asked of it.
    if (!got || !got.value()) break;
    std::vector<std::string> row;
    // Each cell is copied into a string of its own, because the same record is filled again by the
    // next call.
    for (std::size_t i = 0; i < record.size(); ++i) row.emplace_back(record[i]);
    rows.push_back(row);
  }
  return rows;
}

// The computed cells of a row without a date, before its error text.
constexpr std::string_view kNoDate = ",," NO_YEARS ",,";

TEST(Roster, WholeOutputs) {
  // The child born on 2027-08-01 shows how the years fall: 2026 and 2027 stay empty, 0歳児クラス stands
  // in 2028, 小学1年生 in 2034, and the table ends at 高校2年生 in 2044. An input with bare \n comes out
  // with \r\n, while a line break inside quotes is kept as it was. Cells beyond the table's width
  // go after エラー, so the computed columns stay in place.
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
      {"one column without header: an exit word is a row, an empty line passes through; the notes",
       "2020.5.15\nq\n\n2027-08-01\n2000/1/1\n",
       BOM "入力" HEAD
           "2020.5.15,2020年5月15日," COHORT_2020 ",,\r\n"
           "q" + std::string(kNoDate) + dateError("q") + "\r\n" +
           std::string(kNoDate) + "\r\n"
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
    // One byte at a time can split a UTF-8 character, a doubled quote or a \r\n between two reads;
    // the large chunk leaves them whole. Both must give the same bytes.
    for (std::size_t chunk : {std::size_t{1}, std::size_t{1} << 20}) {
      const Converted run = convert(c.input, {}, chunk);
      // *run.failure is evaluated only if the expectation fails, which is just when the optional
      // holds a text.
      EXPECT_FALSE(run.failure) << c.what << ": " << *run.failure;
      EXPECT_EQ(run.out, c.want) << c.what;
    }
  }
}

// The share of readable dates must pass one half. In "mostly dates" 2 of the 3 cells below the
// heading read, and the column is taken. In "half dates is not enough" column 1 has 1 of 2 and
// drops out, which leaves column 2 as the only candidate instead of a tie.
TEST(Roster, DateColumnAndHeader) {
  const struct {
    const char* what;
    std::string input;
    // Empty lets the program choose. Otherwise it is a number counted from 1 or a heading's text,
    // with spaces around either one ignored, U+3000 included.
    std::optional<std::string> column;
    // Counted from 1, as the user counts columns and as --column takes them.
    std::size_t dateColumn;
    bool hasHeader;
  } cases[] = {
      {"生年月日 in a header cell", "氏名,入園日,生年月日\na,2024/4/1,2020/5/15\n", {}, 3, true},
      {"誕生日", "誕生日,氏名\n2020/5/15,a\n", {}, 1, true},
      {"birth in any case", "id,entered,Date of BIRTH\n1,2024/4/1,2020/5/15\n", {}, 3, true},
      {"the one column of dates", "a,2020/5/15\nb,2020/6/1\n", {}, 2, false},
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

// A chosen column is checked against the widest row: with rows of 2 and 3 cells, column 4 is
// refused and the message says 3. A number too long for an integer is told like column 0 and does
// not wrap round to a real column. A heading that is not found lists those of the header row,
// which may lie below a title.
TEST(Roster, Failures) {
  const struct {
    const char* what;
    std::string input;
    std::optional<std::string> column;
    std::string failure;
  } cases[] = {
      {"empty input", "", {}, "名簿が空です（行がひとつもありません）"},
      {"a header only", "氏名,住所\n", {},
       "生年月日の列が見つかりません。その列の見出しを「生年月日」にするか、--column で列の番号か見出しを指定してください"
       "（例: --column 3）"},
      {"blank rows only", ",,\n \t,\n", {},
       "生年月日の列が見つかりません。その列の見出しを「生年月日」にするか、--column で列の番号か見出しを指定してください"
       "（例: --column 3）"},
      {"no such header", "氏名,\"a,b\",生まれ\n山田,x,2020/5/15\n", "誕生日",
       "見出しが「誕生日」の列はありません。1行目の見出し: 「氏名」 「a,b」 「生まれ」"},
      {"no such header: the headings of the header row found, below a title", "名簿\n氏名,生年月日\n山田,2020/5/15\n",
       "誕生日", "見出しが「誕生日」の列はありません。2行目の見出し: 「氏名」 「生年月日」"},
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
    // An empty optional equals no string, so a conversion that succeeds by mistake fails here too.
    EXPECT_EQ(run.failure, c.failure) << c.what;
  }
}

TEST(Roster, AdviceFitsHowTheProgramWasStarted) {
  // --column only where the user can give it, the page's field on the page;
  // each piece of advice once.
  const struct {
    const char* what;
    // In the third case the first comma and 25 more put 日付 in column 27. Excel names it AA, since
    // A to Z take 1 to 26.
    std::string input;
    // The three texts state the same facts and differ only in the advice. The number in each
    // example is the first candidate's own column, 2 when the candidates are B and C, so it can be
    // used as it stands.
    std::string offered;
    std::string dropped;
    std::string page;
  } cases[] = {
      {"no column of dates", "氏名,住所\n山田,東京\n",
       "生年月日の列が見つかりません。その列の見出しを「生年月日」にするか、--column で列の番号か見出しを指定してください"
       "（例: --column 3）",
       "生年月日の列が見つかりません。その列の見出しを「生年月日」にしてください",
       "生年月日の列が見つかりません。その列の見出しを「生年月日」にするか、「生年月日の列を指定する」の欄に列の番号か見出し"
       "を書いてください（例: 3）"},
      {"two columns of dates without a header", "山田 太郎,2023/4/1,2020/5/15\n佐藤 花子,2023/4/1,2021/4/2\n",
       "日付の列が複数あり、生年月日の列を決められません: B列（2列目、最初の値「2023/4/1」）、C列（3列目、最初の値"
       "「2020/5/15」）。生年月日の列の見出しを「生年月日」にするか、--column で列の番号を指定してください（例: --column 2）",
       "日付の列が複数あり、生年月日の列を決められません: B列（2列目、最初の値「2023/4/1」）、C列（3列目、最初の値"
       "「2020/5/15」）。生年月日の列の見出しを「生年月日」にしてください",
       "日付の列が複数あり、生年月日の列を決められません: B列（2列目、最初の値「2023/4/1」）、C列（3列目、最初の値"
       "「2020/5/15」）。生年月日の列の見出しを「生年月日」にするか、「生年月日の列を指定する」の欄に列の番号を書いてください"
       "（例: 2）"},
      {"Excel's letters past Z; the first value that is a date, under a header",
       "入園," + std::string(25, ',') + "日付\n" + " 2024/4/1 ," + std::string(25, ',') + "R2.5.15\n",
       "日付の列が複数あり、生年月日の列を決められません: A列（1列目、最初の値「2024/4/1」）、AA列（27列目、最初の値"
       "「R2.5.15」）。生年月日の列の見出しを「生年月日」にするか、--column で列の番号を指定してください（例: --column 1）",
       "日付の列が複数あり、生年月日の列を決められません: A列（1列目、最初の値「2024/4/1」）、AA列（27列目、最初の値"
       "「R2.5.15」）。生年月日の列の見出しを「生年月日」にしてください",
       "日付の列が複数あり、生年月日の列を決められません: A列（1列目、最初の値「2024/4/1」）、AA列（27列目、最初の値"
       "「R2.5.15」）。生年月日の列の見出しを「生年月日」にするか、「生年月日の列を指定する」の欄に列の番号を書いてください"
       "（例: 1）"},
      {"two headings naming the birth date over different dates",
       "氏名,生年月日,誕生日\n山田,2020/5/15,2024/4/1\n佐藤,2021/4/2,2024/4/1\n",
       "生年月日の見出しの列が複数あり、日付が合わないため、生年月日の列を決められません: B列（2列目「生年月日」、最初の値"
       "「2020/5/15」）、C列（3列目「誕生日」、最初の値「2024/4/1」）。子どもの生年月日でない列の見出しを変える（例: "
       "保護者生年月日）か、--column で列の番号を指定してください（例: --column 2）",
       "生年月日の見出しの列が複数あり、日付が合わないため、生年月日の列を決められません: B列（2列目「生年月日」、最初の値"
       "「2020/5/15」）、C列（3列目「誕生日」、最初の値「2024/4/1」）。子どもの生年月日でない列の見出しを変えてください"
       "（例: 保護者生年月日）",
       "生年月日の見出しの列が複数あり、日付が合わないため、生年月日の列を決められません: B列（2列目「生年月日」、最初の値"
       "「2020/5/15」）、C列（3列目「誕生日」、最初の値「2024/4/1」）。子どもの生年月日でない列の見出しを変える（例: "
       "保護者生年月日）か、「生年月日の列を指定する」の欄に列の番号を書いてください（例: 2）"},
      {"split columns among them, named by their letters and cells",
       "生年,生月,生日,DOB\n2020,5,15,2019/1/1\n2021,4,2,2019/1/2\n",
       "生年月日の見出しの列が複数あり、日付が合わないため、生年月日の列を決められません: A～C列（1～3列目「生年・生月・生日」、"
       "最初の値「2020・5・15」）、D列（4列目「DOB」、最初の値「2019/1/1」）。子どもの生年月日でない列の見出しを変える（例: "
       "保護者生年月日）か、--column で列の番号を指定してください（例: --column 1）",
       "生年月日の見出しの列が複数あり、日付が合わないため、生年月日の列を決められません: A～C列（1～3列目「生年・生月・生日」、"
       "最初の値「2020・5・15」）、D列（4列目「DOB」、最初の値「2019/1/1」）。子どもの生年月日でない列の見出しを変えてください"
       "（例: 保護者生年月日）",
       "生年月日の見出しの列が複数あり、日付が合わないため、生年月日の列を決められません: A～C列（1～3列目「生年・生月・生日」、"
       "最初の値「2020・5・15」）、D列（4列目「DOB」、最初の値「2019/1/1」）。子どもの生年月日でない列の見出しを変える（例: "
       "保護者生年月日）か、「生年月日の列を指定する」の欄に列の番号を書いてください（例: 1）"},
  };
  for (const auto& c : cases) {
    // No column is given, so each failure comes from the program's own search.
    const Converted run = convert(c.input);
    ASSERT_TRUE(run.rosterFailure) << c.what;
    // The wordings depend on this value; a failure without it is not about the choice of a column,
    // and comparing its texts here would prove nothing.
    ASSERT_TRUE(run.rosterFailure->columnProblem) << c.what;
    EXPECT_EQ(columnFailureMessage(*run.rosterFailure, true), c.offered) << c.what;
    EXPECT_EQ(columnFailureMessage(*run.rosterFailure, false), c.dropped) << c.what;
    EXPECT_EQ(pageColumnFailureMessage(*run.rosterFailure), c.page) << c.what;
    // Not even the BOM may be out: the column has to be settled before the first byte is written.
    EXPECT_EQ(run.out, "") << c.what << ": nothing written";
  }
}

TEST(Roster, NothingReadIsAFailure) {
  // Rows go out before it is known: the front door throws them away, or
  // with --csv leaves them and fails.
  const struct {
    std::string_view what;
    std::string input;
    // Only the facts differ between the cases, the row count or the lack of rows. The advice that
    // follows is the same for both and is spelled out once for each wording below.
    std::string facts;
  } cases[] = {
      {"a column headed 生年月日 with no readable date", "氏名,生年月日\n山田,不明\n佐藤,43966\n",
       "2 列目「生年月日」からは、どの行も生年月日を読めませんでした（2 行）。"},
      {"a header without children", "氏名,生年月日\n", "2 列目「生年月日」の下に子どもの行がありません。"},
  };
  for (const auto& c : cases) {
    const Converted run = convert(c.input);
    ASSERT_TRUE(run.rosterFailure) << c.what;
    // The value is checked beside the texts, because a caller can tell this failure from the
    // others only by it.
    EXPECT_EQ(run.rosterFailure->columnProblem, ColumnProblem::noDateRead) << c.what;
    EXPECT_EQ(columnFailureMessage(*run.rosterFailure, true),
              c.facts + "生年月日の列がほかにあれば --column で指定するか、この列の日付の書き方（例: 2020/5/15）と"
                        "名簿の中身を確かめてください") << c.what;
    EXPECT_EQ(columnFailureMessage(*run.rosterFailure, false),
              c.facts + "生年月日の列がほかにあればその列の見出しを「生年月日」にするか、この列の日付の書き方（例: "
                        "2020/5/15）と名簿の中身を確かめてください") << c.what;
    EXPECT_EQ(pageColumnFailureMessage(*run.rosterFailure),
              c.facts + "生年月日の列がほかにあれば「生年月日の列を指定する」の欄に書くか、この列の日付の書き方（例: "
                        "2020/5/15）と名簿の中身を確かめてください") << c.what;
  }
}

TEST(Roster, UnclosedQuoteAfterTheLookAhead) {
  // The rows before it are written; the failure names its line.
  std::string input;
  // 150 rows have to outnumber those held back while the column is chosen. Should that look-ahead
  // grow past them, the quote would be met before anything is written and the last expectation
  // would fail.
  for (int i = 0; i < 150; ++i) input.append("2020/5/15\n");
  input.append("\"x\n");
  const Converted run = convert(input);
  EXPECT_EQ(run.failure, "151行目で始まる引用符（\"）が閉じられないまま、入力が終わりました");
  // Heading and BOM are present in spite of the failure, so output alone does not mean success; a
  // caller has to look at the result.
  EXPECT_TRUE(run.out.starts_with(BOM "入力" HEAD));
}

TEST(Roster, WriteFailure) {
  std::string input;
  // Each row of 10 bytes becomes 212 in the output, so 2000 rows would write about 424000 bytes
  // and the sink's limit of 100000 is met well before the end.
  for (int i = 0; i < 2000; ++i) input.append("2020/5/15\n");
  // The small chunk makes in.pos telling. With the default of 1 << 20 these 20000 bytes could be
  // taken in a single read, and the position would not show that reading stopped.
  StringInput in(input, 64);
  StringOutput sink;
  sink.failAfter = 100000;
  BufferedOutput out(sink);
  const Result<RosterSummary, RosterFailure> r = convertRoster(in, out, kToday, {});
  ASSERT_FALSE(r);
  // The sink's own reason follows the program's words, so the user learns why the writing failed.
  EXPECT_EQ(r.error().error.message(), "結果を書き込めませんでした: disk full");
  EXPECT_LT(in.pos, input.size()) << "reading stops at the failure";
}

TEST(Roster, Summary) {
  // Line numbers are those where the rows start; a quoted line break counts.
  std::string input = "氏名,生年月日\n\"a\nb\",x\nc,2020/5/15\n";
  // Twenty empty dates, more than the summary lists by line.
  for (int i = 0; i < 20; ++i) input.append("d,\n");
  const Converted run = convert(input);
  ASSERT_FALSE(run.failure);
  EXPECT_EQ(run.summary.rows, 22u);
  EXPECT_EQ(run.summary.rowsWithoutDate, 21u);
  EXPECT_EQ(run.summary.linesWithoutDate, (std::vector<std::size_t>{2, 5, 6, 7, 8, 9, 10, 11, 12, 13}));
}

// What one output row holds after the roster's own cells, which must stand
// unchanged.
struct Want {
  // kPassing stands for a row that is no child's: a title, a blank row, or a second row of
  // headings. Its added cells are all empty, and it is left out of summary.rows. kFailed is a
  // child's row whose date could not be used, and it does count.
  enum Kind { kHeading, kPassing, kDated, kFailed } kind;
  CivilDate birth{};  // kDated
  std::string error;  // kFailed: the エラー cell
};
// These four makers fill the members their kind does not use with empty values, so that a case can
// list its rows as plainly as they stand in the input.
Want heading() { return {Want::kHeading, {}, ""}; }
Want passing() { return {Want::kPassing, {}, ""}; }
Want born(std::int64_t y, int m, int d) { return {Want::kDated, {y, m, d}, ""}; }
Want fails(std::string error) { return {Want::kFailed, {}, std::move(error)}; }

// Checks every output row of a run against the input's rows and `want`, one
// per input row; the grades against the dialogue's table for the same date.
void checkRows(const std::string& what, const std::string& input, const std::string& out,
               const std::vector<Want>& want, bool hasHeader) {
  // A failing ASSERT leaves only this function; the caller goes on to check the summary. The BOM
  // is required first because the next step cuts three bytes off unseen.
  ASSERT_TRUE(out.starts_with(BOM)) << what;
  const auto in = parseCsv(input);
  const auto rows = parseCsv(out.substr(3));
  ASSERT_EQ(in.size(), want.size()) << what;
  // Without a header the program puts a heading row of its own on top, so output row i + 1 belongs
  // to input row i. With one, the rows match index for index.
  ASSERT_EQ(rows.size(), in.size() + (hasHeader ? 0 : 1)) << what << ": one row out per row in";
  std::size_t headRow = 0;
  // Titles and blank rows stay above the header in the output as well, so the heading row has to
  // be looked up. Without a kHeading row the index stays 0, where the added heading row stands.
  for (std::size_t i = 0; i < want.size(); ++i) {
    if (want[i].kind == Want::kHeading) headRow = i;
  }
  const std::vector<std::string>& head = rows[hasHeader ? headRow : 0];
  // Asserted before the subtraction, which would wrap to a huge width if the row were shorter.
  ASSERT_GE(head.size(), 23u) << what;
  // The program adds 23 cells: the date and 早生まれ at 0 and 1, the 19 years from 2 to 20, 備考 at 21
  // and エラー at 22. What lies before them is the roster's own.
  const std::size_t width = head.size() - 23;
  ASSERT_EQ(head[width], "生年月日") << what;
  ASSERT_EQ(head[width + 22], "エラー") << what;
  for (std::size_t i = 0; i < in.size(); ++i) {
    const std::string where = what + ", row " + std::to_string(i + 1);
    const std::vector<std::string>& row = rows[i + (hasHeader ? 0 : 1)];
    // Blank rows and titles are filled to full width too, so that every row has the same columns
    // when the result is opened as a table.
    ASSERT_EQ(row.size(), head.size()) << where;
    // A cell missing from a short input row is expected empty; the others must come back exactly
    // as they were, spaces included.
    for (std::size_t c = 0; c < width; ++c) EXPECT_EQ(row[c], c < in[i].size() ? in[i][c] : "") << where;
    const std::vector<std::string> added(row.begin() + static_cast<std::ptrdiff_t>(width), row.end());
    // Starts as 23 empty cells, which is already all that a passing row should hold. The other
    // kinds fill in what they need.
    std::vector<std::string> expected(23);
    switch (want[i].kind) {
      case Want::kHeading:
        expected.assign(head.begin() + static_cast<std::ptrdiff_t>(width), head.end());
        EXPECT_EQ(i, headRow) << where;
        break;
      case Want::kPassing:
        break;
      case Want::kFailed:
        // Only エラー is set, so a row that failed may not show a date, a grade or a note beside its
        // error.
        expected[22] = want[i].error;
        break;
      case Want::kDated: {
        // The 備考 cell stays empty for a dated row, so a case may use only births that give no
        // note. One past 高校3年生 or in the future would fail here.
        const CivilDate birth = want[i].birth;
        expected[0] = formatDate(birth);
        expected[1] = isEarlyBorn(birth) ? "○" : "";
        for (const lineData& line : buildGradeRows(birth, getCurrentFiscalYear(kToday))) {
          for (std::size_t k = 0; k < 19; ++k) {
            // Matched by the text of the year heading and not by position, so a table row for a
            // year outside the 19 columns is passed over and a column without a row stays empty.
            if (head[width + 2 + k] == line.yearStr) expected[2 + k] = line.gradeName;
          }
        }
        break;
      }
    }
    EXPECT_EQ(added, expected) << where;
  }
}

// The cases show how the date column is ranked. A heading that names the child's birth date keeps
// its column even when some cells below do not read; otherwise 入園日 beside it could win by its
// values. Values decide when no heading does, or when the named column holds only adults' dates. A
// second column for the same birth date is compared row by row, and a difference becomes that
// row's error.
TEST(Roster, ShapesStaffKeep) {
  const struct {
    const char* what;
    std::string input;
    // One entry for each input row from the very first, titles and blank rows included; checkRows
    // refuses a list of another length.
    std::vector<Want> rows;
    std::size_t dateColumn;
    // 1 for a date in one cell, 3 for year, month and day, 4 with an era column in front.
    // dateColumn is then the first of them.
    std::size_t dateColumnCount;
    // The headings of split columns are joined with ・. Where a merged 生年月日 stands straight over
    // the parts, only that one text is kept.
    std::string dateHeading;
    // 0 means that no header was found; otherwise it is the line the header starts on, counted
    // from 1.
    std::size_t headerLine;
    // Given a default, so that only the cases that choose a column themselves have to name it.
    std::optional<std::string> column = {};
  } cases[] = {
      {"a title, a blank row, the header on row 3 with 入園日 before 生年月日",
       "令和8年度 ひまわり組 名簿,,,,\r\n,,,,\r\n番号,氏名,ふりがな,入園日,生年月日\r\n"
       "1,山田 太郎,やまだ たろう,2023/4/1,2020/5/15\r\n2,佐藤 花子,さとう はなこ,2024/4/1,R3.4.1\r\n"
       "3,鈴木 一郎,すずき いちろう,2024/4/1,2020/2/30\r\n",
       {passing(), passing(), heading(), born(2020, 5, 15), born(2021, 4, 1), fails(dateError("2020/2/30"))},
       5, 1, "生年月日", 3},
      {"入園日 before 生年月日 on row 1", "氏名,入園日,生年月日\n山田,2023/4/1,2020/5/15\n",
       {heading(), born(2020, 5, 15)}, 3, 1, "生年月日", 1},
      {"a title naming 誕生日 above the header", "ひまわり組 誕生日一覧\n氏名,生年月日\n山田,2020/5/15\n佐藤,2021/4/2\n",
       {passing(), heading(), born(2020, 5, 15), born(2021, 4, 2)}, 2, 1, "生年月日", 2},
      {"the first child impossible, no header", "山田 太郎,2020/2/30\n佐藤 花子,2020/5/15\n",
       {fails(dateError("2020/2/30")), born(2020, 5, 15)}, 2, 1, "", 0},
      {"a first row written like a date with a two-digit year is a child", "20/5/15\n2020/5/15\n2021/4/2\n",
       {fails(dateError("20/5/15")), born(2020, 5, 15), born(2021, 4, 2)}, 1, 1, "", 0},
      {"a child's cell naming the birth date below other children is no heading",
       "山田,2020/5/15\n佐藤,誕生日不明\n鈴木,2021/4/2\n",
       {born(2020, 5, 15), fails(dateError("誕生日不明")), born(2021, 4, 2)}, 2, 1, "", 0},
      {"a date cell that names the birth date is still a child's", "山田,2020/5-15 birthday\n佐藤,2020/5/15\n",
       {fails(dateError("2020/5-15 birthday")), born(2020, 5, 15)}, 2, 1, "", 0},
      {"blank pre-ruled rows between and after the children; a row with text but no date",
       "氏名,生年月日,メモ\n山田,2020/5/15,\n,,\n佐藤,2021/4/2,\n鈴木,,\n,,\n \t,\u3000,\n,,\n",
       {heading(), born(2020, 5, 15), passing(), born(2021, 4, 2), fails(dateError("")), passing(), passing(),
        passing()},
       2, 1, "生年月日", 1},
      {"blank rows above a roster without a header", "\n,\n山田,2020/5/15\n",
       {passing(), passing(), born(2020, 5, 15)}, 2, 1, "", 0},
      {"split columns: 年・月・日, western and era years",
       "氏名,年,月,日\n山田,2020,5,15\n佐藤,R3,4,1\n鈴木,令和元,5,1\n高橋,平成31年,4月,30日\n伊藤,２０２０,０５,１５\n",
       {heading(), born(2020, 5, 15), born(2021, 4, 1), born(2019, 5, 1), born(2019, 4, 30), born(2020, 5, 15)},
       2, 3, "年・月・日", 1},
      {"split columns: 誕生年・誕生月・誕生日 (not 誕生日 alone), with errors",
       "氏名,誕生年,誕生月,誕生日,メモ\n山田,2020,5,15,\n佐藤,2021,2,29,\n鈴木,令和元,4,30,\n田中,20,5,15,\n"
       "中村,2020,,15,\n小林,2020,5月,x,\n加藤,R0,5,15,\n,,,,\n",
       {heading(), born(2020, 5, 15), fails("「2021年2月29日」は暦にない日付です"),
        fails("「令和元年4月30日」は令和の期間外です（2019年5月1日～）"), fails("「20年5月15日」の年は西暦4桁で書いてください"),
        fails("生年月日の月が空です"), fails("「x」は日として読めません"), fails("「R0」は暦にない年です"), passing()},
       2, 3, "誕生年・誕生月・誕生日", 1},
      {"split columns: 生年・生月・生日 after a title", "名簿\n生年,生月,生日,氏名\n2020,5,15,山田\n",
       {passing(), heading(), born(2020, 5, 15)}, 1, 3, "生年・生月・生日", 2},
      {"a merged 生年月日 heading, the parts named in the row below",
       "氏名,生年月日,,\n,年,月,日\n山田,2020,5,15\n佐藤,R3,4,2\n",
       {heading(), passing(), born(2020, 5, 15), born(2021, 4, 2)}, 2, 3, "年・月・日", 1},
      {"a merged 生年月日 heading straight over the parts", "氏名,生年月日,,\n山田,2020,5,15\n佐藤,H31,4,30\n",
       {heading(), born(2020, 5, 15), born(2019, 4, 30)}, 2, 3, "生年月日", 1},
      {"生年月日 with two empty cells after it over one date column", "氏名,生年月日,,\n山田,2020/5/15,,\n",
       {heading(), born(2020, 5, 15)}, 2, 1, "生年月日", 1},
      {"exactly 生年月日 before a heading that only contains it", "氏名,保護者の生年月日,誕生日\n山田,1990/1/1,2020/5/15\n",
       {heading(), born(2020, 5, 15)}, 3, 1, "誕生日", 1},
      {"a heading on row 1 without a date below keeps its column: never 入園日",
       "氏名,生年月日,入園日\n山田,43966,2024/4/1\n佐藤,,2024/4/1\n鈴木,2020/6/1,2024/4/1\n",
       {heading(), fails(dateError("43966")), fails(dateError("")), born(2020, 6, 1)}, 2, 1, "生年月日", 1},
      {"--column by heading text on the row that holds it", "名簿\n\n氏名,生まれ\n山田,2020/5/15\n",
       {passing(), passing(), heading(), born(2020, 5, 15)}, 2, 1, "生まれ", 3, "生まれ"},
      {"--column by number takes the header row found", "名簿\n氏名,入園日,生年月日\n山田,2023/4/1,2020/5/15\n",
       {passing(), heading(), born(2020, 5, 15)}, 3, 1, "生年月日", 2, "3"},
      {"a guardian's birth date before the child's", "番号,保護者生年月日,氏名,生年月日（西暦）\n"
       "1,1988/4/3,山田,2020/5/15\n2,1990/1/1,佐藤,2021/4/2\n",
       {heading(), born(2020, 5, 15), born(2021, 4, 2)}, 4, 1, "生年月日（西暦）", 1},
      {"a guardian's birth date after the child's", "氏名,生年月日,保護者 生年月日\n山田,2020/5/15,1988/4/3\n",
       {heading(), born(2020, 5, 15)}, 2, 1, "生年月日", 1},
      {"父 and 母 before the child's", "氏名,父 生年月日,母 生年月日,児童 生年月日\n"
       "山田,1985/1/1,1987/2/2,2020/5/15\n佐藤,1980/5/5,1982/6/6,2021/4/1\n",
       {heading(), born(2020, 5, 15), born(2021, 4, 1)}, 4, 1, "児童 生年月日", 1},
      {"an elder brother's date, a child's too, is never the child's", "氏名,兄 生年月日,生年月日\n山田,2018/4/10,2020/5/15\n",
       {heading(), born(2020, 5, 15)}, 3, 1, "生年月日", 1},
      {"a 西暦 and a 和暦 column that agree but in one row", "氏名,生年月日（西暦）,生年月日（和暦）\n"
       "山田,2020/5/15,R2.5.15\n佐藤,2021/4/1,令和3年4月1日\n鈴木,2020/6/1,R2.6.2\n高橋,2020/7/7,\n",
       {heading(), born(2020, 5, 15), born(2021, 4, 1),
        fails("B列「生年月日（西暦）」の「2020/6/1」とC列「生年月日（和暦）」の「R2.6.2」が違う日付です"),
        born(2020, 7, 7)},
       2, 1, "生年月日（西暦）", 1},
      {"a column headed 生年月日 of adults' dates beside one of children's", "氏名,生年月日,日付\n"
       "山田,1985/1/1,2020/5/15\n佐藤,1987/1/1,2021/4/1\n",
       {heading(), born(2020, 5, 15), born(2021, 4, 1)}, 3, 1, "日付", 1},
      {"a title above a header that names no birth date", "令和8年度 さくら組,,\n,,\nNo.,氏名,日付\n1,山田,2020/5/15\n",
       {passing(), passing(), heading(), born(2020, 5, 15)}, 3, 1, "日付", 3},
      {"a title above a header naming it 生まれ", "令和8年度 さくら組,,\n,,\nNo.,氏名,生まれ\n1,山田,2020/5/15\n"
       "2,佐藤,2021/4/1\n",
       {passing(), passing(), heading(), born(2020, 5, 15), born(2021, 4, 1)}, 3, 1, "生まれ", 3},
      {"a spaced heading beside a guardian's", "氏名,保護者生年月日,生　年　月　日\n山田,1988/4/3,2020/5/15\n",
       {heading(), born(2020, 5, 15)}, 3, 1, "生　年　月　日", 1},
      {"weekdays as Excel shows them", "氏名,生年月日\n山田,2020/5/15(金)\n佐藤,2021/4/1（木）\n"
       "鈴木,2020年5月15日(金曜日)\n高橋,R2.5.15(木)\n",
       {heading(), born(2020, 5, 15), born(2021, 4, 1), born(2020, 5, 15),
        fails("R2.5.15 は金曜日です（「木」と書かれています）")},
       2, 1, "生年月日", 1},
      {"an era column headed 元号", "氏名,元号,年,月,日\n山田,令和,2,5,15\n佐藤,H,31,4,30\n鈴木,令,元,5,1\n"
       "田中,平成,31,5,1\n伊藤,,2020,5,15\n",
       {heading(), born(2020, 5, 15), born(2019, 4, 30), born(2019, 5, 1),
        fails("「平成31年5月1日」は平成の期間外です（1989年1月8日～2019年4月30日）"), born(2020, 5, 15)},
       2, 4, "元号・年・月・日", 1},
      {"an era column headed 和暦, years with 年", "和暦,生年,生月,生日,氏名\nR,2年,5月,15日,山田\nh,30,4,2,佐藤\n",
       {heading(), born(2020, 5, 15), born(2018, 4, 2)}, 1, 4, "和暦・生年・生月・生日", 1},
      {"an era column headed 年号 under a merged 生年月日", "氏名,生年月日,,,\n,年号,誕生年,誕生月,誕生日\n"
       "山田,令和,2,5,15\n佐藤,平成,30,4,2\n",
       {heading(), passing(), born(2020, 5, 15), born(2018, 4, 2)}, 2, 4, "年号・誕生年・誕生月・誕生日", 1},
  };
  for (const auto& c : cases) {
    RosterOptions options;
    options.column = c.column;
    const Converted run = convert(c.input, options);
    ASSERT_FALSE(run.failure) << c.what << ": " << *run.failure;
    checkRows(c.what, c.input, run.out, c.rows, c.headerLine != 0);
    const RosterSummary& summary = run.summary;
    // Counted from the expected rows instead of being written into each case. Dated and failed
    // rows are children; headings and passing rows are not.
    std::size_t children = 0;
    std::size_t failed = 0;
    for (const Want& w : c.rows) {
      children += w.kind == Want::kDated || w.kind == Want::kFailed;
      failed += w.kind == Want::kFailed;
    }
    EXPECT_EQ(summary.rows, children) << c.what;
    EXPECT_EQ(summary.rowsWithoutDate, failed) << c.what;
    // Holds only while a case has at most ten failed rows, since the list of lines stops there.
    EXPECT_EQ(summary.linesWithoutDate.size(), failed) << c.what;
    EXPECT_EQ(summary.dateColumn, c.dateColumn) << c.what;
    EXPECT_EQ(summary.dateColumnCount, c.dateColumnCount) << c.what;
    EXPECT_EQ(summary.dateHeading, c.dateHeading) << c.what;
    EXPECT_EQ(summary.hasHeader, c.headerLine != 0) << c.what;
    EXPECT_EQ(summary.headerLine, c.headerLine) << c.what;
  }
}

// Whose date a heading names, each heading tried twice: alone over a
// child's date (someone else's or another day's heading is never taken, not
// even by its values), and beside a 生年月日 column of other children's dates
// (the child's heading makes two columns that disagree; a heading naming no
// birth date leaves 生年月日 the only one).
TEST(Roster, WhoseDateAHeadingNames) {
  // A kNoBirthDate heading can still be chosen when it stands alone: 日付 over dates wins by its
  // values. A kSomeoneElse heading bars its column even then.
  enum Whose { kChild, kSomeoneElse, kNoBirthDate };
  const struct {
    const char* heading;
    Whose whose;
  } cases[] = {
      {"生年月日", kChild}, {"誕生日", kChild}, {"生まれ", kChild}, {"生年", kChild}, {"出生日", kChild},
      {"誕生", kChild}, {"生年月日（西暦）", kChild}, {"生年月日（和暦）", kChild}, {"生　年　月　日", kChild},
      {"DOB", kChild}, {"dob", kChild}, {"Date of Birth", kChild}, {"birthday", kChild}, {"BirthDate", kChild},
      {"児童生年月日", kChild}, {"園児の生年月日", kChild}, {"生徒 生年月日", kChild}, {"本人生年月日", kChild},
      {"子の生年月日", kChild}, {"子ども生年月日", kChild}, {"お子さまの生年月日", kChild}, {"Student DOB", kChild},
      {"child's date of birth", kChild},
      {"保護者生年月日", kSomeoneElse}, {"父 生年月日", kSomeoneElse}, {"母　生年月日", kSomeoneElse},
      {"父母の生年月日", kSomeoneElse}, {"祖父生年月日", kSomeoneElse}, {"祖母の誕生日", kSomeoneElse},
      {"両親の生年月日", kSomeoneElse}, {"親 生年月日", kSomeoneElse}, {"兄生年月日", kSomeoneElse},
      {"姉 生年月日", kSomeoneElse}, {"弟の誕生日", kSomeoneElse}, {"妹 生まれ", kSomeoneElse},
      {"きょうだい生年月日", kSomeoneElse}, {"兄弟 生年月日", kSomeoneElse}, {"世帯主生年月日", kSomeoneElse},
      {"担任生年月日", kSomeoneElse}, {"職員 生年月日", kSomeoneElse}, {"教員生年月日", kSomeoneElse},
      {"先生の誕生日", kSomeoneElse}, {"児童の父の生年月日", kSomeoneElse}, {"父子 生年月日", kSomeoneElse},
      {"Parent DOB", kSomeoneElse}, {"parents' birthday", kSomeoneElse}, {"Guardian date of birth", kSomeoneElse},
      {"Mother birthday", kSomeoneElse}, {"grandfather DOB", kSomeoneElse}, {"入園日", kSomeoneElse},
      {"記入日", kSomeoneElse},
      {"日付", kNoBirthDate}, {"早生まれ", kNoBirthDate}, {"Adobe", kNoBirthDate}, {"doB2", kNoBirthDate},
  };
  for (const auto& c : cases) {
    const std::string heading = c.heading;
    // With a single column of dates nothing else can be chosen, so a barred heading has to end in
    // the failure for no column found, whatever its values.
    const Converted alone = convert("氏名," + heading + "\n山田,2020/5/15\n");
    if (c.whose == kSomeoneElse) {
      EXPECT_TRUE(alone.failure && alone.failure->starts_with("生年月日の列が見つかりません")) << heading;
    } else {
      EXPECT_FALSE(alone.failure) << heading;
      EXPECT_EQ(alone.summary.dateColumn, 2u) << heading;
      EXPECT_EQ(alone.summary.headerLine, 1u) << heading;
    }
    // The dates are a year apart, 2019 against 2020, but both are children's. Neither column can
    // be set aside as adults', and only the headings can decide.
    const Converted beside = convert("氏名,生年月日," + heading + "\n山田,2019/5/15,2020/5/15\n佐藤,2019/6/1,2020/6/1\n");
    // 生年月日 itself is left out of both branches, since it would stand twice in this header; the
    // table above it already covers it alone.
    if (c.whose == kChild && heading != "生年月日") {
      EXPECT_TRUE(beside.failure && beside.failure->starts_with("生年月日の見出しの列が複数あり")) << heading;
    } else if (heading != "生年月日") {
      // A heading for someone else and one that names no birth date come to the same here: column
      // 2 remains the only one named for the child.
      EXPECT_FALSE(beside.failure) << heading;
      EXPECT_EQ(beside.summary.dateColumn, 2u) << heading;
    }
  }
}

// A column holding adults' dates only is someone else's, whatever its
// heading; the summary says which column was set aside, or that no child is
// in the table. Rows read but out of the table are counted.
TEST(Roster, ValuesConfirmTheHeading) {
  const struct {
    const char* what;
    std::string input;
    // The column the dates were read from in the end. The two counts below are taken from it, so
    // they are 0 once an adults' column has been set aside.
    std::size_t dateColumn;
    // Worded as the summary shows it: the number with its heading, or the number alone when the
    // roster has no header.
    std::string setAside;
    // In school year 2026 高校3年生 were born from 2 April 2008 on, so 2008/4/1 is past the table and
    // 2008/4/2 is in it. At the far end the last column is 2044: a child born on 2044/4/1 still
    // gets a cell there, one born on 2044/4/2 does not and counts as after.
    std::size_t past;
    std::size_t after;
  } cases[] = {
      {"set aside for a column of children's dates", "氏名,生年月日,日付\n山田,1985/1/1,2020/5/15\n佐藤,1987/1/1,2021/4/1\n",
       3, "2 列目「生年月日」", 0, 0},
      {"set aside for another heading", "氏名,生年月日,誕生日\n山田,1985/1/1,2020/5/15\n", 3, "2 列目「生年月日」", 0, 0},
      {"kept: no other column of dates", "氏名,生年月日\n山田,1985/1/1\n佐藤,1987/1/1\n", 2, "", 2, 0},
      {"kept: the other column is 入園日", "氏名,生年月日,入園日\n山田,1985/1/1,2024/4/1\n", 2, "", 1, 0},
      {"kept: the other column has a child's date in the header row", "氏名,生年月日,2020/5/15(金)\n佐藤,1987/1/1,2021/4/1\n",
       2, "", 1, 0},
      {"one row past by a year is a child held back", "氏名,生年月日\n山田,2007/5/1\n佐藤,2020/5/15\n", 2, "", 1, 0},
      {"without a header: the adults' column set aside", "山田,1985/1/1,2020/5/15\n佐藤,1987/1/1,2021/4/1\n",
       3, "2 列目", 0, 0},
      {"past 高校3年生 and born after the table", "氏名,生年月日\n山田,2008/4/1\n佐藤,2008/4/2\n鈴木,2044/4/1\n"
       "高橋,2044/4/2\n伊藤,2050/1/1\n",
       2, "", 1, 2},
  };
  for (const auto& c : cases) {
    const Converted run = convert(c.input);
    ASSERT_FALSE(run.failure) << c.what << ": " << *run.failure;
    EXPECT_EQ(run.summary.dateColumn, c.dateColumn) << c.what;
    EXPECT_EQ(run.summary.setAsideColumns, c.setAside) << c.what;
    EXPECT_EQ(run.summary.rowsPastTable, c.past) << c.what;
    EXPECT_EQ(run.summary.rowsAfterTable, c.after) << c.what;
  }
}

// What the user reads: never 「すべて読めました」 alone when no child is in
// the table, the column set aside named, the rows out of the table counted.
TEST(Roster, SummaryWords) {
  // Unread rows, rows past the table and rows born after it are told in that order. When no child
  // at all falls in the table, the advice to choose another column follows, since the column is
  // then probably not the children's.
  const struct {
    const char* what;
    std::string input;
    std::string line;  // after "読み込み: 名簿.csv（UTF-8、N 行） → 書き出し: 結果.csv"
    // Empty when there is nothing to warn about. The reading line still says that all rows were
    // read, so only the note can be missing.
    std::string note;  // --csv
  } cases[] = {
      {"every row read and in the table", "氏名,生年月日\n山田,2020/5/15\n", "（生年月日: 2 列目「生年月日」、すべて読めました）", ""},
      {"adults' dates set aside", "氏名,生年月日,日付\n山田,1985/1/1,2020/5/15\n",
       "（生年月日: 3 列目「日付」（2 列目「生年月日」は大人の生年月日だけのため使いません）、すべて読めました）",
       "注意: 名簿.csv: 生年月日は 3 列目「日付」から読みました（2 列目「生年月日」は大人の生年月日だけのため使いません）。"},
      {"adults' dates kept", "氏名,生年月日\n山田,1985/1/1\n佐藤,1987/1/1\n",
       "（生年月日: 2 列目「生年月日」、読めましたが、表の学年（0歳児クラス～高校3年生）に入る子はいません（高校3年生を過ぎている行: "
       "2 行（2008年4月1日以前の生まれ））。子どもの生年月日の列ではないようです。--column で生年月日の列を選ぶか、その列の見出しを"
       "「生年月日」にしてください）",
       "注意: 名簿.csv: 2 列目「生年月日」には表の学年（0歳児クラス～高校3年生）に入る子はいません（高校3年生を過ぎている行: 2 行"
       "（2008年4月1日以前の生まれ））。子どもの生年月日の列ではないようです。--column で生年月日の列を選ぶか、その列の見出しを"
       "「生年月日」にしてください。"},
      {"adults' dates kept, one row unread", "氏名,生年月日\n山田,1985/1/1\n佐藤,不明\n",
       "（生年月日: 2 列目「生年月日」、読めなかった行: 1 行（3 行目）。読めた行にも表の学年（0歳児クラス～高校3年生）に入る子は"
       "いません（高校3年生を過ぎている行: 1 行（2008年4月1日以前の生まれ））。子どもの生年月日の列ではないようです。--column で"
       "生年月日の列を選ぶか、その列の見出しを「生年月日」にしてください）",
       "注意: 名簿.csv の 1 行は生年月日を読めませんでした（3 行目）。理由は結果のエラー列にあります。2 列目「生年月日」には表の学年"
       "（0歳児クラス～高校3年生）に入る子はいません（高校3年生を過ぎている行: 1 行（2008年4月1日以前の生まれ））。子どもの生年月日"
       "の列ではないようです。--column で生年月日の列を選ぶか、その列の見出しを「生年月日」にしてください。"},
      {"rows past 高校3年生 and after the table among children", "氏名,生年月日\n山田,2020/5/15\n佐藤,2008/4/1\n鈴木,2050/1/1\n"
       "高橋,x\n",
       "（生年月日: 2 列目「生年月日」、読めなかった行: 1 行（5 行目）、高校3年生を過ぎている行: 1 行（2008年4月1日以前の生まれ）、"
       "表の年度より後に生まれる行: 1 行（2044年4月2日以降の生まれ））",
       "注意: 名簿.csv の 1 行は生年月日を読めませんでした（5 行目）。理由は結果のエラー列にあります。高校3年生を過ぎている行: 1 行"
       "（2008年4月1日以前の生まれ）、表の年度より後に生まれる行: 1 行（2044年4月2日以降の生まれ）。"},
  };
  for (const auto& c : cases) {
    const Converted run = convert(c.input);
    ASSERT_FALSE(run.failure) << c.what;
    // The row count comes from the run, so that each case holds only the part in brackets.
    const std::string head = "読み込み: 名簿.csv（UTF-8、" + std::to_string(run.summary.rows) + " 行） → 書き出し: 結果.csv";
    EXPECT_EQ(rosterSummaryLine("名簿.csv", "UTF-8", run.summary, "結果.csv", wrongColumnAdvice(true)), head + c.line)
        << c.what;
    // The same advice text goes into both messages. With true it offers --column, as the expected
    // texts show.
    EXPECT_EQ(missingDatesNote("名簿.csv", run.summary, wrongColumnAdvice(true)), c.note) << c.what;
  }
}

TEST(Roster, TheSummaryHeadingIsShort) {
  // Much longer than the summary will show, with a quoted line break at its end. The cut falls
  // before the break, so the heading stays on one line.
  const std::string longHeading = "生年月日（" + std::string(200, 'x') + "）";
  const Converted run = convert("氏名,\"" + longHeading + "\n\"\n山田,2020/5/15\n");
  ASSERT_FALSE(run.failure);
  // The limit counts bytes and not characters: 生年月日（ takes 5 times 3, or 15, which leaves room for
  // 85 letters before the … is added.
  EXPECT_EQ(run.summary.dateHeading, "生年月日（" + std::string(100 - std::string("生年月日（").size(), 'x') + "…");
}

TEST(Roster, YearColumnsAgreeWithTheGradeTable) {
  // Every day from 1 January 2006 to 31 December 2028, each in a row of its
  // own, so the look-ahead is replayed and the cohort cells are reused: the
  // cell under each year heading is the grade of the table's row for that
  // year, and the other cells are empty.
  std::string input = "生年月日\n";
  // Kept in input order, so that row i + 1 of the output can be held against births[i] without
  // reading its date back.
  std::vector<CivilDate> births;
  // Walks day numbers instead of years, months and days, so that no impossible date arises and 29
  // February comes in leap years by itself. The range makes 8401 rows and reaches from births
  // already past 高校3年生 to births after kToday.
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
  // One column of the roster's own, then the date and 早生まれ, the 19 years, and 備考 with エラー: 24 in
  // all.
  ASSERT_EQ(head.size(), 1u + 2 + 19 + 2);
  for (std::size_t i = 0; i < births.size(); ++i) {
    const std::vector<std::string>& row = rows[i + 1];
    ASSERT_EQ(row.size(), head.size());
    std::vector<std::string> want(19);
    for (const lineData& line : buildGradeRows(births[i], getCurrentFiscalYear(kToday))) {
      for (std::size_t k = 0; k < 19; ++k) {
        // The years begin at cell 3, after the input's single column, the date and 早生まれ.
        if (head[3 + k] == line.yearStr) want[k] = line.gradeName;
      }
    }
    // Cells 3 to 21, the years alone. 備考 at 22 is left out because births past the table or in the
    // future put a note there.
    const std::vector<std::string> got(row.begin() + 3, row.begin() + 22);
    // Stops at the first row that differs and names its date; a fault in the reused cells would
    // otherwise repeat over a whole cohort.
    ASSERT_EQ(got, want) << row[0];
    EXPECT_EQ(row[2], isEarlyBorn(births[i]) ? "○" : "") << row[0];
  }
}

}  // namespace

// What a file is by its first bytes, and what openRoster makes of it: every
// front door asks this before it reads a byte more.
TEST(RosterFile, KindByFirstBytes) {
  using namespace std::string_view_literals;
  struct Case {
    std::string_view head;
    // Finer than the format: the text kinds all lead to csv, and zip and ole both to workbook,
    // since the first bytes show only the container and not what it holds.
    FileKind kind;
    std::optional<RosterFormat> format;  // nullopt: refused, with its message
    // Only the start of the message. The shared advice that follows it is looked for separately,
    // so a change to its wording does not touch this table.
    std::string_view message;
  };
  // The sv suffix matters wherever a head holds \x00, as the zip heads do; without it the view
  // would end at that byte. PK\x05\x06 is how a zip archive without entries begins. Bytes that
  // match no signature are text, and so is an empty file.
  const Case cases[] = {
      {"氏名,生年月日"sv, FileKind::text, RosterFormat::csv, ""},
      {""sv, FileKind::text, RosterFormat::csv, ""},
      {"\xEF\xBB\xBF\xE6\xB0\x8F"sv, FileKind::utf8Signature, RosterFormat::csv, ""},
      {"\xFF\xFE\x0F\x6C"sv, FileKind::utf16le, RosterFormat::csv, ""},
      {"\xFE\xFF\x6C\x0F"sv, FileKind::utf16be, RosterFormat::csv, ""},
      {"PK\x03\x04\x14\x00\x06\x00"sv, FileKind::zip, RosterFormat::workbook, ""},
      {"PK\x05\x06\x00\x00\x00\x00"sv, FileKind::zip, RosterFormat::workbook, ""},
      {"\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1"sv, FileKind::ole, RosterFormat::workbook, ""},
      {"%PDF-1.7"sv, FileKind::pdf, std::nullopt, "PDF ファイルのようです。"},
      {"\x89PNG\r\n\x1A\n"sv, FileKind::png, std::nullopt, "画像ファイル（PNG）のようです。"},
      {"\xFF\xD8\xFF\xE0"sv, FileKind::jpeg, std::nullopt, "画像ファイル（JPEG）のようです。"},
      {"GIF89a\x01\x00"sv, FileKind::gif, std::nullopt, "画像ファイル（GIF）のようです。"},
      // The start of a signature alone is text: a file of one byte 0xFF.
      {"\xFF"sv, FileKind::text, RosterFormat::csv, ""},
  };
  for (const Case& c : cases) {
    // PrintToString escapes the bytes, so that a binary head stays readable in a failure.
    EXPECT_EQ(identify(c.head), c.kind) << testing::PrintToString(c.head);
    const Result<RosterFormat> format = openRoster(c.head);
    if (c.format) {
      ASSERT_TRUE(format) << format.error().message();
      EXPECT_EQ(format.value(), *c.format);
    } else {
      ASSERT_FALSE(format);
      // rfind with position 0 can match only at the very start, so this asks whether the message
      // begins with the expected words without searching the rest.
      EXPECT_EQ(format.error().message().rfind(c.message, 0), 0u) << format.error().message();
      EXPECT_NE(format.error().message().find(kRosterFileAdvice), std::string::npos);
    }
  }
  // A head that could still be a signature waits for more bytes.
  EXPECT_TRUE(isUndecidedHead("\xEF\xBB"sv));
  // identify calls the beginning of a signature text, as it does 0xFF above. A caller that
  // receives a file in pieces therefore has to ask isUndecidedHead first, or a zip cut after PK
  // would be taken for CSV.
  EXPECT_TRUE(isUndecidedHead("PK"sv));
  EXPECT_FALSE(isUndecidedHead("PK\x03\x04"sv));
  // 氏 begins with 0xE6, which starts none of the signatures above, so further bytes could not
  // change the answer and there is no need to wait.
  EXPECT_FALSE(isUndecidedHead("氏名"sv));
}
