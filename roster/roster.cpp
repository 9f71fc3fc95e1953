#include "roster/roster.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <string_view>
#include <system_error>
#include <utility>

#include "formats/csv.h"
#include "roster/heading_words.h"
#include "roster/summary_text.h"
#include "base/decimal.h"
#include "calendar/birth_date.h"
#include "calendar/roster_date.h"
#include "calendar/school_year.h"
#include "text/quote.h"
#include "text/unicode.h"

namespace {

constexpr std::string_view kFutureNote = "（未来の生年月日のため、将来の年度から表示します）";
constexpr std::string_view kPastNote =
    "入力された生年月日は、現在表示対象となる学年（0歳児～高校3年生）ではありません。現在の年齢: ";

// 生年月日 or 誕生日 and nothing else: before a cell that only contains one of
// them (生年月日（西暦）, 誕生日会).
bool isBirthDateName(std::string_view cell) {
  const std::string_view name = text::trimWhiteSpace(cell);
  return name == "生年月日" || name == "誕生日";
}

bool isBlank(std::string_view cell) { return text::trimWhiteSpace(cell).empty(); }

bool isBlankRow(const CsvRecord& record) {
  for (std::size_t i = 0; i < record.size(); ++i) {
    if (!isBlank(record[i])) return false;
  }
  return true;
}

bool readsAsDate(std::string_view cell) { return parseRosterDate(cell).ok(); }

std::string_view cellOf(const CsvRecord& record, std::size_t i) { return i < record.size() ? record[i] : ""; }

// Headings of a year, a month and a day column at `column` and the next two.
bool namesParts(const CsvRecord& row, std::size_t column) {
  using Words = std::array<std::string_view, 3>;
  static constexpr std::array<Words, 3> kWords{{
      {"年", "誕生年", "生年"},
      {"月", "誕生月", "生月"},
      {"日", "誕生日", "生日"},
  }};
  for (std::size_t part = 0; part < 3; ++part) {
    const std::string_view cell = text::trimWhiteSpace(cellOf(row, column + part));
    if (std::find(kWords[part].begin(), kWords[part].end(), cell) == kWords[part].end()) return false;
  }
  return true;
}

// The heading of an era column before year, month and day, as forms split a
// date: 元号 令和 年 2 月 5 日 15.
bool namesEra(std::string_view cell) {
  const std::string_view name = text::trimWhiteSpace(cell);
  return name == "元号" || name == "和暦" || name == "年号";
}

// How many columns from `column` head one split date: 4 for an era, year,
// month and day, 3 for year, month and day, else 0.
std::size_t partsAt(const CsvRecord& row, std::size_t column) {
  if (namesEra(cellOf(row, column)) && namesParts(row, column + 1)) return 4;
  return namesParts(row, column) ? 3 : 0;
}

// A heading as the summary shows it.
std::string shownHeading(std::string_view cell) {
  std::string text;
  appendShownCell(text, text::trimWhiteSpace(cell));
  return text;
}

// The cells of a split date (or its headings), shown and joined by ・.
std::string shownParts(const CsvRecord& row, std::size_t column, std::size_t parts) {
  std::string text;
  for (std::size_t part = 0; part < parts; ++part) {
    if (part > 0) text.append("・");
    text.append(shownHeading(cellOf(row, column + part)));
  }
  return text;
}

// Where a birth date stands: one column, or split over 3 (year, month, day)
// or 4 (era first).
struct DateColumn {
  std::size_t column = 0;  // from 0
  std::size_t parts = 1;
  std::string heading;     // RosterSummary::dateHeading
};

Result<CivilDate> readDateAt(const CsvRecord& row, const DateColumn& date) {
  const std::size_t c = date.column;
  switch (date.parts) {
    case 3:
      return parseRosterDateParts(cellOf(row, c), cellOf(row, c + 1), cellOf(row, c + 2));
    case 4:
      return parseRosterDateParts(cellOf(row, c), cellOf(row, c + 1), cellOf(row, c + 2), cellOf(row, c + 3));
    default:
      return parseRosterDate(cellOf(row, c));
  }
}

// The cell of a date as written, for messages.
std::string shownDateCells(const CsvRecord& row, const DateColumn& date) {
  return date.parts == 1 ? shownHeading(cellOf(row, date.column)) : shownParts(row, date.column, date.parts);
}

struct RosterLayout {
  DateColumn date;
  bool hasHeader = false;
  std::size_t headerRow = 0;      // in the look-ahead, when hasHeader
  std::size_t firstChildRow = 0;  // the rows before it, but the header, pass through
  std::size_t width = 0;          // columns of every output row before 生年月日
  // Further columns headed as the child's birth date whose dates agreed with
  // `date` on the first rows: a row where one differs gets an エラー.
  std::vector<DateColumn> alike;
  std::string setAside;           // RosterSummary::setAsideColumns
};

RosterLayout headed(std::size_t headerRow, std::size_t firstChildRow, DateColumn date) {
  RosterLayout layout;
  layout.date = std::move(date);
  layout.hasHeader = true;
  layout.headerRow = headerRow;
  layout.firstChildRow = firstChildRow;
  return layout;
}

// The filled cells of a column below its heading, and how many of them are
// written like dates; and whether a date stands above the heading, which
// makes it a child's cell (誕生日不明), since a header stands above every
// child.
struct Tally {
  std::size_t filled = 0;
  std::size_t dates = 0;
  bool datesAbove = false;
};

// The share of a column's filled cells that must be dates for it to be a
// column of dates. Under a heading that names the birth date, a quarter of
// the cells written like dates will do: the heading has said what the column
// is, and a roster still being filled in has many blanks and notes in it.
// Without such a heading the values alone decide, so more than half of the
// cells must read as dates: a column of notes with a date here and there is
// not the birth date.
struct DateShare {
  std::size_t parts;  // dates × parts against the filled cells
  bool strict;        // more than the share, not at least it
};
constexpr DateShare kHeadedDateShare{4, false};  // at least 1 in 4
constexpr DateShare kUnheadedDateShare{2, true};  // more than 1 in 2

bool isColumnOfDates(std::size_t dates, std::size_t filled, DateShare share) {
  if (dates == 0) return false;
  return share.strict ? dates * share.parts > filled : dates * share.parts >= filled;
}

// Whether the column under a birth-date heading holds dates.
bool holdsDates(const Tally& tally) {
  return !tally.datesAbove && isColumnOfDates(tally.dates, tally.filled, kHeadedDateShare);
}

// `above`: the heading's row, the rows before it being above it; `from`: the
// first row below it (after the part headings under a merged heading).
Tally tallyColumn(const std::vector<CsvRecord>& ahead, std::size_t above, std::size_t from, std::size_t column) {
  Tally tally;
  for (std::size_t i = 0; i < above && !tally.datesAbove; ++i) {
    tally.datesAbove = looksLikeRosterDate(cellOf(ahead[i], column));
  }
  for (std::size_t i = from; i < ahead.size(); ++i) {
    const std::string_view cell = cellOf(ahead[i], column);
    if (isBlank(cell)) continue;
    ++tally.filled;
    if (looksLikeRosterDate(cell)) ++tally.dates;
  }
  return tally;
}

// The same for split columns, a row at a time.
Tally tallyParts(const std::vector<CsvRecord>& ahead, std::size_t above, std::size_t from, std::size_t column,
                 std::size_t parts) {
  const auto datesIn = [&](const CsvRecord& row) {
    const std::string_view a = cellOf(row, column), b = cellOf(row, column + 1), c = cellOf(row, column + 2);
    return parts == 4 ? looksLikeRosterDateParts(a, b, c, cellOf(row, column + 3)) : looksLikeRosterDateParts(a, b, c);
  };
  Tally tally;
  for (std::size_t i = 0; i < above && !tally.datesAbove; ++i) tally.datesAbove = datesIn(ahead[i]);
  for (std::size_t i = from; i < ahead.size(); ++i) {
    const CsvRecord& row = ahead[i];
    bool blank = true;
    for (std::size_t part = 0; part < parts && blank; ++part) blank = isBlank(cellOf(row, column + part));
    if (blank) continue;
    ++tally.filled;
    if (datesIn(row)) ++tally.dates;
  }
  return tally;
}

// The columns of one header row that are headed as the child's birth date
// and hold dates below it, from the left.
struct Headed {
  std::size_t headerRow = 0;
  std::size_t firstChildRow = 0;
  std::vector<DateColumn> dates;
};

// Rule 1 of roster.h on row `r`.
Headed headingsWithDates(const std::vector<CsvRecord>& ahead, std::size_t r) {
  const CsvRecord& row = ahead[r];
  Headed found;
  found.headerRow = r;
  found.firstChildRow = r + 1;
  const auto add = [&](std::size_t column, std::size_t parts, std::string heading) {
    found.dates.push_back(DateColumn{column, parts, std::move(heading)});
  };
  for (std::size_t c = 0; c < row.size(); ++c) {
    if (const std::size_t parts = partsAt(row, c)) {
      if (holdsDates(tallyParts(ahead, r, r + 1, c, parts))) {
        add(c, parts, shownParts(row, c, parts));
        c += parts - 1;
      }
      continue;
    }
    if (!namesBirthDate(row[c])) continue;
    if (isBlank(cellOf(row, c + 1)) && isBlank(cellOf(row, c + 2))) {
      // Merged over three or four columns: the part headings below it, or the parts.
      const std::size_t below = r + 1 < ahead.size() ? partsAt(ahead[r + 1], c) : 0;
      if (below != 0) {
        if ((below == 3 || isBlank(cellOf(row, c + 3))) && holdsDates(tallyParts(ahead, r, r + 2, c, below))) {
          add(c, below, shownParts(ahead[r + 1], c, below));
          found.firstChildRow = r + 2;
          c += below - 1;
          continue;
        }
      } else if (holdsDates(tallyParts(ahead, r, r + 1, c, 3))) {
        add(c, 3, shownHeading(row[c]));
        c += 2;
        continue;
      }
    }
    if (holdsDates(tallyColumn(ahead, r, r + 1, c))) add(c, 1, shownHeading(row[c]));
  }
  return found;
}

std::optional<Headed> headingsWithDates(const std::vector<CsvRecord>& ahead) {
  for (std::size_t r = 0; r < ahead.size(); ++r) {
    Headed found = headingsWithDates(ahead, r);
    if (!found.dates.empty()) return found;
  }
  return std::nullopt;
}

std::size_t firstFilledRow(const std::vector<CsvRecord>& ahead) {
  std::size_t r = 0;
  while (r < ahead.size() && isBlankRow(ahead[r])) ++r;
  return r;
}

// The first row whose cell in `column` is written like a date: the first
// child's; ahead.size() when there is none.
std::size_t firstDateRow(const std::vector<CsvRecord>& ahead, std::size_t column) {
  std::size_t r = 0;
  while (r < ahead.size() && !looksLikeRosterDate(cellOf(ahead[r], column))) ++r;
  return r;
}

// The header of a column of dates taken without a heading that names it: the
// last row that is not blank above the first child, whose date cell is
// written like a date (even with a day that does not exist); the rows above
// it pass through as titles. Without a date in the column, the first filled
// row. None when nothing but blank rows stands above the first child.
std::optional<std::size_t> headerAbove(const std::vector<CsvRecord>& ahead, std::size_t column) {
  const std::size_t first = firstDateRow(ahead, column);
  if (first == ahead.size()) {
    const std::size_t filled = firstFilledRow(ahead);
    if (filled < ahead.size()) return filled;
    return std::nullopt;
  }
  for (std::size_t r = first; r-- > 0;) {
    if (!isBlankRow(ahead[r])) return r;
  }
  return std::nullopt;
}

RosterLayout unheaded(const std::vector<CsvRecord>& ahead, std::size_t column) {
  if (const std::optional<std::size_t> header = headerAbove(ahead, column)) {
    return headed(*header, *header + 1, DateColumn{column, 1, shownHeading(cellOf(ahead[*header], column))});
  }
  RosterLayout layout;
  layout.date.column = column;
  return layout;
}

std::string columnsText(std::size_t count) {
  std::string text;
  appendInt(text, count);
  text.append("列");
  return text;
}

// B列（2列目: Excel's letters (A to Z, then AA) and the number.
void appendColumnName(std::string& out, std::size_t column) {
  std::string letters;
  for (std::size_t n = column + 1; n > 0; n = (n - 1) / 26) {
    letters.insert(letters.begin(), static_cast<char>('A' + (n - 1) % 26));
  }
  out.append(letters).append("列（");
  appendInt(out, column + 1);
  out.append("列目");
}

// The same for split columns: B～D列（2～4列目.
void appendColumnName(std::string& out, const DateColumn& date) {
  if (date.parts == 1) return appendColumnName(out, date.column);
  std::string first;
  appendColumnName(first, date.column);
  std::string last;
  appendColumnName(last, date.column + date.parts - 1);
  out.append(first.substr(0, first.find("列（"))).append("～").append(last.substr(0, last.find("列（")));
  out.append("列（");
  appendInt(out, date.column + 1);
  out.append("～");
  appendInt(out, date.column + date.parts);
  out.append("列目");
}

// A column as the summary names it: 2 列目「生年月日」.
std::string summaryColumnName(const DateColumn& date) {
  std::string text;
  appendInt(text, date.column + 1);
  if (date.parts > 1) {
    text.append("～");
    appendInt(text, date.column + date.parts);
  }
  text.append(" 列目");
  if (!date.heading.empty()) text.append("「").append(date.heading).append("」");
  return text;
}

// The column named by the option by number.
Result<std::size_t> numberedColumn(std::string_view name, std::size_t widest) {
  std::size_t n = 0;
  const auto r = std::from_chars(name.data(), name.data() + name.size(), n);
  if (r.ec != std::errc() || n == 0) {
    std::string text = "列の番号は1から数えます: ";
    text.append(name);
    return Error(std::move(text));
  }
  if (n > widest) {
    std::string text;
    appendInt(text, n);
    text.append("列目はありません（名簿は最も多い行で").append(columnsText(widest)).append("です）");
    return Error(std::move(text));
  }
  return n - 1;
}

// The layout the option asks for: a number from 1, or a header cell's text.
Result<RosterLayout> optionLayout(const std::vector<CsvRecord>& ahead, std::string_view option, std::size_t widest) {
  const std::string_view name = text::trimWhiteSpace(option);
  const bool number = !name.empty() && std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; });
  const std::optional<Headed> found = headingsWithDates(ahead);
  if (number) {
    const Result<std::size_t> column = numberedColumn(name, widest);
    if (!column) return column.error();
    if (!found) return unheaded(ahead, column.value());
    return headed(found->headerRow, found->firstChildRow,
                  DateColumn{column.value(), 1, shownHeading(cellOf(ahead[found->headerRow], column.value()))});
  }
  // The heading on the header row found by its dates, else on the first row
  // that holds it.
  const auto holds = [&](std::size_t r) -> std::optional<std::size_t> {
    for (std::size_t i = 0; i < ahead[r].size(); ++i) {
      if (text::trimWhiteSpace(ahead[r][i]) == name) return i;
    }
    return std::nullopt;
  };
  if (found) {
    if (const std::optional<std::size_t> i = holds(found->headerRow)) {
      return headed(found->headerRow, found->firstChildRow,
                    DateColumn{*i, 1, shownHeading(ahead[found->headerRow][*i])});
    }
  }
  for (std::size_t r = 0; r < ahead.size(); ++r) {
    if (const std::optional<std::size_t> i = holds(r)) return headed(r, r + 1, DateColumn{*i, 1, shownHeading(ahead[r][*i])});
  }
  const std::size_t listed = found ? found->headerRow : std::min(firstFilledRow(ahead), ahead.size() - 1);
  const CsvRecord& headings = ahead[listed];
  constexpr std::size_t kListed = 30;
  std::string text = "見出しが「";
  text.append(name).append("」の列はありません。");
  appendInt(text, headings.line);
  text.append("行目の見出し:");
  for (std::size_t i = 0; i < headings.size() && i < kListed; ++i) {
    text.append(" 「").append(text::quoteFileText(headings[i])).append("」");
  }
  if (headings.size() > kListed) text.append(" …");
  return Error(std::move(text));
}

