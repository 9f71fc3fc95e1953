/*
 * Extends a roster failure's message with a remedy chosen by its column problem; a failure without
 * one keeps its message unchanged.
 */
#include "web/page_advice.h"

#include "base/decimal.h"

std::string pageColumnFailureMessage(const RosterFailure& failure) {
  std::string text = failure.error.message();
  if (!failure.columnProblem) return text;
  switch (*failure.columnProblem) {
    case ColumnProblem::noDateColumn:
      text.append("その列の見出しを「生年月日」にするか、").append(kPageColumnField);
      text.append("の欄に列の番号か見出しを書いてください");
      break;
    case ColumnProblem::severalDateColumns:
      text.append("生年月日の列の見出しを「生年月日」にするか、").append(kPageColumnField);
      text.append("の欄に列の番号を書いてください");
      break;
    case ColumnProblem::differentBirthDates:
      text.append("子どもの生年月日でない列の見出しを変える（例: 保護者生年月日）か、").append(kPageColumnField);
      text.append("の欄に列の番号を書いてください");
      break;
    case ColumnProblem::noDateRead:
      text.append("生年月日の列がほかにあれば").append(kPageColumnField);
      // Returns here because this advice carries its own date example and needs no column number.
      return text.append("の欄に書くか、この列の日付の書き方（例: 2020/5/15）と名簿の中身を確かめてください");
  }
  // The other three cases meet here: an exampleColumn of 3 adds （例: 3）.
  text.append("（例: ");
  appendInt(text, failure.exampleColumn);
  return text.append("）");
}
