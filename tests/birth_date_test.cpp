#include "calendar/birth_date.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

namespace {

constexpr std::string_view kDateErrorText = "無効な日付形式、または暦上存在しない日付です";

// Inputs as C++ literals: a hex escape runs on over following hex digits, so
// "\xb2" "2" is written as two literals. Expected messages are raw strings,
// where \x.. and \" are the message's own bytes.

TEST(BirthDate, Accepted) {
  const struct {
    std::string_view input;
    std::string_view want;
  } cases[] = {
      {"2020.5.15", "2020年5月15日"},
      {"2020.05.15", "2020年5月15日"},
      {"2020.5.15　", "2020年5月15日"},  // U+3000 IDEOGRAPHIC SPACE
      {" \t2020.5.15\r\n", "2020年5月15日"},
      {"\xc2\x85" "2020.5.15\xc2\x85", "2020年5月15日"},  // U+0085 NEXT LINE is white space
      {"2020.01.1", "2020年1月1日"},
      {"R2.5.15", "2020年5月15日"},
      {"r2.5.15", "2020年5月15日"},
      {"R.2.5.15", "2020年5月15日"},
      {"R 2.5.15", "2020年5月15日"},
      {"R . 2.5.15", "2020年5月15日"},
      {"R　2.5.15", "2020年5月15日"},  // U+3000 between letter and year
      {"　R2.5.15　", "2020年5月15日"},
      {"令和2.5.15", "2020年5月15日"},
      {"令和 2.5.15", "2020年5月15日"},
      {"令和.2.5.15", "2020年5月15日"},
      {"r3.4.15", "2021年4月15日"},
      {"R2.05.05", "2020年5月5日"},
      {"R1.5.1", "2019年5月1日"},  // first day of 令和
      {"H31.4.30", "2019年4月30日"},  // last day of 平成
      {"h31.4.30", "2019年4月30日"},
      {"平成31.4.30", "2019年4月30日"},
      {"H1.1.8", "1989年1月8日"},  // first day of 平成
      {"S64.1.7", "1989年1月7日"},  // last day of 昭和
      {"s64.1.7", "1989年1月7日"},
      {"昭和64.1.7", "1989年1月7日"},
      {"S1.12.25", "1926年12月25日"},  // first day of 昭和
      {"1926.12.24", "1926年12月24日"},  // western: no era range applies
      {"2020.2.29", "2020年2月29日"},
      {"R2.2.29", "2020年2月29日"},
      {"2000.02.29", "2000年2月29日"},
      {"H12.2.29", "2000年2月29日"},
      {"0999.1.1", "0999年1月1日"},
      {"0000.1.1", "0000年1月1日"},
      {"0000.2.29", "0000年2月29日"},  // year 0 is a leap year
      {"9999.12.31", "9999年12月31日"},
      {"R7981.12.31", "9999年12月31日"},  // last day of 令和
      {"R2020.5.15", "4038年5月15日"},  // a western year behind a letter is an era year
  };
  for (const auto& c : cases) {
    const Result<CivilDate> r = parseDate(c.input);
    ASSERT_TRUE(r.ok()) << c.input << ": " << r.error().message();
    EXPECT_EQ(formatDate(r.value()), c.want) << c.input;
  }
}

// Errors decided before or after the reading: no cause.
TEST(BirthDate, RejectedWithoutReading) {
  using namespace std::string_view_literals;
  const struct {
    std::string_view input;
    std::string_view want;
  } cases[] = {
      {"", "空の入力です"},
      {" \t\r\n", "空の入力です"},
      {"　", "空の入力です"},
      {"R", "和暦の形式が不正です (例: R2.5.15)"},
      {"令和", "和暦の形式が不正です (例: R2.5.15)"},
      {"R..2.5.15", "和暦の形式が不正です (例: R2.5.15)"},  // one dot only
      {"R02.5.15", "和暦の形式が不正です (例: R2.5.15)"},
      {"R0.5.15", "和暦の形式が不正です (例: R2.5.15)"},
      {"R2.5.015", "和暦の形式が不正です (例: R2.5.15)"},
      {"R2.123.1", "和暦の形式が不正です (例: R2.5.15)"},
      {"R2.5.15.1", "和暦の形式が不正です (例: R2.5.15)"},
      {"R2. 5.15", "和暦の形式が不正です (例: R2.5.15)"},  // inner white space stays
      {"R2.5", "和暦の形式が不正です (例: R2.5.15)"},
      {"R-2.5.15", "和暦の形式が不正です (例: R2.5.15)"},
      {"R令和2.5.15", "和暦の形式が不正です (例: R2.5.15)"},
      {"令和元年5月1日", "和暦の形式が不正です (例: R2.5.15)"},
      {"sample", "和暦の形式が不正です (例: R2.5.15)"},
      {"help", "和暦の形式が不正です (例: R2.5.15)"},
      {"R２.５.１５", "和暦の形式が不正です (例: R2.5.15)"},  // full-width digits
      {"R2.5.15\0"sv, "和暦の形式が不正です (例: R2.5.15)"},
      {"R1.4.30", "日付 '2019年4月30日' は「令和」の期間外です (2019年5月1日 〜 9999年12月31日)"},
      {"H31.5.1", "日付 '2019年5月1日' は「平成」の期間外です (1989年1月8日 〜 2019年4月30日)"},
      {"H1.1.7", "日付 '1989年1月7日' は「平成」の期間外です (1989年1月8日 〜 2019年4月30日)"},
      {"S64.1.8", "日付 '1989年1月8日' は「昭和」の期間外です (1926年12月25日 〜 1989年1月7日)"},
      {"S1.12.24", "日付 '1926年12月24日' は「昭和」の期間外です (1926年12月25日 〜 1989年1月7日)"},
      {"H2020.5.15", "日付 '4008年5月15日' は「平成」の期間外です (1989年1月8日 〜 2019年4月30日)"},
      {"H8011.12.31", "日付 '9999年12月31日' は「平成」の期間外です (1989年1月8日 〜 2019年4月30日)"},
      {"平成1.1.7", "日付 '1989年1月7日' は「平成」の期間外です (1989年1月8日 〜 2019年4月30日)"},
      {"R99999999999999999999.1.1",
       R"(和暦の年が不正です: parseInt64: parsing "99999999999999999999": value out of range)"},
      {"R9223372036854775808.1.1",  // 2^63, one past the largest int64
       R"(和暦の年が不正です: parseInt64: parsing "9223372036854775808": value out of range)"},
  };
  for (const auto& c : cases) {
    const Result<CivilDate> r = parseDate(c.input);
    ASSERT_FALSE(r.ok()) << c.input;
    EXPECT_EQ(r.error().message(), c.want) << c.input;
    EXPECT_EQ(r.error().cause(), nullptr) << c.input;
  }
}

// Both readings fail: the message ends with the second reading's failure,
// which is also the error's cause.
TEST(BirthDate, RejectedByReading) {
  using namespace std::string_view_literals;
  const struct {
    std::string_view input;
    std::string_view want;
  } cases[] = {
      {"R2.13.1", R"(無効な日付形式、または暦上存在しない日付です: parsing time "2020.13.1": month out of range)"},
      {"2020.13.1", R"(無効な日付形式、または暦上存在しない日付です: parsing time "2020.13.1": month out of range)"},
      {"2020.00.01", R"(無効な日付形式、または暦上存在しない日付です: parsing time "2020.00.01": month out of range)"},
      {"R2.02.30", R"(無効な日付形式、または暦上存在しない日付です: parsing time "2020.02.30": day out of range)"},
      {"2019.02.29", R"(無効な日付形式、または暦上存在しない日付です: parsing time "2019.02.29": day out of range)"},
      {"2100.02.29", R"(無効な日付形式、または暦上存在しない日付です: parsing time "2100.02.29": day out of range)"},
      {"2020.01.00", R"(無効な日付形式、または暦上存在しない日付です: parsing time "2020.01.00": day out of range)"},
      {"2021.04.31", R"(無効な日付形式、または暦上存在しない日付です: parsing time "2021.04.31": day out of range)"},
      {"R2.2.30", R"(無効な日付形式、または暦上存在しない日付です: parsing time "2020.2.30" as "2006.01.02": cannot parse "2.30" as "01")"},
      {"2019.2.29", R"(無効な日付形式、または暦上存在しない日付です: parsing time "2019.2.29" as "2006.01.02": cannot parse "2.29" as "01")"},
      {"R1.2.29", R"(無効な日付形式、または暦上存在しない日付です: parsing time "2019.2.29" as "2006.01.02": cannot parse "2.29" as "01")"},
      {"2020.5.32", R"(無効な日付形式、または暦上存在しない日付です: parsing time "2020.5.32" as "2006.01.02": cannot parse "5.32" as "01")"},
      {"R2.5.32", R"(無効な日付形式、または暦上存在しない日付です: parsing time "2020.5.32" as "2006.01.02": cannot parse "5.32" as "01")"},
      {"2020.0.1", R"(無効な日付形式、または暦上存在しない日付です: parsing time "2020.0.1" as "2006.01.02": cannot parse "0.1" as "01")"},
      {"2020.5", R"(無効な日付形式、または暦上存在しない日付です: parsing time "2020.5" as "2006.01.02": cannot parse "5" as "01")"},
      {"2020.05", R"(無効な日付形式、または暦上存在しない日付です: parsing time "2020.05" as "2006.01.02": cannot parse "" as ".")"},
      {"2020.5.15x", R"(無効な日付形式、または暦上存在しない日付です: parsing time "2020.5.15x" as "2006.01.02": cannot parse "5.15x" as "01")"},
      {"2020.05.15x", R"(無効な日付形式、または暦上存在しない日付です: parsing time "2020.05.15x": extra text: "x")"},
      {"2020. 5. 15", R"(無効な日付形式、または暦上存在しない日付です: parsing time "2020. 5. 15" as "2006.01.02": cannot parse " 5. 15" as "01")"},
      {"2020/5/15", R"(無効な日付形式、または暦上存在しない日付です: parsing time "2020/5/15" as "2006.01.02": cannot parse "/5/15" as ".")"},
      {"2020-05-15", R"(無効な日付形式、または暦上存在しない日付です: parsing time "2020-05-15" as "2006.01.02": cannot parse "-05-15" as ".")"},
      {"20200515", R"(無効な日付形式、または暦上存在しない日付です: parsing time "20200515" as "2006.01.02": cannot parse "0515" as ".")"},
      {"999.1.1", R"(無効な日付形式、または暦上存在しない日付です: parsing time "999.1.1" as "2006.01.02": cannot parse "999.1.1" as "2006")"},
      {"20a0.1.1", R"(無効な日付形式、または暦上存在しない日付です: parsing time "20a0.1.1" as "2006.01.02": cannot parse "20a0.1.1" as "2006")"},
      {"-2020.1.1", R"(無効な日付形式、または暦上存在しない日付です: parsing time "-2020.1.1" as "2006.01.02": cannot parse "-2020.1.1" as "2006")"},
      {"10000.1.1", R"(無効な日付形式、または暦上存在しない日付です: parsing time "10000.1.1" as "2006.01.02": cannot parse "0.1.1" as ".")"},
      // Era years whose western year passes 9999 fail after four digits.
      {"R7982.1.1", R"(無効な日付形式、または暦上存在しない日付です: parsing time "10000.1.1" as "2006.01.02": cannot parse "0.1.1" as ".")"},
      {"H8012.1.1", R"(無効な日付形式、または暦上存在しない日付です: parsing time "10000.1.1" as "2006.01.02": cannot parse "0.1.1" as ".")"},
      {"R999999999999999999.1.1",  // the sum gains a digit
       R"(無効な日付形式、または暦上存在しない日付です: parsing time "1000000000000002017.1.1" as "2006.01.02": cannot parse "000000000002017.1.1" as ".")"},
      {"R9223372036854773789.1.1",  // western year 2^63 - 1
       R"(無効な日付形式、または暦上存在しない日付です: parsing time "9223372036854775807.1.1" as "2006.01.02": cannot parse "372036854775807.1.1" as ".")"},
      // The era year converts, but the western year passes 2^63 - 1.
      {"R9223372036854773790.1.1",
       R"(無効な日付形式、または暦上存在しない日付です: parsing time "9223372036854775808.1.1" as "2006.01.02": cannot parse "372036854775808.1.1" as ".")"},
      {"R9223372036854775807.1.1",
       R"(無効な日付形式、または暦上存在しない日付です: parsing time "9223372036854777825.1.1" as "2006.01.02": cannot parse "372036854777825.1.1" as ".")"},
      {"S9223372036854775807.1.1",
       R"(無効な日付形式、または暦上存在しない日付です: parsing time "9223372036854777732.1.1" as "2006.01.02": cannot parse "372036854777732.1.1" as ".")"},
      // U+FF32 FULLWIDTH LATIN CAPITAL LETTER R is no era letter.
      {"Ｒ2.5.15", R"(無効な日付形式、または暦上存在しない日付です: parsing time "\xef\xbc\xb22.5.15" as "2006.01.02": cannot parse "\xef\xbc\xb22.5.15" as "2006")"},
      // U+017F LATIN SMALL LETTER LONG S upper-cases to S but is two bytes
      // long: it selects no era, whatever the case tables say.
      {"ſ64.1.7", R"(無効な日付形式、または暦上存在しない日付です: parsing time "\xc5\xbf64.1.7" as "2006.01.02": cannot parse "\xc5\xbf64.1.7" as "2006")"},
      // U+FF10..U+FF19 FULLWIDTH DIGITs are no digits.
      {"２０２０.5.15", R"(無効な日付形式、または暦上存在しない日付です: parsing time "\xef\xbc\x92\xef\xbc\x90\xef\xbc\x92\xef\xbc\x90.5.15" as "2006.01.02": cannot parse "\xef\xbc\x92\xef\xbc\x90\xef\xbc\x92\xef\xbc\x90.5.15" as "2006")"},
      {"2020.05.１５", R"(無効な日付形式、または暦上存在しない日付です: parsing time "2020.05.\xef\xbc\x91\xef\xbc\x95" as "2006.01.02": cannot parse "\xef\xbc\x91\xef\xbc\x95" as "02")"},
      // A double quote and a backslash get a backslash in front.
      {R"(2020."5.15)", R"(無効な日付形式、または暦上存在しない日付です: parsing time "2020.\"5.15" as "2006.01.02": cannot parse "\"5.15" as "01")"},
      {R"(2020.05.15\)", R"(無効な日付形式、または暦上存在しない日付です: parsing time "2020.05.15\\": extra text: "\\")"},
      // Control bytes and bytes from 0x80 are written as \xNN; 0x7F is not.
      {"2020.05\0.15"sv, R"(無効な日付形式、または暦上存在しない日付です: parsing time "2020.05\x00.15" as "2006.01.02": cannot parse "\x00.15" as ".")"},
      {"2020.05.15\0"sv, R"(無効な日付形式、または暦上存在しない日付です: parsing time "2020.05.15\x00": extra text: "\x00")"},
      {"2020.05.\t15", R"(無効な日付形式、または暦上存在しない日付です: parsing time "2020.05.\x0915" as "2006.01.02": cannot parse "\x0915" as "02")"},
      {"2020.05.15\x7f", "無効な日付形式、または暦上存在しない日付です: parsing time \"2020.05.15\x7f\": extra text: \"\x7f\""},
      // Bytes that are not UTF-8 are never white space, so they stay.
      {"2020.05.15\x85", R"(無効な日付形式、または暦上存在しない日付です: parsing time "2020.05.15\x85": extra text: "\x85")"},
      {"\xff" "2020.05.15", R"(無効な日付形式、または暦上存在しない日付です: parsing time "\xff2020.05.15" as "2006.01.02": cannot parse "\xff2020.05.15" as "2006")"},
      {"2020.\xe3\x80.15", R"(無効な日付形式、または暦上存在しない日付です: parsing time "2020.\xe3\x80.15" as "2006.01.02": cannot parse "\xe3\x80.15" as "01")"},
  };
  for (const auto& c : cases) {
    const Result<CivilDate> r = parseDate(c.input);
    ASSERT_FALSE(r.ok()) << c.input;
    EXPECT_EQ(r.error().message(), c.want) << c.input;
    // The cause is the reading failure that ends the message.
    const Error* cause = r.error().cause();
    ASSERT_NE(cause, nullptr) << c.input;
    EXPECT_EQ(std::string(kDateErrorText) + ": " + cause->message(), r.error().message()) << c.input;
    EXPECT_EQ(cause->cause(), nullptr) << c.input;
  }
}

TEST(BirthDate, DateErrorCauseIsTheReadingFailure) {
  const Result<CivilDate> r = parseDate("2020/5/15");
  ASSERT_FALSE(r.ok());
  ASSERT_NE(r.error().cause(), nullptr);
  EXPECT_EQ(r.error().cause()->message(),
            R"(parsing time "2020/5/15" as "2006.01.02": cannot parse "/5/15" as ".")");
}

// An era year that fills the reader's longest line (65,535 bytes): matched in
// one pass, then refused by the conversion.
TEST(BirthDate, HugeEraYear) {
  const std::string digits(65530, '7');
  const std::string line = "R" + digits + ".1.1";
  ASSERT_EQ(line.size(), 65535u);

  const std::optional<WarekiMatch> m = warekiPattern.match(std::string_view(line).substr(1));
  ASSERT_TRUE(m.has_value());
  EXPECT_EQ(m->year.size(), 65530u);
  EXPECT_EQ(m->month, "1");
  EXPECT_EQ(m->day, "1");

  const Result<CivilDate> r = parseDate(line);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message(),
            "和暦の年が不正です: parseInt64: parsing \"" + digits + "\": value out of range");
}