// The columns whose filled cells are mostly dates, from the first cell
// written like a date on (what stands above it is a title or a heading; that
// cell itself is left out unless it reads as a date), and
// whose heading, the last filled row above that cell, names no one else's
// date and no other day (保護者生年月日, 入園日).
std::vector<std::size_t> dateColumns(const std::vector<CsvRecord>& ahead, std::size_t widest) {
  std::vector<std::size_t> columns;
  for (std::size_t column = 0; column < widest; ++column) {
    const std::size_t first = firstDateRow(ahead, column);
    if (first == ahead.size()) continue;
    if (const std::optional<std::size_t> header = headerAbove(ahead, column)) {
      if (namesOtherDate(cellOf(ahead[*header], column))) continue;
    }
    std::size_t filled = 0;
    std::size_t dates = 0;
    for (std::size_t i = first; i < ahead.size(); ++i) {
      const std::string_view cell = cellOf(ahead[i], column);
      if (isBlank(cell)) continue;
      const bool date = readsAsDate(cell);
      if (i == first && !date) continue;  // the first child's, or a heading written like a date
      ++filled;
      if (date) ++dates;
    }
    if (isColumnOfDates(dates, filled, kUnheadedDateShare)) columns.push_back(column);
  }
  return columns;
}

// An adult's birth date: a cohort two or more school years before the one in
// 高校3年生 in the present school year. One year past it is a pupil held
// back or a roster kept from last year; a guardian's or a teacher's date is
// decades past it.
constexpr std::int64_t kAdultYearsPastTheTable = 2;

