/*
 * Words a roster failure as Japanese advice on picking the birth-date column, in two versions: one
 * that names --column, and one that speaks of the column's heading alone.
 */
#include "console/column_advice.h"

#include "base/decimal.h"

std::string columnFailureMessage(const RosterFailure& failure, bool offersOption) {
  std::string text = failure.error.message();
  if (!failure.columnProblem) return text;
  const auto example = [&](std::string& t) {
    t.append("（例: --column ");
    appendInt(t, failure.exampleColumn);
    t.append("）");
  };
  // Without the option, the first three cases return at once. noDateRead returns in both versions,
  // since its advice ends on checking the dates, not on a column number.
  switch (*failure.columnProblem) {
    case ColumnProblem::noDateColumn:
      if (!offersOption) return text.append("その列の見出しを「生年月日」にしてください");
      text.append("その列の見出しを「生年月日」にするか、--column で列の番号か見出しを指定してください");
      break;
    case ColumnProblem::severalDateColumns:
      if (!offersOption) return text.append("生年月日の列の見出しを「生年月日」にしてください");
      text.append("生年月日の列の見出しを「生年月日」にするか、--column で列の番号を指定してください");
      break;
    case ColumnProblem::differentBirthDates:
      if (!offersOption) return text.append("子どもの生年月日でない列の見出しを変えてください（例: 保護者生年月日）");
      text.append("子どもの生年月日でない列の見出しを変える（例: 保護者生年月日）か、--column で列の番号を指定してください");
      break;
    case ColumnProblem::noDateRead:
      text.append(offersOption ? "生年月日の列がほかにあれば --column で指定するか"
                               : "生年月日の列がほかにあればその列の見出しを「生年月日」にするか");
      return text.append("、この列の日付の書き方（例: 2020/5/15）と名簿の中身を確かめてください");
  }
  // Only offersOption true gets here, so the example is never shown where --column cannot be
  // typed. Column 3 gives （例: --column 3）.
  example(text);
  return text;
}

std::string_view wrongColumnAdvice(bool offersOption) {
  return offersOption ? "--column で生年月日の列を選ぶか、その列の見出しを「生年月日」にしてください"
                      : "生年月日の列の見出しを「生年月日」にしてください";
}
