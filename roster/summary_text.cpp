/*
 * Builds the Japanese sentences that tell the user how a roster was read and written, from the
 * counts in a RosterSummary or SheetOutcome. The functions keep no state between calls and only
 * need the summary to be final. A CSV roster's line and a workbook sheet's line share
 * appendRowCount and appendDateStatus, while missingDatesNote puts the same facts into separate
 * sentences. Both wordings judge a wrong column by noDateRead and noChildInTable, which cannot
 * both hold: one needs no date read, the other at least one.
 */
#include "roster/summary_text.h"

#include "base/decimal.h"
#include "text/quote.h"

#include <algorithm>
#include <cstdint>

namespace {

// "（2, 5, 9 行目）", the first listed lines of the rows without a date.
void appendLineList(std::string& out, const RosterSummary& summary) {
  out.append("（");
  for (std::size_t i = 0; i < summary.linesWithoutDate.size(); ++i) {
    if (i > 0) out.append(", ");
    appendInt(out, summary.linesWithoutDate[i]);
  }
  // The list can be shorter than the count: with 25 such rows and 10 lines listed, the mark tells
  // that more follow.
  if (summary.rowsWithoutDate > summary.linesWithoutDate.size()) out.append(", …");
  out.append(" 行目）");
}

// "2008年4月1日": the birth date that starts (or ends) the table's range.
void appendDate(std::string& out, std::int64_t year, std::string_view monthDay) {
  // Only the year varies, since school years divide births between 1 and 2 April; `monthDay` also
  // brings the words after the date.
  appendInt(out, year);
  out.append("年").append(monthDay);
}

// Rows read but out of the table, in a teacher's words: "高校3年生を過ぎている行:
// 1 行（2008年4月1日以前の生まれ）、表の年度より後に生まれる行: 1 行（2044年4月2日
// 以降の生まれ）"; empty when there are none.
std::string outsideText(const RosterSummary& summary) {
  std::string text;
  if (summary.rowsPastTable > 0) {
    // 高校3年生 in the present school year: born from 2 April, 18 years before it.
    text.append("高校3年生を過ぎている行: ");
    appendInt(text, summary.rowsPastTable);
    text.append(" 行（");
    // For school year 2026 this is 2008: the oldest pupils still in 高校3年生 were born on 2 April
    // 2008, so 1 April is the last day past the table.
    appendDate(text, summary.presentSchoolYear - 18, "4月1日以前の生まれ）");
  }
  if (summary.rowsAfterTable > 0) {
    // 0歳児クラス after the last year column: born in its school year or later.
    if (!text.empty()) text.append("、");
    text.append("表の年度より後に生まれる行: ");
    appendInt(text, summary.rowsAfterTable);
    text.append(" 行（");
    appendDate(text, summary.presentSchoolYear + 18, "4月2日以降の生まれ）");
  }
  return text;
}

// Has no subject or full stop, so that it can follow 「読めましたが、」, 「読めた行にも」 or a column's name.
constexpr std::string_view kNoChildInTable = "表の学年（0歳児クラス～高校3年生）に入る子はいません";

// Every date read is out of the table: a column of adults' dates kept for
// want of another, or the wrong column.
bool noChildInTable(const RosterSummary& summary) {
  // Unsigned, so it relies on rowsWithoutDate never exceeding rows.
  const std::size_t read = summary.rows - summary.rowsWithoutDate;
  // Without the first test, a roster with no date read would pass as 0 == 0 and be reported as out
  // of the table.
  return read > 0 && summary.rowsPastTable + summary.rowsAfterTable == read;
}

// "20 行、見出しは 3 行目": the child rows, and the header's line when it is not the first.
void appendRowCount(std::string& line, const RosterSummary& summary) {
  appendInt(line, summary.rows);
  line.append(" 行");
  if (summary.hasHeader && summary.headerLine > 1) {
    line.append("、見出しは ");
    appendInt(line, summary.headerLine);
    line.append(" 行目");
  }
}

// "（生年月日: 2 列目「生年月日」、すべて読めました）": the birth-date column
// and what became of its rows.
void appendDateStatus(std::string& line, const RosterSummary& summary, std::string_view columnAdvice) {
  // The bracket opened here stays open through every branch below and is closed by the last
  // append.
  line.append("（生年月日: ").append(dateColumnText(summary));
  if (!summary.setAsideColumns.empty()) {
    line.append("（").append(summary.setAsideColumns).append("は大人の生年月日だけのため使いません）");
  }
  line.append("、");
  const bool noChild = noChildInTable(summary);
  if (summary.rowsWithoutDate == 0) {
    line.append(noChild ? "読めましたが、" : "すべて読めました");
  } else if (noDateRead(summary)) {
    line.append("どの行も読めませんでした。生年月日の列ではないようです。").append(columnAdvice);
  } else {
    line.append("読めなかった行: ");
    appendInt(line, summary.rowsWithoutDate);
    line.append(" 行");
    appendLineList(line, summary);
    // With 10 rows, 2 unreadable and the other 8 past the table, the unreadable lines come first
    // and this joins them to the sentence on the 8.
    if (noChild) line.append("。読めた行にも");
  }
  if (noChild) {
    // noChild means at least one row is out of the table, so the inner brackets are never empty.
    line.append(kNoChildInTable).append("（").append(outsideText(summary)).append("）。");
    line.append("子どもの生年月日の列ではないようです。").append(columnAdvice);
  } else if (const std::string outside = outsideText(summary); !outside.empty()) {
    line.append("、").append(outside);
  }
  line.append("）");
}

}  // namespace