bool isAdult(CivilDate birth, std::int64_t presentSchoolYear) {
  return getFiscalYearForPerson(birth) <= presentSchoolYear - 18 - kAdultYearsPastTheTable;
}

// Whether every date that can be read in a column, from row `from` on, is an
// adult's (and there is one): the date of someone else, whatever its heading.
bool adultsOnly(const std::vector<CsvRecord>& ahead, std::size_t from, const DateColumn& date,
                std::int64_t presentSchoolYear) {
  bool any = false;
  for (std::size_t i = from; i < ahead.size(); ++i) {
    const Result<CivilDate> birth = readDateAt(ahead[i], date);
    if (!birth) continue;
    if (!isAdult(birth.value(), presentSchoolYear)) return false;
    any = true;
  }
  return any;
}

// Whether two columns hold the same dates on the rows where both can be read
// (a 西暦 column beside a 和暦 one): more rows agree than differ. A row where
// they differ gets its エラー.
bool sameDates(const std::vector<CsvRecord>& ahead, std::size_t from, const DateColumn& a, const DateColumn& b) {
  std::size_t agree = 0;
  std::size_t differ = 0;
  for (std::size_t i = from; i < ahead.size(); ++i) {
    const Result<CivilDate> x = readDateAt(ahead[i], a);
    const Result<CivilDate> y = readDateAt(ahead[i], b);
    if (!x || !y) continue;
    ++(x.value() == y.value() ? agree : differ);
  }
  return agree > differ;
}

