// What the user is told about a converted roster: the summary line, the notes
// on rows without a date and on replaced bytes, an error naming the roster.
// The console program (roster_command) and the page word them alike from here;
// each adds its own line ends and places them where its user reads them.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "roster/roster.h"
#include "formats/text_decoder.h"
#include "roster/workbook_roster.h"

// The birth-date column as the user finds it in the roster: "2 列目「生年月日」",
// "3～5 列目「誕生年・誕生月・誕生日」", "2 列目（見出しなし）".
std::string dateColumnText(const RosterSummary& summary);

// Not one child row with a readable date: the column read is most likely
// another one, and listing every line would not say so.
bool noDateRead(const RosterSummary& summary);

// The one line saying what became of a roster: read from `name` in
// `encoding`, so many child rows, the header's line when it is not the first,
// written to `written`, the birth-date column (and a column set aside for
// holding adults' dates only), the rows without a date (or, when none had
// one, that the column is probably not the birth date, followed by the front
// door's `columnAdvice` on choosing it), and the rows read but out of the table; when no child read
// is in the table, that, never 「すべて読めました」 alone. No line end.
std::string rosterSummaryLine(std::string_view name, std::string_view encoding, const RosterSummary& summary,
                              std::string_view written, std::string_view columnAdvice);

// The first line for a workbook roster: read from `name`, its sheets, written
// to `written`. The sheets' lines follow it. No line end.
std::string workbookSummaryLine(std::string_view name, std::size_t sheets, std::string_view written);

// One sheet of a workbook roster: its rows and birth-date column as in the
// line above, or why it holds no roster (`failureMessage`, the failure with
// the front door's advice), after "copied unchanged" when the result was
// `written`. No line end.
std::string sheetSummaryLine(const SheetOutcome& sheet, std::string_view columnAdvice,
                             std::string_view failureMessage, bool written);

// Why nothing was written for a workbook none of whose sheets holds a
// roster; the sheets' lines follow it.
std::string noSheetConvertedMessage(const std::vector<SheetOutcome>& sheets);

// For a result that goes elsewhere (--csv): the rows without a date and where
// their reasons are, or that no row had one; the column set aside, no child
// in the table, the rows out of it. Empty when every row had a date in the
// table and no column was set aside. No line end.
std::string missingDatesNote(std::string_view name, const RosterSummary& summary, std::string_view columnAdvice);

// Where the reasons of the rows without a date are.
inline constexpr std::string_view kReasonsNote = "理由は結果のエラー列にあります。";

// Bytes the roster's encoding does not define, shown as U+FFFD in the result;
// empty when there were none. No line end.
std::string replacedNote(std::string_view name, const DecodingInput& decoded);

// "エラー: 名簿.csv: message". No line end.
std::string rosterErrorLine(std::string_view name, std::string_view message);
