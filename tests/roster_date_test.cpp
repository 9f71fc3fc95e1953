/*
 * Checks the roster's date readers on a whole cell, on separate year, month and day cells, and on
 * an era cell beside them. The first tests take the dialogue's parseDate as the reference; the
 * later ones compare with texts written out, so an error common to both readers would still show.
 * Dates and failures meet as strings through dateText, and the looksLike predicates are run on the
 * parsers' own cases, so that the two stay in step. The tests share no changing state and can run
 * in any order.
 */
#include "calendar/roster_date.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "calendar/birth_date.h"
#include "calendar/school_year.h"

namespace {

// Folds a result into one string, so that a date and a refusal go through the same EXPECT_EQ. The
// "error: " prefix begins no formatted date, so a refusal cannot pass for an expected date.
std::string dateText(const Result<CivilDate>& r) {
  return r.ok() ? formatDate(r.value()) : "error: " + r.error().message();
}

// Every form the dialogue takes reads to the same date here. The inputs are
// the dialogue's own accepted cases.
TEST(RosterDate, TakesWhatTheDialogueTakes) {
  // \xc2\x85 is U+0085 NEXT LINE in UTF-8. Its literal is closed before 2020 because a hex escape
  // swallows every hex digit that follows it. R7981 is the last era year inside the calendar: 2019
  // + 7981 - 1 = 9999.
  const std::string_view inputs[] = {
      "2020.5.15", "2020.05.15", "2020.5.15　", " \t2020.5.15\r\n", "\xc2\x85" "2020.5.15\xc2\x85",
      "2020.01.1", "R2.5.15", "r2.5.15", "R.2.5.15", "R 2.5.15", "R . 2.5.15", "R　2.5.15",
      "　R2.5.15　", "令和2.5.15", "令和 2.5.15", "令和.2.5.15", "r3.4.15", "R2.05.05", "R1.5.1",
      "H31.4.30", "h31.4.30", "平成31.4.30", "H1.1.8", "S64.1.7", "s64.1.7", "昭和64.1.7",
      "S1.12.25", "1926.12.24", "2020.2.29", "R2.2.29", "2000.02.29", "H12.2.29", "0999.1.1",
      "0000.1.1", "0000.2.29", "9999.12.31", "R7981.12.31", "R2020.5.15",
  };
  for (const std::string_view input : inputs) {
    const Result<CivilDate> dialogue = parseDate(input);
    // Stops the test, since value() below needs a date. A failure here means the dialogue has
    // stopped taking the form, and says nothing about the roster's reader.
    ASSERT_TRUE(dialogue.ok()) << input;
    EXPECT_EQ(dateText(parseRosterDate(input)), formatDate(dialogue.value())) << input;
  }
}

// Every month and day number from 0 to 32 over the three eras and around
// them, in the dialogue's forms and in the roster's: where the dialogue takes
// the dotted form, every form gives its date; where it refuses it, every form
// is refused.
TEST(RosterDate, SweepAgainstTheDialogue) {
  // 107 years of 14 months and 33 days give 49434 dates, each in several spellings. That is why
  // the checks inside use ASSERT: a single fault would otherwise print thousands of failures.
  for (int y = 1925; y <= 2031; ++y) {
    for (int m = 0; m <= 13; ++m) {
      for (int d = 0; d <= 32; ++d) {
        const std::string ys = std::to_string(y), ms = std::to_string(m), ds = std::to_string(d);
        const std::string mm = (m < 10 ? "0" : "") + ms, dd = (d < 10 ? "0" : "") + ds;

        const Result<CivilDate> western = parseDate(ys + "." + ms + "." + ds);
        // Stays empty when the dialogue refuses the date. It is then not compared, because the
        // ASSERT_EQ on ok() below lets only agreeing results through.
        const std::string want = western.ok() ? formatDate(western.value()) : "";
        for (const std::string& text :
             {ys + "." + ms + "." + ds, ys + "." + mm + "." + dd, ys + "/" + ms + "/" + ds,
              ys + "/" + mm + "/" + dd, ys + "-" + mm + "-" + dd, ys + "年" + ms + "月" + ds + "日",
              ys + "/" + ms + "/" + ds + " 0:00"}) {
          const Result<CivilDate> r = parseRosterDate(text);
          ASSERT_EQ(r.ok(), western.ok()) << text << " " << dateText(r);
          if (r.ok()) {
            ASSERT_EQ(formatDate(r.value()), want) << text;
          }
        }

        // A year is written in every era begun by then, even one long over: 2020 gives R2, H32 and
        // S95. The last two must be refused by both readers.
        for (const Gengo& era : gengoList) {
          // Era years count from 1, so 2019 in 令和 is 2019 - 2019 + 1 = 1. Computed in int, a year
          // before the era falls below 1 and is skipped: 1925 - 1926 + 1 = 0. The starting year
          // stays in, with its days before the era's first.
          const int n = y - static_cast<int>(era.StartYear) + 1;
          if (n < 1) continue;
          const std::string ns = std::to_string(n);
          const std::string nn = (n < 10 ? "0" : "") + ns;
          const std::string letter(era.Alpha), name(era.Name);
          const Result<CivilDate> dialogue = parseDate(letter + ns + "." + ms + "." + ds);
          const std::string eraWant = dialogue.ok() ? formatDate(dialogue.value()) : "";
          // Only the last spelling can hold 元, and only in year 1; from year 2 on it equals the
          // fifth.
          for (const std::string& text :
               {letter + ns + "." + ms + "." + ds, name + ns + "." + ms + "." + ds,
                letter + nn + "." + mm + "." + dd, letter + ns + "/" + ms + "/" + ds,
                name + ns + "年" + ms + "月" + ds + "日", letter + ns + "年" + ms + "月" + ds + "日",
                name + (n == 1 ? "元" : ns) + "年" + ms + "月" + ds + "日"}) {
            const Result<CivilDate> r = parseRosterDate(text);
            ASSERT_EQ(r.ok(), dialogue.ok()) << text << " " << dateText(r);
            if (r.ok()) {
              ASSERT_EQ(formatDate(r.value()), eraWant) << text;
            }
          }
        }
      }
    }
  }
}

// 2020/5/15 and its kin are read without the general scanner; a space in
// front sends the same cell the general way, which must agree to the byte.
TEST(RosterDate, PlainFormAsTheLongWay) {
  // Each near miss leaves the plain form at another place: a field too long or short, a doubled or
  // missing mark, a letter, a trailing space. "2020/5/15 0:00" starts as a plain date and still
  // has to be read with its time.
  const std::string_view cells[] = {
      "2020/5/15", "2020/05/15", "2020-5-1", "2020.12.31", "2020/2/29", "2019/2/29", "2020/13/1",
      "2020/0/1", "2020/1/0", "2020/1/32", "0000/1/1", "9999/12/31", "2020/5-15", "2020/5/15/",
      "2020/5/", "2020//15", "2020/515", "2020/5/156", "2020/123/1", "20201/5/15", "202/5/15",
      "2020/5/1a", "2020/5/15 0:00", "2020,5,15", "2020/5/15 ", "2020/５/15", "2020/5/1", "2020/5",
  };
  for (const std::string_view cell : cells) {
    std::string padded = " ";
    padded.append(cell);
    // Refusals are compared too. The quoted cell is trimmed in the message, so the added space
    // leaves no trace in the text.
    EXPECT_EQ(dateText(parseRosterDate(cell)), dateText(parseRosterDate(padded))) << cell;
  }
}

TEST(RosterDate, RosterForms) {
  // Era years resolve as start + number - 1: R2 is 2019 + 2 - 1 = 2020, h31 is 1989 + 31 - 1 =
  // 2019, S64 is 1926 + 64 - 1 = 1989. A time of day must be well formed but does not move the
  // date, not even 23:59:59.
  const struct {
    std::string_view input;
    std::string_view want;
  } cases[] = {
      {"2020/5/15", "2020年5月15日"},
      {"2020/05/15", "2020年5月15日"},
      {"2020-05-15", "2020年5月15日"},
      {"2020-5-15", "2020年5月15日"},
      {"2020年5月15日", "2020年5月15日"},
      {"2020年05月15日", "2020年5月15日"},
      {"R2/5/15", "2020年5月15日"},
      {"R02.05.15", "2020年5月15日"},
      {"R0002.5.15", "2020年5月15日"},  // leading zeros of any length
      {"R2年5月15日", "2020年5月15日"},
      {"令和2年5月15日", "2020年5月15日"},
      {"令和 2年 5月 5日", "2020年5月5日"},  // padded to align, as documents do
      {"令和　2年　5月　5日", "2020年5月5日"},
      {"令和元年5月1日", "2019年5月1日"},
      {"R元.5.1", "2019年5月1日"},
      {"平成元年1月8日", "1989年1月8日"},
      {"平成31年4月30日", "2019年4月30日"},
      {"昭和64年1月7日", "1989年1月7日"},
      {"h31/4/30", "2019年4月30日"},
      // U+FF10.. FULLWIDTH DIGITs, U+FF0F SOLIDUS, U+FF0E FULL STOP, U+FF32 R, U+FF52 r
      {"２０２０／５／１５", "2020年5月15日"},
      {"Ｒ２．５．１５", "2020年5月15日"},
      {"ｒ２．５．１５", "2020年5月15日"},
      {"２０２０年５月１５日", "2020年5月15日"},
      {"令和２年５月１５日", "2020年5月15日"},
      {"２０２０－０５－１５", "2020年5月15日"},
      {"2020/５/15", "2020年5月15日"},  // widths may mix; marks may not
      // A time of day, as Excel writes a date-time cell.
      {"2020/5/15 0:00", "2020年5月15日"},
      {"2020/5/15 12:34:56", "2020年5月15日"},
      {"2020/5/15 23:59:59", "2020年5月15日"},
      {"2020/05/15  00:00", "2020年5月15日"},
      {"2020/5/15　0:00", "2020年5月15日"},  // U+3000 between
      {"２０２０／５／１５　０：００", "2020年5月15日"},
      {"R2.5.15 0:00", "2020年5月15日"},
      {"令和2年5月15日 9:30", "2020年5月15日"},
      {"2020-05-15T00:00:00", "2020年5月15日"},
      {"2020-05-15T08:30", "2020年5月15日"},
      {" 2020/5/15 0:00 \r\n", "2020年5月15日"},
      // The eras' first and last days.
      {"R1/5/1", "2019年5月1日"},
      {"H31/4/30", "2019年4月30日"},
      {"H1/1/8", "1989年1月8日"},
      {"S64/1/7", "1989年1月7日"},
      {"S1/12/25", "1926年12月25日"},
      {"R7981/12/31", "9999年12月31日"},
      {"0000/2/29", "0000年2月29日"},
      {"9999/12/31", "9999年12月31日"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(dateText(parseRosterDate(c.input)), c.want) << c.input;
  }
}

// The wording is compared whole, because these texts are what the user reads. The table also fixes
// which fault is told when a cell has more than one.
TEST(RosterDate, Errors) {
  using namespace std::string_view_literals;
  // 43966 is the number Excel stores for 2020/5/15, yet it gets the advice for numbers, while the
  // eight digits of 20200515 get the advice on separators. R7982 is refused because 2019 + 7982 -
  // 1 = 10000. The era year made of a long run of nines exceeds a 64-bit integer and must end in
  // the same message instead of wrapping to some valid year.
  const struct {
    std::string_view input;
    std::string_view want;
  } cases[] = {
      {"", "生年月日が空です"},
      {" \t　\r\n", "生年月日が空です"},
      {"山田", "「山田」は日付として読めません"},
      {" 山田 太郎 ", "「山田 太郎」は日付として読めません"},  // quoted as trimmed
      {"sample", "「sample」は日付として読めません"},
      {"R", "「R」は日付として読めません"},
      {"令和", "「令和」は日付として読めません"},
      {"2020/5", "「2020/5」は日付として読めません"},
      {"2020.5", "「2020.5」は日付として読めません"},
      {"2020/5/15/", "「2020/5/15/」は日付として読めません"},
      {"2020/123/1", "「2020/123/1」は日付として読めません"},
      {"2020/5/123", "「2020/5/123」は日付として読めません"},
      {"2020年5月15", "「2020年5月15」は日付として読めません"},
      {"元年5月1日", "「元年5月1日」は日付として読めません"},  // 元 needs an era
      {"R..2.5.15", "「R..2.5.15」は日付として読めません"},
      {"2020/5/15 山田", "「2020/5/15 山田」は日付として読めません"},
      {"2020/5/15T00:00", "「2020/5/15T00:00」は日付として読めません"},  // T only in ISO's form
      {"ſ64.1.7", "「ſ64.1.7」は日付として読めません"},  // U+017F is no era letter
      {"May 15, 2020", "「May 15, 2020」は日付として読めません"},
      // Numbers: Excel's serial day numbers are not guessed.
      {"43966", "「43966」は日付ではなく数値です。Excel で列の表示形式を「日付」にしてから保存してください"},
      {"43966.5", "「43966.5」は日付ではなく数値です。Excel で列の表示形式を「日付」にしてから保存してください"},
      {"４３９６６", "「４３９６６」は日付ではなく数値です。Excel で列の表示形式を「日付」にしてから保存してください"},
      {"20200515", "「20200515」は年・月・日の区切りがありません（例: 2020/5/15）"},
      {"5/15/2020", "「5/15/2020」は年・月・日の順に書いてください（例: 2020/5/15）"},
      {"15.5.2020", "「15.5.2020」は年・月・日の順に書いてください（例: 2020/5/15）"},
      {"5/15/2020 0:00", "「5/15/2020 0:00」は年・月・日の順に書いてください（例: 2020/5/15）"},
      {"2020/5-15", "「2020/5-15」は区切りの記号がそろっていません"},
      {"2020.5/15", "「2020.5/15」は区切りの記号がそろっていません"},
      {"2020年5/15", "「2020年5/15」は区切りの記号がそろっていません"},
      {"2020/5月15日", "「2020/5月15日」は区切りの記号がそろっていません"},
      {"2020年5月15/", "「2020年5月15/」は区切りの記号がそろっていません"},
      {"2020/5/15 24:00", "「2020/5/15 24:00」の時刻が読めません"},
      {"2020/5/15 0:60", "「2020/5/15 0:60」の時刻が読めません"},
      {"2020/5/15 0:0", "「2020/5/15 0:0」の時刻が読めません"},
      {"2020/5/15 0:00:60", "「2020/5/15 0:00:60」の時刻が読めません"},
      {"2020/5/15 0", "「2020/5/15 0」の時刻が読めません"},
      {"2020/5/15 0:00 PM", "「2020/5/15 0:00 PM」の時刻が読めません"},
      {"2020-05-15T00:00:00Z", "「2020-05-15T00:00:00Z」の時刻が読めません"},
      // Western years: four digits, never guessed.
      {"20/5/15", "「20/5/15」の年は西暦4桁で書いてください"},
      {"20.5.15", "「20.5.15」の年は西暦4桁で書いてください"},
      {"02年5月15日", "「02年5月15日」の年は西暦4桁で書いてください"},
      {"999/1/1", "「999/1/1」の年は西暦4桁で書いてください"},
      {"10000/1/1", "「10000/1/1」の年は西暦4桁で書いてください"},
      {"20/2/30", "「20/2/30」の年は西暦4桁で書いてください"},  // the year is told first
      // Days the calendar does not have.
      {"2020/2/30", "「2020/2/30」は暦にない日付です"},
      {"2019/2/29", "「2019/2/29」は暦にない日付です"},
      {"1900/2/29", "「1900/2/29」は暦にない日付です"},
      {"2020/4/31", "「2020/4/31」は暦にない日付です"},
      {"2020/13/1", "「2020/13/1」は暦にない日付です"},
      {"2020/0/1", "「2020/0/1」は暦にない日付です"},
      {"2020/1/0", "「2020/1/0」は暦にない日付です"},
      {"2020年5月32日", "「2020年5月32日」は暦にない日付です"},
      {"R2/2/30", "「R2/2/30」は暦にない日付です"},
      {"R0.5.15", "「R0.5.15」は暦にない日付です"},  // eras count from 元年
      {"令和00年5月15日", "「令和00年5月15日」は暦にない日付です"},
      {"R7982.1.1", "「R7982.1.1」は9999年より後の日付です"},
      {"R99999999999999999999999.1.1", "「R99999999999999999999999.1.1」は9999年より後の日付です"},
      // Outside the era; the present era's span has no end yet.
      {"R1.4.30", "「R1.4.30」は令和の期間外です（2019年5月1日～）"},
      {"令和元年4月30日", "「令和元年4月30日」は令和の期間外です（2019年5月1日～）"},
      {"H31.5.1", "「H31.5.1」は平成の期間外です（1989年1月8日～2019年4月30日）"},
      {"H1/1/7", "「H1/1/7」は平成の期間外です（1989年1月8日～2019年4月30日）"},
      {"平成32年1月1日", "「平成32年1月1日」は平成の期間外です（1989年1月8日～2019年4月30日）"},
      {"S64.1.8", "「S64.1.8」は昭和の期間外です（1926年12月25日～1989年1月7日）"},
      {"S1.12.24", "「S1.12.24」は昭和の期間外です（1926年12月25日～1989年1月7日）"},
      {"Ｓ１．１２．２４", "「Ｓ１．１２．２４」は昭和の期間外です（1926年12月25日～1989年1月7日）"},
  };
  for (const auto& c : cases) {
    const Result<CivilDate> r = parseRosterDate(c.input);
    // error() below may be asked only of a failed result, so a cell that reads stops the test
    // here.
    ASSERT_FALSE(r.ok()) << c.input;
    EXPECT_EQ(r.error().message(), c.want) << c.input;
  }
}

// The quoted cell is shown safely: cut after 100 bytes, and no byte that
// would break the line or is not UTF-8.
TEST(RosterDate, QuotedCell) {
  using namespace std::string_view_literals;
  const std::string longName(150, 'a');
  // 40 characters make 120 bytes. The 34th would end at byte 102, so the cut falls back to byte
  // 99.
  const std::string kanji100 = [] {
    std::string s;
    for (int i = 0; i < 40; ++i) s += "山";  // three bytes each: 33 fit in 100
    return s;
  }();
  const std::string fits(100, 'b');
  // The sv suffix keeps the NUL in "山\0田"; without it the view would end there. A valid but
  // unwanted character becomes one U+FFFD however many bytes it has, while broken UTF-8 is
  // replaced byte by byte: \xe5\xb1, the first two bytes of 山, gives two. The trailing \x01 is not
  // trimmed as a space is, so 2020/2/30 is told as unreadable and not as missing from the
  // calendar.
  const struct {
    std::string_view input;
    std::string want;
  } cases[] = {
      {longName, "「" + std::string(100, 'a') + "…」は日付として読めません"},
      {fits, "「" + fits + "」は日付として読めません"},  // exactly 100: not cut
      {kanji100, "「" + kanji100.substr(0, 99) + "…」は日付として読めません"},  // cut between characters
      {"山\0田"sv, "「山\uFFFD田」は日付として読めません"},
      {"山\n田", "「山\uFFFD田」は日付として読めません"},
      {"山\x7f田", "「山\uFFFD田」は日付として読めません"},
      {"山\xc2\x80田", "「山\uFFFD田」は日付として読めません"},  // U+0080, a C1 control
      {"山\u202e田", "「山\uFFFD田」は日付として読めません"},  // RIGHT-TO-LEFT OVERRIDE
      {"山\u2028田", "「山\uFFFD田」は日付として読めません"},  // LINE SEPARATOR
      {"山\xff\xfe田", "「山\uFFFD\uFFFD田」は日付として読めません"},
      {"\xe5\xb1", "「\uFFFD\uFFFD」は日付として読めません"},  // a character cut short
      {"2020/2/30\x01", "「2020/2/30\uFFFD」は日付として読めません"},
  };
  for (const auto& c : cases) {
    const Result<CivilDate> r = parseRosterDate(c.input);
    ASSERT_FALSE(r.ok()) << c.input;
    EXPECT_EQ(r.error().message(), c.want) << c.input;
  }

  // A huge cell gives a short message.
  const std::string huge(1 << 20, '\x01');
  const Result<CivilDate> r = parseRosterDate(huge);
  ASSERT_FALSE(r.ok());
  // The limit counts the bytes shown, not those read. Each \x01 turns into a U+FFFD of three
  // bytes, so 33 of them make 99 and a 34th would pass 100.
  EXPECT_EQ(r.error().message(), "「" + [] {
    std::string s;
    for (int i = 0; i < 33; ++i) s += "\uFFFD";
    return s;
  }() + "…」は日付として読めません");
}

// A year read alone is not held to four digits: "1" is taken here. That rule comes in when the
// parts are joined to a date, as ThreeCells shows with "20".
TEST(RosterYear, ReadsWesternAndEraYears) {
  struct Case {
    std::string_view input;
    std::int64_t year;
    const char* era;  // nullptr: western
  };
  // H31 and 令和元 both give 2019, so only the era pointer tells them apart.
  const Case cases[] = {
      {"2020", 2020, nullptr},  {" 2020年 ", 2020, nullptr}, {"２０２０", 2020, nullptr},
      {"R2", 2020, "令和"},      {"r2", 2020, "令和"},         {"R 02", 2020, "令和"},
      {"R.2", 2020, "令和"},     {"令和2", 2020, "令和"},      {"令和元", 2019, "令和"},
      {"令和元年", 2019, "令和"}, {"Ｒ２", 2020, "令和"},       {"H31", 2019, "平成"},
      {"平成元年", 1989, "平成"}, {"S64", 1989, "昭和"},        {"昭和元", 1926, "昭和"},
      {"1", 1, nullptr},
  };
  for (const Case& c : cases) {
    const Result<RosterYear> r = parseRosterYear(c.input);
    // The streamed text is evaluated only when the assertion fails, so error() is not asked of a
    // good result.
    ASSERT_TRUE(r.ok()) << c.input << ": " << r.error().message();
    EXPECT_EQ(r.value().year, c.year) << c.input;
    if (c.era == nullptr) {
      EXPECT_EQ(r.value().era, nullptr) << c.input;
    } else {
      ASSERT_NE(r.value().era, nullptr) << c.input;
      EXPECT_EQ(r.value().era->Name, c.era) << c.input;
    }
  }
}

// An era year is refused only when the whole year lies outside the era. H31 passes above although
// 平成 ends in April 2019; the day decides that later. H32 and S65 have no day inside.
TEST(RosterYear, RejectsWhatIsNoYear) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"", "「」は年として読めません"},
      {"20201", "「20201」は年として読めません"},
      {"2020/5", "「2020/5」は年として読めません"},
      {"令和", "「令和」は年として読めません"},
      {"X2", "「X2」は年として読めません"},
      {"R0", "「R0」は暦にない年です"},
      {"0", "「0」は暦にない年です"},
      {"H32", "「H32」は平成の期間外です（1989年1月8日～2019年4月30日）"},
      {"S65", "「S65」は昭和の期間外です（1926年12月25日～1989年1月7日）"},
  };
  for (const auto& [input, want] : cases) {
    const Result<RosterYear> r = parseRosterYear(input);
    ASSERT_FALSE(r.ok()) << input;
    EXPECT_EQ(r.error().message(), want) << input;
  }
}