// A column of children's dates, for a column headed as the birth date that
// holds adults' dates only: mostly dates from `from` on, one of them no
// adult's, and not headed as someone else's date or another day.
std::optional<DateColumn> childrenColumn(const std::vector<CsvRecord>& ahead, const Headed& found,
                                         std::size_t widest, std::int64_t presentSchoolYear) {
  const CsvRecord& header = ahead[found.headerRow];
  for (std::size_t column = 0; column < widest; ++column) {
    const bool candidate = std::any_of(found.dates.begin(), found.dates.end(), [&](const DateColumn& d) {
      return column >= d.column && column < d.column + d.parts;
    });
    // A date in the header row would be a child's: the row is then no header
    // for that column, and taking the column would take the child for one.
    if (candidate || namesOtherDate(cellOf(header, column)) || looksLikeRosterDate(cellOf(header, column))) continue;
    std::size_t filled = 0;
    std::size_t dates = 0;
    bool child = false;
    for (std::size_t i = found.firstChildRow; i < ahead.size(); ++i) {
      const std::string_view cell = cellOf(ahead[i], column);
      if (isBlank(cell)) continue;
      ++filled;
      const Result<CivilDate> birth = parseRosterDate(cell);
      if (!birth) continue;
      ++dates;
      child = child || !isAdult(birth.value(), presentSchoolYear);
    }
    if (child && isColumnOfDates(dates, filled, kUnheadedDateShare)) {
      return DateColumn{column, 1, shownHeading(cellOf(header, column))};
    }
  }
  return std::nullopt;
}