std::string dateColumnText(const RosterSummary& summary) {
  std::string text;
  appendInt(text, summary.dateColumn);
  if (summary.dateColumnCount > 1) {
    text.append("～");
    // Both ends are included: three columns from column 3 give 3 + 3 - 1, shown as 3～5.
    appendInt(text, summary.dateColumn + summary.dateColumnCount - 1);
  }
  text.append(" 列目");
  if (!summary.hasHeader) {
    text.append("（見出しなし）");
  } else if (!summary.dateHeading.empty()) {
    text.append("「").append(summary.dateHeading).append("」");
  }
  return text;
}

// An empty roster does not count, as its zero rows say nothing about the column.
bool noDateRead(const RosterSummary& summary) { return summary.rows > 0 && summary.rowsWithoutDate == summary.rows; }

std::string rosterSummaryLine(std::string_view name, std::string_view encoding, const RosterSummary& summary,
                              std::string_view written, std::string_view columnAdvice) {
  std::string line = "読み込み: ";
  line.append(name).append("（").append(encoding).append("、");
  appendRowCount(line, summary);
  // Closes the bracket opened before the encoding; appendDateStatus then opens one of its own.
  line.append("） → 書き出し: ").append(written);
  appendDateStatus(line, summary, columnAdvice);
  return line;
}

std::string workbookSummaryLine(std::string_view name, std::size_t sheets, std::string_view written) {
  std::string line = "読み込み: ";
  line.append(name).append("（Excel ブック、シート ");
  appendInt(line, sheets);
  return line.append(" 枚） → 書き出し: ").append(written);
}

std::string sheetSummaryLine(const SheetOutcome& sheet, std::string_view columnAdvice,
                             std::string_view failureMessage, bool written) {
  std::string line = "シート「";
  line.append(text::quoteFileText(sheet.name)).append("」: ");
  // Tested first, because such a sheet is described without its summary or `failureMessage`. The
  // two returns after it leave only sheets with a summary, so the dereference below them holds.
  if (!sheet.isWorksheet) {
    return line.append(written ? "グラフなどのシートで、そのまま残しました" : "グラフなどのシートです");
  }
  if (!sheet.summary && !written) return line.append(failureMessage);
  if (!sheet.summary) return line.append("そのまま写しました（").append(failureMessage).append("）");
  const RosterSummary& summary = *sheet.summary;
  appendRowCount(line, summary);
  appendDateStatus(line, summary, columnAdvice);
  return line;
}

std::string noSheetConvertedMessage(const std::vector<SheetOutcome>& sheets) {
  // One sheet whose column was found but gave no date is enough for the first message; an empty
  // list gives the second.
  const bool columnFound = std::any_of(sheets.begin(), sheets.end(), [](const SheetOutcome& sheet) {
    return sheet.failure && sheet.failure->columnProblem == ColumnProblem::noDateRead;
  });
  return columnFound ? "どのシートからも子どもの生年月日を読めません。結果は書き出していません"
                     : "どのシートからも生年月日の列を決められません";
}

std::string missingDatesNote(std::string_view name, const RosterSummary& summary, std::string_view columnAdvice) {
  std::string text;
  const bool noChild = noChildInTable(summary);
  const std::string outside = outsideText(summary);
  if (summary.rowsWithoutDate == 0 && outside.empty() && summary.setAsideColumns.empty()) return text;
  text.append("注意: ").append(name);
  if (noDateRead(summary)) {
    text.append(" の ").append(dateColumnText(summary)).append("からは、どの行も生年月日を読めませんでした。");
    // `columnAdvice` must come without a full stop: here one is added, while the summary line
    // closes a bracket after it.
    text.append("生年月日の列ではないようです。").append(columnAdvice).append("。");
    return text;
  }
  if (summary.rowsWithoutDate > 0) {
    text.append(" の ");
    appendInt(text, summary.rowsWithoutDate);
    text.append(" 行は生年月日を読めませんでした");
    appendLineList(text, summary);
    text.append("。").append(kReasonsNote);
  } else {
    // Takes the place of the sentence on unreadable rows, so the name still leads into what
    // follows.
    text.append(": ");
  }
  if (!summary.setAsideColumns.empty()) {
    text.append("生年月日は ").append(dateColumnText(summary)).append("から読みました（");
    text.append(summary.setAsideColumns).append("は大人の生年月日だけのため使いません）。");
  }
  if (noChild) {
    text.append(dateColumnText(summary)).append("には").append(kNoChildInTable);
    text.append("（").append(outside).append("）。子どもの生年月日の列ではないようです。");
    text.append(columnAdvice).append("。");
  } else if (!outside.empty()) {
    text.append(outside).append("。");
  }
  return text;
}

std::string replacedNote(std::string_view name, const DecodingInput& decoded) {
  std::string text;
  if (decoded.replacedCount() == 0) return text;
  text.append("注意: ").append(name).append(" には ").append(decoded.encodingName());
  // The escaped bytes are U+FFFD in UTF-8, so the user sees the very mark to look for in the
  // result.
  text.append(" として読めない文字があり、U+FFFD（\xEF\xBF\xBD）に置き換えました（");
  appendInt(text, decoded.replacedCount());
  text.append(" か所、最初は ");
  appendInt(text, decoded.firstReplacedLine());
  text.append(" 行目）。");
  return text;
}

std::string rosterErrorLine(std::string_view name, std::string_view message) {
  std::string text(name);
  text.append(": ").append(message);
  // Name and message are joined first, so that errorLine words them as one error.
  return errorLine(text);
}
