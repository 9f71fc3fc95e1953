// Reading the birth-date cell of a roster: dates as spreadsheets and people
// write them, each error a short message in plain Japanese for the row's
// エラー column.
//
// Accepted, after White_Space at both ends is trimmed, with every full-width
// form U+FF01..U+FF5E read as its ASCII character and U+3000 IDEOGRAPHIC SPACE
// as a space (２０２０／５／１５, Ｒ２．５．１５):
//   - every text that parseDate accepts, giving the same date;
//   - a western year of exactly four digits (0000 to 9999), then month and
//     day of one or two digits, all three separated by one kind of mark:
//     2020.5.15, 2020/05/15, 2020-05-15, or 2020年5月15日;
//   - the same behind an era, written as its letter in either case or its
//     name (令和, 平成, 昭和), with an era year of any number of digits,
//     leading zeros allowed, or 元 for year 1: R02.05.15, r2/5/15,
//     令和元年5月1日, R 2年5月15日. White space may stand between the era and
//     its year, with one dot among it (R . 2.5.15), and after 年 and 月;
//   - a time of day after the date, as Excel writes a date-time cell: white
//     space, then H:MM or H:MM:SS (hour 0 to 23), e.g. 2020/5/15 0:00; and
//     the ISO form 2020-05-15T00:00 or 2020-05-15T00:00:00. The time is
//     checked and dropped.
// The eras and their spans are gengoList's; both ends of a span belong to it.
//
//   - a weekday in brackets after the date, as Excel's formats yyyy/m/d(aaa)
//     and (aaaa) show it: 2020/5/15(金), 2020/5/15（金）, 2020年5月15日(金曜日),
//     R2.5.15 (金曜); before a time, if any. It must be the date's own.
// Errors, checked in this order; 「…」 is the trimmed cell as written:
//   生年月日が空です                                      nothing but white space
//   「…」は日付ではなく数値です。Excel で列の表示形式を「日付」にしてから保存してください
//                                         a number such as 43966 or 43966.5
//                                         (Excel's serial day number: its base,
//                                         1900 or 1904, cannot be told, so it
//                                         is not guessed)
//   「…」は年・月・日の区切りがありません（例: 2020/5/15）  eight digits, 20200515
//   「…」は年・月・日の順に書いてください（例: 2020/5/15）  5/15/2020, 15.5.2020
//   「…」は区切りの記号がそろっていません                  2020/5-15
//   「…」の時刻が読めません                                2020/5/15 25:00
//   「…」は日付として読めません                            anything else that is no date
//   「…」の年は西暦4桁で書いてください                    20/5/15: never guessed
//   「…」は暦にない日付です                                2020/2/30, 2020/13/1, R0.5.15
//   「…」は9999年より後の日付です                          R7982.1.1
//   「…」は令和の期間外です（2019年5月1日～）              the present era: open end
//   「…」は平成の期間外です（1989年1月8日～2019年4月30日）
//   2020/5/15 は金曜日です（「木」と書かれています）      a weekday not the date's own:
//                                         the date as written, then the
//                                         weekday written in the brackets
// The quoted cell is cut after 100 bytes with … (U+2026 HORIZONTAL ELLIPSIS);
// a control character (C0, DEL, C1), U+2028 LINE or U+2029 PARAGRAPH
// SEPARATOR, a bidirectional embedding, override or isolate, and a byte that
// is not UTF-8 each appear as U+FFFD REPLACEMENT CHARACTER, so a message is
// valid UTF-8, holds no control byte and stays short.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/error.h"
#include "calendar/civil_date.h"
#include "calendar/school_year.h"

// One date cell of a roster to a birth date, or to an error whose message is
// one of the texts above. Allocates only to build an error.
[[nodiscard]] Result<CivilDate> parseRosterDate(std::string_view cell);

// A year written alone, as in a roster's year column or a year asked for on
// the command line: a western year of one to four digits (2020), or an era
// with its year as in a date cell (R2, r2, 令和2, 令和元, R 02), each maybe
// followed by 年; folded and trimmed as a date cell is.
struct RosterYear {
  std::int64_t year = 0;         // western
  const Gengo* era = nullptr;    // the era it was written in, if any
};

// Errors: 「…」は年として読めません (no year), 「…」は暦にない年です (era
// year 0, western year 0), 「…」は<era>の期間外です（…） (an era year past
// the era's last year).
[[nodiscard]] Result<RosterYear> parseRosterYear(std::string_view cell);

// Whether a cell is written like a date: one that parseRosterDate reads, or
// one whose error names a fault of a date's own parts (a day not in the
// calendar, a year not of four digits, the year last, mixed marks, a time
// that cannot be read, a date out of its era or past 9999): 2020/2/30,
// 20/5/15, 5/15/2020. Not text, an empty cell, a plain number (43966) or
// eight digits. No allocation.
[[nodiscard]] bool looksLikeRosterDate(std::string_view cell);

// A birth date written in three cells, as a roster with year, month and day
// columns holds it: the year as parseRosterYear reads it (2020, R2, 令和元,
// each maybe followed by 年), the month and the day as one or two digits,
// maybe followed by 月 and 日, the day maybe by a weekday in brackets as in a
// date cell (15(金)); each folded and trimmed as a date cell is.
// Errors, checked in this order:
//   生年月日が空です                        all three empty
//   生年月日の年・月が空です                 the empty ones, 年, 月 and 日 joined by ・
//   parseRosterYear's error                  a year that is no year
//   「…」は月として読めません / 「…」は日として読めません
//   parseRosterDate's error for 「<year>年<month>月<day>日」, the year
//   as written: 「2020年2月30日」は暦にない日付です, 「20年5月15日」の年は
//   西暦4桁で書いてください, 「令和元年4月30日」は令和の期間外です（…）
[[nodiscard]] Result<CivilDate> parseRosterDateParts(std::string_view year, std::string_view month,
                                                     std::string_view day);

// Whether three cells are written like a date: a year that parseRosterYear
// reads, a month and a day as parseRosterDateParts takes them, whether or not
// the date exists (2021, 2, 29) or belongs to its era.
[[nodiscard]] bool looksLikeRosterDateParts(std::string_view year, std::string_view month, std::string_view day);

// The era of a form's era column (元号, 和暦, 年号): 令和, 平成, 昭和, their
// first kanji (令, 平, 昭) or their letters in either case (R, h), folded and
// trimmed as a date cell is; nullptr for anything else.
[[nodiscard]] const Gengo* parseRosterEra(std::string_view cell);

// A birth date in four cells: an era column, then year, month and day. The
// era and the year are read together (令和, 元 is 令和元年; 平成, 31 is
// 平成31年) with the era's span as in a date cell. With the era cell empty,
// as parseRosterDateParts above (a western year). Further errors:
//   「…」は元号として読めません（令和・平成・昭和、R・H・S）
//   「…」は年として読めません（元号の列があるため、年は数字だけで書きます）
[[nodiscard]] Result<CivilDate> parseRosterDateParts(std::string_view era, std::string_view year,
                                                     std::string_view month, std::string_view day);
[[nodiscard]] bool looksLikeRosterDateParts(std::string_view era, std::string_view year, std::string_view month,
                                            std::string_view day);

// A cell's text as the messages above show it, without the brackets: cut
// after 100 bytes with …, each character that would break or reorder a line
// and each byte that is not UTF-8 shown as U+FFFD.
void appendShownCell(std::string& out, std::string_view cell);