// No child's birth date came from the column chosen: a result would hold
// no grade, and saying so beats a file that looks converted.
RosterFailure nothingRead(const RosterSummary& summary) {
  std::string facts = dateColumnText(summary);
  if (summary.rows == 0) {
    facts.append("の下に子どもの行がありません。");
  } else {
    facts.append("からは、どの行も生年月日を読めませんでした（");
    appendInt(facts, summary.rows);
    facts.append(" 行）。");
  }
  return RosterFailure{Error(std::move(facts)), ColumnProblem::noDateRead, summary.dateColumn, std::nullopt};
}

RosterFailure columnFailure(ColumnProblem problem, std::string facts, std::size_t exampleColumn) {
  return RosterFailure{Error(std::move(facts)), problem, exampleColumn, std::nullopt};
}

RosterFailure noDateColumn() {
  return columnFailure(ColumnProblem::noDateColumn, "生年月日の列が見つかりません。", 3);
}

// 「B列（2列目、最初の値「2020/5/15」）、C列（…）」: each column with the
// first date that can be read in it.
void appendColumnList(std::string& text, const std::vector<CsvRecord>& ahead, std::size_t from,
                      const std::vector<DateColumn>& columns, bool headings) {
  constexpr std::size_t kListed = 10;
  for (std::size_t k = 0; k < columns.size() && k < kListed; ++k) {
    if (k > 0) text.append("、");
    appendColumnName(text, columns[k]);
    if (headings) text.append("「").append(columns[k].heading).append("」");
    text.append("、最初の値「");
    for (std::size_t i = from; i < ahead.size(); ++i) {
      if (readDateAt(ahead[i], columns[k])) {
        text.append(shownDateCells(ahead[i], columns[k]));
        break;
      }
    }
    text.append("」）");
  }
  if (columns.size() > kListed) text.append("、…");
}

RosterFailure severalDateColumns(const std::vector<CsvRecord>& ahead, const std::vector<std::size_t>& columns) {
  std::string text = "日付の列が複数あり、生年月日の列を決められません: ";
  std::vector<DateColumn> listed;
  for (const std::size_t column : columns) listed.push_back(DateColumn{column, 1, {}});
  appendColumnList(text, ahead, 0, listed, false);
  return columnFailure(ColumnProblem::severalDateColumns, text.append("。"), columns.front() + 1);
}

