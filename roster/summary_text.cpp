#include "roster/summary_text.h"

#include "base/decimal.h"

namespace {

// "（2, 5, 9 行目）", the first listed lines of the rows without a date.
void appendLineList(std::string& out, const RosterSummary& summary) {
  out.append("（");
  for (std::size_t i = 0; i < summary.linesWithoutDate.size(); ++i) {
    if (i > 0) out.append(", ");
    appendInt(out, summary.linesWithoutDate[i]);
  }
  if (summary.rowsWithoutDate > summary.linesWithoutDate.size()) out.append(", …");
  out.append(" 行目）");
}

constexpr std::string_view kPageFieldAdvice =
    "「生年月日の列を指定する」で生年月日の列を選ぶか、その列の見出しを「生年月日」にしてください";
static_assert(kPageFieldAdvice.starts_with(kPageColumnField));

std::string_view wrongColumnAdvice(ColumnChoice choice) {
  switch (choice) {
    case ColumnChoice::option:
      return "--column で生年月日の列を選ぶか、その列の見出しを「生年月日」にしてください";
    case ColumnChoice::pageField:
      return kPageFieldAdvice;
    case ColumnChoice::heading:
      break;
  }
  return "生年月日の列の見出しを「生年月日」にしてください";
}

}  // namespace

std::string dateColumnText(const RosterSummary& summary) {
  std::string text;
  appendInt(text, summary.dateColumn);
  if (summary.dateColumnCount > 1) {
    text.append("～");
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

bool noDateRead(const RosterSummary& summary) { return summary.rows > 0 && summary.rowsWithoutDate == summary.rows; }

std::string rosterSummaryLine(std::string_view name, std::string_view encoding, const RosterSummary& summary,
                              std::string_view written, ColumnChoice choice) {
  std::string line = "読み込み: ";
  line.append(name).append("（").append(encoding).append("、");
  appendInt(line, summary.rows);
  line.append(" 行");
  if (summary.hasHeader && summary.headerLine > 1) {
    line.append("、見出しは ");
    appendInt(line, summary.headerLine);
    line.append(" 行目");
  }
  line.append("） → 書き出し: ").append(written);
  line.append("（生年月日: ").append(dateColumnText(summary)).append("、");
  if (summary.rowsWithoutDate == 0) {
    line.append("すべて読めました");
  } else if (noDateRead(summary)) {
    line.append("どの行も読めませんでした。生年月日の列ではないようです。").append(wrongColumnAdvice(choice));
  } else {
    line.append("読めなかった行: ");
    appendInt(line, summary.rowsWithoutDate);
    line.append(" 行");
    appendLineList(line, summary);
  }
  line.append("）");
  return line;
}

std::string missingDatesNote(std::string_view name, const RosterSummary& summary, ColumnChoice choice) {
  std::string text;
  if (summary.rowsWithoutDate == 0) return text;
  text.append("注意: ").append(name).append(" の ");
  if (noDateRead(summary)) {
    text.append(dateColumnText(summary)).append("からは、どの行も生年月日を読めませんでした。");
    text.append("生年月日の列ではないようです。").append(wrongColumnAdvice(choice)).append("。");
    return text;
  }
  appendInt(text, summary.rowsWithoutDate);
  text.append(" 行は生年月日を読めませんでした");
  appendLineList(text, summary);
  text.append("。").append(kReasonsNote);
  return text;
}

std::string replacedNote(std::string_view name, const DecodingInput& decoded) {
  std::string text;
  if (decoded.replacedCount() == 0) return text;
  text.append("注意: ").append(name).append(" には ").append(decoded.encodingName());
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
  return errorLine(text);
}