TEST(BirthDate, WarekiPattern) {
  const struct {
    std::string_view text;
    bool matches;
    std::string_view year{}, month{}, day{};
  } cases[] = {
      {"2.5.15", true, "2", "5", "15"},
      {"31.04.30", true, "31", "04", "30"},
      {"1.1.1", true, "1", "1", "1"},
      {"10.00.00", true, "10", "00", "00"},  // ranges are the reading's business
      {"123456789012345678901234567890.12.31", true, "123456789012345678901234567890", "12", "31"},
      {"", false},
      {"0.5.15", false},
      {"02.5.15", false},
      {"2.5", false},
      {"2.5.", false},
      {"2..15", false},
      {".2.5.15", false},
      {"2.123.1", false},
      {"2.5.015", false},
      {"2.5.15.", false},
      {"2.5.15 ", false},
      {"2.5.15\n", false},  // the end of the text, not of a line
      {"2,5,15", false},
      {"+2.5.15", false},
      {"２.5.15", false},
  };
  for (const auto& c : cases) {
    const std::optional<WarekiMatch> m = warekiPattern.match(c.text);
    ASSERT_EQ(m.has_value(), c.matches) << c.text;
    if (!m) continue;
    EXPECT_EQ(m->year, c.year) << c.text;
    EXPECT_EQ(m->month, c.month) << c.text;
    EXPECT_EQ(m->day, c.day) << c.text;
  }
}