// Two or more columns headed as the child's birth date whose dates differ:
// which one is the child's cannot be told, so the user is asked, as for two
// columns of dates.
RosterFailure differentBirthDates(const std::vector<CsvRecord>& ahead, const Headed& found,
                                  const std::vector<DateColumn>& columns) {
  std::string text = "生年月日の見出しの列が複数あり、日付が合わないため、生年月日の列を決められません: ";
  appendColumnList(text, ahead, found.firstChildRow, columns, true);
  return columnFailure(ColumnProblem::differentBirthDates, text.append("。"), columns.front().column + 1);
}

void appendSetAside(std::string& text, const DateColumn& date) {
  if (!text.empty()) text.append("、");
  text.append(summaryColumnName(date));
}

// Rule 1 with the values: of the columns headed as the child's birth date,
// those holding adults' dates only are set aside; the others must agree.
Result<RosterLayout, RosterFailure> headedLayout(const std::vector<CsvRecord>& ahead, const Headed& found,
                                                 std::size_t widest, std::int64_t presentSchoolYear) {
  std::vector<DateColumn> children;
  std::string setAside;
  for (const DateColumn& date : found.dates) {
    if (adultsOnly(ahead, found.firstChildRow, date, presentSchoolYear)) {
      appendSetAside(setAside, date);
    } else {
      children.push_back(date);
    }
  }
  RosterLayout layout;
  if (children.empty()) {
    // Another column of children's dates is the birth date; else the column
    // is kept, and the summary says that no child in it is in the table.
    if (std::optional<DateColumn> other = childrenColumn(ahead, found, widest, presentSchoolYear)) {
      layout = headed(found.headerRow, found.firstChildRow, std::move(*other));
      layout.setAside = std::move(setAside);
    } else {
      layout = headed(found.headerRow, found.firstChildRow, found.dates.front());
    }
    return layout;
  }
  for (std::size_t k = 1; k < children.size(); ++k) {
    if (!sameDates(ahead, found.firstChildRow, children.front(), children[k])) {
      return differentBirthDates(ahead, found, children);
    }
  }
  layout = headed(found.headerRow, found.firstChildRow, children.front());
  layout.alike.assign(children.begin() + 1, children.end());
  layout.setAside = std::move(setAside);
  return layout;
}

Result<RosterLayout, RosterFailure> chooseLayout(const std::vector<CsvRecord>& ahead,
                                                 std::int64_t presentSchoolYear, const RosterOptions& options) {
  std::size_t widest = 0;
  for (const CsvRecord& record : ahead) widest = std::max(widest, record.size());

  RosterLayout layout;
  if (options.column) {
    Result<RosterLayout> chosen = optionLayout(ahead, *options.column, widest);
    if (!chosen) return RosterFailure{chosen.error(), std::nullopt, 0, std::nullopt};
    layout = std::move(chosen.value());
  } else if (std::optional<Headed> found = headingsWithDates(ahead)) {
    Result<RosterLayout, RosterFailure> chosen = headedLayout(ahead, *found, widest, presentSchoolYear);
    if (!chosen) return chosen.error();
    layout = std::move(chosen.value());
  } else {
    // A heading in the first row whose column holds no dates is still taken:
    // its rows say why each date cannot be read.
    std::optional<std::size_t> named;
    const std::size_t first = firstFilledRow(ahead);
    if (first < ahead.size()) {
      for (const auto names : {isBirthDateName, namesBirthDate}) {
        for (std::size_t c = 0; c < ahead[first].size() && !named; ++c) {
          if (names(ahead[first][c])) named = c;
        }
      }
    }
    if (named) {
      layout = headed(first, first + 1, DateColumn{*named, 1, shownHeading(ahead[first][*named])});
    } else {
      // The values decide: a column of adults' dates gives way to one of
      // children's dates.
      const std::vector<std::size_t> columns = dateColumns(ahead, widest);
      if (columns.empty()) return noDateColumn();
      std::vector<std::size_t> children;
      for (const std::size_t column : columns) {
        if (!adultsOnly(ahead, firstDateRow(ahead, column), DateColumn{column, 1, {}}, presentSchoolYear)) {
          children.push_back(column);
        }
      }
      if (children.size() > 1 || (children.empty() && columns.size() > 1)) {
        return severalDateColumns(ahead, children.empty() ? columns : children);
      }
      layout = unheaded(ahead, children.empty() ? columns.front() : children.front());
      for (const std::size_t column : columns) {
        if (children.size() == 1 && column != children.front()) {
          const std::optional<std::size_t> header = headerAbove(ahead, column);
          appendSetAside(layout.setAside,
                         DateColumn{column, 1, header ? shownHeading(cellOf(ahead[*header], column)) : std::string()});
        }
      }
    }
  }
  const std::size_t dateWidth = layout.date.column + layout.date.parts;
  layout.width = std::max(layout.hasHeader ? ahead[layout.headerRow].size() : widest, dateWidth);
  return layout;
}