// True does not promise a date: 2020/2/30 looks like one and is still refused by parseRosterDate.
// Three numbers with hyphens are not enough, as 03-1234-5678 shows.
TEST(RosterDate, WrittenLikeADate) {
  // Dates, and dates with a fault of their own parts: a child's cell, never
  // a heading. Text, numbers and eight digits are not.
  const std::pair<std::string_view, bool> cases[] = {
      {"2020/5/15", true},  {" R2.5.15 ", true}, {"2020/2/30", true},  {"20/5/15", true},
      {"5/15/2020", true},  {"2020/5-15", true}, {"R1.4.30", true},    {"2020/5/15 25:00", true},
      {"R9999.1.1", true},  {"", false},         {"生年月日", false},  {"43966", false},
      {"20200515", false},  {"2020/5", false},   {"03-1234-5678", false}, {"R2", false},
  };
  for (const auto& [cell, want] : cases) EXPECT_EQ(looksLikeRosterDate(cell), want) << cell;
}

// A fault in one cell quotes that cell. A fault of the whole date quotes the three joined, as in
// 「2021年2月29日」, because no single cell is wrong.
TEST(RosterDate, ThreeCells) {
  const struct {
    std::string_view year, month, day;
    std::string want;
  } cases[] = {
      {"2020", "5", "15", "2020年5月15日"},
      {" 令和元年 ", "5月", "1日", "2019年5月1日"},
      {"R2", "０５", "１５", "2020年5月15日"},
      {"H31", "4", "30", "2019年4月30日"},
      {"", " ", "", "error: 生年月日が空です"},
      {"2020", "", "", "error: 生年月日の月・日が空です"},
      {"", "5", "15", "error: 生年月日の年が空です"},
      {"x", "5", "15", "error: 「x」は年として読めません"},
      {"H32", "1", "1", "error: 「H32」は平成の期間外です（1989年1月8日～2019年4月30日）"},
      {"2020", "五", "15", "error: 「五」は月として読めません"},
      {"2020", "5", "115", "error: 「115」は日として読めません"},
      {"2021", "2", "29", "error: 「2021年2月29日」は暦にない日付です"},
      {"2020", "13", "1", "error: 「2020年13月1日」は暦にない日付です"},
      {"20", "5", "15", "error: 「20年5月15日」の年は西暦4桁で書いてください"},
      {"令和元", "4", "30", "error: 「令和元年4月30日」は令和の期間外です（2019年5月1日～）"},
  };
  for (const auto& c : cases) {
    const Result<CivilDate> r = parseRosterDateParts(c.year, c.month, c.day);
    EXPECT_EQ(dateText(r), c.want) << c.year << "," << c.month << "," << c.day;
    // Written like a date exactly when the year, month and day are each
    // readable, whether or not the day exists.
    const bool partsRead = r.ok() || c.want.find("暦にない日付") != std::string::npos ||
                           c.want.find("西暦4桁") != std::string::npos || c.want.find("令和の期間外") != std::string::npos;
    EXPECT_EQ(looksLikeRosterDateParts(c.year, c.month, c.day), partsRead) << c.year << "," << c.month << "," << c.day;
  }
}