// Each layout on its own: the first failure decides, and its text names it.
TEST(BirthDate, ReadDate) {
  const struct {
    Layout layout;
    std::string_view text;
    YearMonthDay date;  // when `failure` is empty
    std::string_view failure;
  } cases[] = {
      {Layout::kShort, "2020.5.15", {2020, 5, 15}, ""},
      {Layout::kShort, "2020.05.15", {2020, 5, 15}, ""},
      {Layout::kLong, "2020.05.15", {2020, 5, 15}, ""},
      {Layout::kShort, "0000.2.29", {0, 2, 29}, ""},
      {Layout::kShort, "2000.2.29", {2000, 2, 29}, ""},
      {Layout::kShort, "1900.2.29", {}, R"(parsing time "1900.2.29": day out of range)"},
      {Layout::kShort, "2021.4.30", {2021, 4, 30}, ""},
      {Layout::kShort, "2021.4.31", {}, R"(parsing time "2021.4.31": day out of range)"},
      {Layout::kShort, "2021.12.31", {2021, 12, 31}, ""},
      {Layout::kShort, "2021.12.0", {}, R"(parsing time "2021.12.0": day out of range)"},
      {Layout::kShort, "2020.5.32", {}, R"(parsing time "2020.5.32": day out of range)"},
      {Layout::kShort, "2020.5.15x", {}, R"(parsing time "2020.5.15x": extra text: "x")"},
      {Layout::kShort, "2020.1.00x", {}, R"(parsing time "2020.1.00x": extra text: "x")"},  // before the day check
      {Layout::kShort, "2020.13.x", {}, R"(parsing time "2020.13.x": month out of range)"},  // before the day is read
      {Layout::kShort, "2020.123.1", {}, R"(parsing time "2020.123.1" as "2006.1.2": cannot parse "3.1" as ".")"},
      {Layout::kShort, "2020.5.", {}, R"(parsing time "2020.5." as "2006.1.2": cannot parse "" as "2")"},
      {Layout::kShort, "2020..5", {}, R"(parsing time "2020..5" as "2006.1.2": cannot parse ".5" as "1")"},
      {Layout::kShort, "", {}, R"(parsing time "" as "2006.1.2": cannot parse "" as "2006")"},
      {Layout::kLong, "2020.5.15", {}, R"(parsing time "2020.5.15" as "2006.01.02": cannot parse "5.15" as "01")"},
      {Layout::kLong, "2020.05.1", {}, R"(parsing time "2020.05.1" as "2006.01.02": cannot parse "1" as "02")"},
  };
  for (const auto& c : cases) {
    const Result<YearMonthDay> r = readDate(c.layout, c.text);
    if (c.failure.empty()) {
      ASSERT_TRUE(r.ok()) << c.text << ": " << r.error().message();
      EXPECT_EQ(r.value().year, c.date.year) << c.text;
      EXPECT_EQ(r.value().month, c.date.month) << c.text;
      EXPECT_EQ(r.value().day, c.date.day) << c.text;
    } else {
      ASSERT_FALSE(r.ok()) << c.text;
      EXPECT_EQ(r.error().message(), c.failure) << c.text;
    }
  }
}

TEST(BirthDate, FormatDate) {
  const struct {
    CivilDate date;
    std::string_view want;
  } cases[] = {
      {{2019, 5, 1}, "2019年5月1日"},
      {{2019, 12, 31}, "2019年12月31日"},
      {{999, 1, 1}, "0999年1月1日"},
      {{9, 1, 1}, "0009年1月1日"},
      {{0, 1, 1}, "0000年1月1日"},
      {{9999, 12, 31}, "9999年12月31日"},
      {{10000, 1, 1}, "10000年1月1日"},  // every digit above 9999
      {{-1, 1, 1}, "-0001年1月1日"},  // a sign, then at least four digits
      {{std::numeric_limits<std::int64_t>::min(), 1, 1}, "-9223372036854775808年1月1日"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(formatDate(c.date), c.want) << c.date.year;
  }
}

}  // namespace