// Decides what each row is and works out a child's added cells; the writer
// gives them their form. The grades depend on the cohort year and the present
// school year alone (every child of a cohort is in the same grade each year),
// so they are worked out once per cohort.
class RowDecider {
public:
  RowDecider(RosterWriter& writer, CivilDate today, const RosterLayout& layout, RosterSummary& summary,
             bool fieldsStayInPlace)
      : writer_(writer), today_(today), presentSchoolYear_(getCurrentFiscalYear(today)), layout_(layout),
        summary_(summary), fieldsStayInPlace_(fieldsStayInPlace) {
    for (std::size_t k = 0; k < kRosterYearColumns; ++k) {
      const std::int64_t year = presentSchoolYear_ + static_cast<std::int64_t>(k);
      std::string& heading = headings_[k];
      appendInt(heading, year);
      heading.append("年度（").append(toWareki(year)).append("）");
    }
  }

  void header(const CsvRecord* header) { writer_.header(header, headings_); }
  void passing(const CsvRecord& record) { writer_.passing(record); }

  // A child's row, or a blank row, which passes through; the summary's
  // counts are kept here, where it is known which the row was.
  void row(const CsvRecord& record) {
    const std::size_t width = layout_.width;
    bool slipped = false;
    for (std::size_t i = width; i < record.size() && !slipped && !fieldsStayInPlace_; ++i) slipped = !record[i].empty();
    if (!slipped) {
      const Result<CivilDate> birth = readBirthDate(record);
      if (birth) {
        ++summary_.rows;
        writeChild(record, birth.value());
        return;
      }
      if (isBlankRow(record)) return writer_.passing(record);
      return fail(record, birth.error().message());
    }
    if (isBlankRow(record)) return writer_.passing(record);
    std::string text = "列が多すぎます（";
    text.append(layout_.hasHeader ? "見出しは" : "名簿は").append(columnsText(width));
    text.append("、この行は").append(columnsText(record.size()));
    text.append("）。列がずれているおそれがあるため、生年月日を読んでいません");
    fail(record, text);
  }

private:
  void fail(const CsvRecord& record, std::string_view message) {
    ++summary_.rows;
    ++summary_.rowsWithoutDate;
    if (summary_.linesWithoutDate.size() < RosterSummary::kListedLines) {
      summary_.linesWithoutDate.push_back(record.line);
    }
    writer_.failed(record, message);
  }

  // The date, and for a further column headed as the birth date whose date
  // differs, an error naming both cells.
  Result<CivilDate> readBirthDate(const CsvRecord& record) const {
    // Most rosters: one date column, no other to compare with.
    if (layout_.alike.empty() && layout_.date.parts == 1) return parseRosterDate(cellOf(record, layout_.date.column));
    Result<CivilDate> birth = readDateAt(record, layout_.date);
    if (!birth) return birth;
    for (const DateColumn& other : layout_.alike) {
      const Result<CivilDate> also = readDateAt(record, other);
      if (!also || also.value() == birth.value()) continue;
      // B列「生年月日（西暦）」の「2020/5/15」とC列「生年月日（和暦）」の「R2.5.16」が違う日付です
      std::string text;
      for (const DateColumn* date : {&layout_.date, &other}) {
        std::string name;
        appendColumnName(name, *date);
        text.append(name.substr(0, name.find("（"))).append("「").append(date->heading).append("」の「");
        text.append(shownDateCells(record, *date)).append(date == &other ? "」が違う日付です" : "」と");
      }
      return Error(std::move(text));
    }
    return birth;
  }

  struct Cohort {
    bool filled = false;
    std::int64_t year = 0;
    bool noRows = false;  // past 高校3年生 before the present school year
    bool late = false;    // 0歳児クラス after the last year column
    std::array<ChildCells::Year, kRosterYearColumns> years{};
  };

  void writeChild(const CsvRecord& record, CivilDate birth) {
    const Cohort& cohort = cohortOf(birth);
    summary_.rowsPastTable += cohort.noRows ? 1 : 0;
    summary_.rowsAfterTable += cohort.late ? 1 : 0;
    ChildCells cells;
    cells.birth = birth;
    cells.earlyBorn = isEarlyBorn(birth);
    cells.cohort = cohort.year;
    cells.years = &cohort.years;
    if (birth > today_) {
      cells.note = kFutureNote;
    } else if (cohort.noRows) {
      note_.assign(kPastNote);
      appendInt(note_, getAgeOnDate(birth, today_));
      note_.append("歳");
      cells.note = note_;
    }
    writer_.child(record, cells);
  }