// Excel's date display with the weekday, yyyy/m/d(aaa) and (aaaa), behind
// every shape the roster reads: right weekdays read, a wrong one is the row's
// error naming both, a bracket holding anything else is no date.
TEST(RosterDate, Weekdays) {
  // 1969/12/28 and 0000/1/1 lie before 1970/1/1, where a day count from that date is negative and
  // a plain C++ remainder would be too. A wrong weekday is told with the date as written, without
  // bracket or time; the other errors quote the whole cell.
  const struct {
    std::string_view cell;
    std::string want;
  } cases[] = {
      {"2020/5/15(金)", "2020年5月15日"},
      {"2020/5/15（金）", "2020年5月15日"},
      {"2020/5/15(金曜日)", "2020年5月15日"},
      {"2020/5/15（金曜）", "2020年5月15日"},
      {"2020/5/15 (金)", "2020年5月15日"},
      {"2020/5/15( 金 )", "2020年5月15日"},
      {"2020-05-15(金)", "2020年5月15日"},
      {"2020.5.15(金)", "2020年5月15日"},
      {"2020年5月15日(金曜日)", "2020年5月15日"},
      {"2020年5月15日（金）", "2020年5月15日"},
      {"R2.5.15(金)", "2020年5月15日"},
      {"R02.05.15（金）", "2020年5月15日"},
      {"令和2年5月15日(金)", "2020年5月15日"},
      {"令和元年5月1日(水)", "2019年5月1日"},
      {"２０２０／５／１５（金）", "2020年5月15日"},
      {"2020/5/15(金) 0:00", "2020年5月15日"},
      {"2021/4/1(木)", "2021年4月1日"},
      {"2000/2/29(火)", "2000年2月29日"},
      {"1970/1/1(木)", "1970年1月1日"},
      {"1969/12/28(日)", "1969年12月28日"},
      {"0000/1/1(土)", "0000年1月1日"},
      {"2020/5/15(木)", "error: 2020/5/15 は金曜日です（「木」と書かれています）"},
      {"2020/5/15（木曜日）", "error: 2020/5/15 は金曜日です（「木曜日」と書かれています）"},
      {"2020年5月15日 (土曜)", "error: 2020年5月15日 は金曜日です（「土曜」と書かれています）"},
      {"R2.5.15(日)", "error: R2.5.15 は金曜日です（「日」と書かれています）"},
      {"2020/5/15(木) 0:00", "error: 2020/5/15 は金曜日です（「木」と書かれています）"},
      // The date's own faults come first: no weekday can be checked.
      {"2020/2/30(日)", "error: 「2020/2/30(日)」は暦にない日付です"},
      {"R1.4.30(火)", "error: 「R1.4.30(火)」は令和の期間外です（2019年5月1日～）"},
      {"2020/5/15(予定)", "error: 「2020/5/15(予定)」は日付として読めません"},
      {"2020/5/15(金", "error: 「2020/5/15(金」は日付として読めません"},
      {"2020/5/15()", "error: 「2020/5/15()」は日付として読めません"},
      {"2020/5/15(金)(金)", "error: 「2020/5/15(金)(金)」は日付として読めません"},
      {"2020/5/15(Fri)", "error: 「2020/5/15(Fri)」は日付として読めません"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(dateText(parseRosterDate(c.cell)), c.want) << c.cell;
    // A wrong weekday is still a date written as one: a child's cell.
    EXPECT_EQ(looksLikeRosterDate(c.cell), c.want.find("読めません") == std::string::npos) << c.cell;
  }
  // The dialogue's own input takes no weekday.
  EXPECT_FALSE(parseDate("2020.5.15(金)").ok());
}

TEST(RosterDate, EraColumn) {
  // An era cell may hold the name, its first character or its letter, but nothing more: 令和2 brings
  // a year along and gives no era.
  const struct {
    std::string_view cell;
    std::string_view era;  // the era's name, or empty for none
  } eras[] = {
      {"令和", "令和"}, {"平成", "平成"}, {"昭和", "昭和"}, {"R", "令和"}, {"r", "令和"}, {"H", "平成"},
      {"h", "平成"},   {"S", "昭和"},   {"s", "昭和"},   {"令", "令和"}, {"平", "平成"}, {"昭", "昭和"},
      {" 令和　", "令和"}, {"Ｒ", "令和"}, {"ｈ", "平成"}, {"大正", ""}, {"T", ""}, {"RH", ""},
      {"令和2", ""},    {"", ""},         {"和", ""},
  };
  for (const auto& c : eras) {
    const Gengo* era = parseRosterEra(c.cell);
    // No era and an empty expectation both become the empty view, so one comparison serves both
    // outcomes and a null pointer is not followed.
    EXPECT_EQ(era == nullptr ? std::string_view() : era->Name, c.era) << c.cell;
  }

  // With an era given, the year cell must be a bare number or 元, so R2 is refused there. An
  // unknown era is told before anything else. A row with only the era filled names its missing
  // parts, while four empty cells give the plain message for no birth date.
  const struct {
    std::string_view era, year, month, day;
    std::string want;
  } cases[] = {
      {"令和", "2", "5", "15", "2020年5月15日"},
      {"R", "02", "05", "15", "2020年5月15日"},
      {"r", "2年", "5月", "15日", "2020年5月15日"},
      {"令", "元", "5", "1", "2019年5月1日"},
      {"令和", "元年", "5", "1", "2019年5月1日"},
      {"H", "31", "4", "30", "2019年4月30日"},
      {"平成", "1", "1", "8", "1989年1月8日"},
      {"S", "64", "1", "7", "1989年1月7日"},
      {"昭", "1", "12", "25", "1926年12月25日"},
      {"", "2020", "5", "15", "2020年5月15日"},      // a western year leaves the era empty
      {"令和", "2", "5", "15(金)", "2020年5月15日"},
      {"令和", "2", "5", "15(木)", "error: 令和2年5月15日 は金曜日です（「木」と書かれています）"},
      {"令和", "元", "4", "30", "error: 「令和元年4月30日」は令和の期間外です（2019年5月1日～）"},
      {"平成", "31", "5", "1", "error: 「平成31年5月1日」は平成の期間外です（1989年1月8日～2019年4月30日）"},
      {"昭和", "64", "1", "8", "error: 「昭和64年1月8日」は昭和の期間外です（1926年12月25日～1989年1月7日）"},
      {"令和", "0", "5", "15", "error: 「令和0年5月15日」は暦にない日付です"},
      {"令和", "2", "2", "30", "error: 「令和2年2月30日」は暦にない日付です"},
      {"大正", "2", "5", "15", "error: 「大正」は元号として読めません（令和・平成・昭和、R・H・S）"},
      {"令和", "R2", "5", "15", "error: 「R2」は年として読めません（元号の列があるため、年は数字だけで書きます）"},
      {"令和", "", "5", "15", "error: 生年月日の年が空です"},
      {"令和", "", "", "", "error: 生年月日の年・月・日が空です"},
      {"", "", "", "", "error: 生年月日が空です"},
  };
  for (const auto& c : cases) {
    const Result<CivilDate> r = parseRosterDateParts(c.era, c.year, c.month, c.day);
    EXPECT_EQ(dateText(r), c.want) << c.era << "," << c.year << "," << c.month << "," << c.day;
    // Here 期間外 needs no era name: each such case fails by its day, after the year cell has been
    // read. A wrong weekday also leaves the parts readable.
    const bool partsRead = r.ok() || c.want.find("曜日です") != std::string::npos ||
                           c.want.find("期間外") != std::string::npos || c.want.find("暦にない") != std::string::npos;
    EXPECT_EQ(looksLikeRosterDateParts(c.era, c.year, c.month, c.day), partsRead)
        << c.era << "," << c.year << "," << c.month << "," << c.day;
  }
  // Three cells take the weekday on the day too.
  EXPECT_EQ(dateText(parseRosterDateParts("2020", "5", "15日（金）")), "2020年5月15日");
}

}  // namespace