  // The grade table's rows are one school year each, from the present one or
  // the child's 0歳児クラス year when later (school_year.h); each grade goes
  // under the column of its year.
  const Cohort& cohortOf(CivilDate birth) {
    const std::int64_t year = getFiscalYearForPerson(birth);
    Cohort& slot = cache_[static_cast<std::uint64_t>(year) % cache_.size()];
    if (slot.filled && slot.year == year) return slot;
    slot.years = {};
    const std::vector<GradeRow> rows = gradeRowsFor(birth, presentSchoolYear_);
    for (const GradeRow& row : rows) {
      if (row.yearsFromNow >= static_cast<std::int64_t>(kRosterYearColumns)) break;
      slot.years[static_cast<std::size_t>(row.yearsFromNow)] = {row.grade, row.isEntrance};
    }
    slot.filled = true;
    slot.year = year;
    slot.noRows = rows.empty();
    const std::int64_t firstYear = std::max(presentSchoolYear_, year + 1);
    slot.late = firstYear >= presentSchoolYear_ + static_cast<std::int64_t>(kRosterYearColumns);
    return slot;
  }

  RosterWriter& writer_;
  CivilDate today_;
  std::int64_t presentSchoolYear_;
  RosterLayout layout_;
  RosterSummary& summary_;
  bool fieldsStayInPlace_;
  std::array<std::string, kRosterYearColumns> headings_;
  std::string note_;
  // Slot: the cohort year modulo 32, so the 20 or so cohorts of a school
  // roster never share one.
  std::array<Cohort, 32> cache_;
};

}  // namespace

Result<RosterSummary, RosterFailure> convertRecords(RecordSource& source, RosterWriter& writer, CivilDate today,
                                                    const RosterOptions& options) {
  std::vector<CsvRecord> ahead;
  std::size_t aheadBytes = 0;
  while (ahead.size() < kRosterLookAheadRecords && aheadBytes < kRosterLookAheadBytes) {
    CsvRecord record;
    const Result<bool, RosterFailure> got = source.next(record);
    if (!got) return got.error();
    if (!got.value()) break;
    aheadBytes += record.weight();
    ahead.push_back(std::move(record));
  }
  if (ahead.empty()) return RosterFailure{Error("名簿が空です（行がひとつもありません）"), std::nullopt, 0, std::nullopt};

  const std::int64_t presentSchoolYear = getCurrentFiscalYear(today);
  const Result<RosterLayout, RosterFailure> chosen = chooseLayout(ahead, presentSchoolYear, options);
  if (!chosen) return chosen.error();
  const RosterLayout& layout = chosen.value();

  RosterSummary summary;
  summary.dateColumn = layout.date.column + 1;
  summary.dateColumnCount = layout.date.parts;
  summary.dateHeading = layout.date.heading;
  summary.presentSchoolYear = presentSchoolYear;
  summary.setAsideColumns = layout.setAside;
  summary.hasHeader = layout.hasHeader;
  summary.headerLine = layout.hasHeader ? ahead[layout.headerRow].line : 0;
  RowDecider rows(writer, today, layout, summary, source.fieldsStayInPlace());
  writer.begin(layout.width, summary.headerLine);
  if (!layout.hasHeader) rows.header(nullptr);
  for (std::size_t i = 0; i < ahead.size(); ++i) {
    if (layout.hasHeader && i == layout.headerRow) {
      rows.header(&ahead[i]);
    } else if (i < layout.firstChildRow) {
      rows.passing(ahead[i]);
    } else {
      rows.row(ahead[i]);
    }
  }

  // The look-ahead's memory goes before the rest streams through one record.
  CsvRecord record = std::move(ahead.back());
  ahead = std::vector<CsvRecord>();
  while (!writer.failure()) {
    const Result<bool, RosterFailure> got = source.next(record);
    if (!got) return got.error();
    if (!got.value()) break;
    rows.row(record);
  }
  // A roster with nothing read is not ended: a sheet begun is dropped.
  if (summary.rowsWithoutDate == summary.rows && !writer.failure()) return nothingRead(summary);
  writer.end();
  if (const std::optional<std::string> failure = writer.failure()) {
    return RosterFailure{wrapError("結果を書き込めませんでした", Error(*failure)), std::nullopt, 0, std::nullopt};
  }
  return summary;
}
