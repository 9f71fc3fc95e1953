#include "roster/roster.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <string_view>
#include <system_error>
#include <utility>

#include "roster/csv.h"
#include "base/decimal.h"
#include "calendar/birth_date.h"
#include "calendar/roster_date.h"
#include "calendar/school_year.h"
#include "text/unicode.h"

namespace {

constexpr std::size_t kYearColumns = 19;  // the present school year and 18 more
// 生年月日, 早生まれ, the years, 備考 and エラー: each after a comma.
constexpr std::size_t kAddedColumns = 2 + kYearColumns + 2;
constexpr std::string_view kEarlyBornMark = "\u25CB";     // U+25CB WHITE CIRCLE
constexpr std::string_view kFutureNote = "（未来の生年月日のため、将来の年度から表示します）";
constexpr std::string_view kPastNote =
    "入力された生年月日は、現在表示対象となる学年（0歳児～高校3年生）ではありません。現在の年齢: ";

bool containsIgnoringAsciiCase(std::string_view text, std::string_view lowerWord) {
  const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  return std::search(text.begin(), text.end(), lowerWord.begin(), lowerWord.end(),
                     [&](char a, char b) { return lower(a) == b; }) != text.end();
}

// A heading naming the birth date; a cell written like a date is a child's,
// whatever else it holds.
bool namesBirthDate(std::string_view cell) {
  return (cell.find("生年月日") != std::string_view::npos || cell.find("誕生日") != std::string_view::npos ||
          containsIgnoringAsciiCase(cell, "birth")) &&
         !looksLikeRosterDate(cell);
}

// 生年月日 or 誕生日 and nothing else: before a cell that only contains one of
// them (保護者の生年月日, 誕生日会).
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

// A heading as the summary shows it.
std::string shownHeading(std::string_view cell) {
  std::string text;
  appendShownCell(text, text::trimWhiteSpace(cell));
  return text;
}

std::string shownParts(const CsvRecord& row, std::size_t column) {
  std::string text;
  for (std::size_t part = 0; part < 3; ++part) {
    if (part > 0) text.append("・");
    text.append(shownHeading(cellOf(row, column + part)));
  }
  return text;
}

struct RosterLayout {
  std::size_t dateColumn = 0;  // from 0; for split columns the year column
  bool split = false;          // year, month and day in dateColumn to dateColumn + 2
  bool hasHeader = false;
  std::size_t headerRow = 0;      // in the look-ahead, when hasHeader
  std::size_t firstChildRow = 0;  // the rows before it, but the header, pass through
  std::size_t width = 0;          // columns of every output row before 生年月日
  std::string heading;            // RosterSummary::dateHeading
};

RosterLayout headed(std::size_t headerRow, std::size_t firstChildRow, std::size_t column, bool split,
                    std::string heading) {
  RosterLayout layout;
  layout.dateColumn = column;
  layout.split = split;
  layout.hasHeader = true;
  layout.headerRow = headerRow;
  layout.firstChildRow = firstChildRow;
  layout.heading = std::move(heading);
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

// Whether the column holds dates: fewer than one in four is almost none.
bool holdsDates(const Tally& tally) {
  return !tally.datesAbove && tally.dates > 0 && tally.dates * 4 >= tally.filled;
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

// The same for year, month and day columns, a row at a time.
Tally tallyParts(const std::vector<CsvRecord>& ahead, std::size_t above, std::size_t from, std::size_t column) {
  const auto datesIn = [&](const CsvRecord& row) {
    return looksLikeRosterDateParts(cellOf(row, column), cellOf(row, column + 1), cellOf(row, column + 2));
  };
  Tally tally;
  for (std::size_t i = 0; i < above && !tally.datesAbove; ++i) tally.datesAbove = datesIn(ahead[i]);
  for (std::size_t i = from; i < ahead.size(); ++i) {
    const CsvRecord& row = ahead[i];
    const std::string_view year = cellOf(row, column);
    const std::string_view month = cellOf(row, column + 1);
    const std::string_view day = cellOf(row, column + 2);
    if (isBlank(year) && isBlank(month) && isBlank(day)) continue;
    ++tally.filled;
    if (datesIn(row)) ++tally.dates;
  }
  return tally;
}

// Rule 1 of roster.h on row `r`: a heading there whose column holds dates.
std::optional<RosterLayout> headingWithDates(const std::vector<CsvRecord>& ahead, std::size_t r) {
  const CsvRecord& row = ahead[r];
  for (std::size_t c = 0; c < row.size(); ++c) {
    if (namesParts(row, c)) {
      if (holdsDates(tallyParts(ahead, r, r + 1, c))) return headed(r, r + 1, c, true, shownParts(row, c));
    } else if (namesBirthDate(row[c]) && isBlank(cellOf(row, c + 1)) && isBlank(cellOf(row, c + 2))) {
      // Merged over three columns: the part headings below it, or the parts.
      if (r + 1 < ahead.size() && namesParts(ahead[r + 1], c)) {
        if (holdsDates(tallyParts(ahead, r, r + 2, c))) return headed(r, r + 2, c, true, shownParts(ahead[r + 1], c));
      } else if (holdsDates(tallyParts(ahead, r, r + 1, c))) {
        return headed(r, r + 1, c, true, shownHeading(row[c]));
      }
    }
  }
  for (const auto names : {isBirthDateName, namesBirthDate}) {
    for (std::size_t c = 0; c < row.size(); ++c) {
      if (names(row[c]) && holdsDates(tallyColumn(ahead, r, r + 1, c))) {
        return headed(r, r + 1, c, false, shownHeading(row[c]));
      }
    }
  }
  return std::nullopt;
}

std::optional<RosterLayout> headingWithDates(const std::vector<CsvRecord>& ahead) {
  for (std::size_t r = 0; r < ahead.size(); ++r) {
    if (std::optional<RosterLayout> layout = headingWithDates(ahead, r)) return layout;
  }
  return std::nullopt;
}

std::size_t firstFilledRow(const std::vector<CsvRecord>& ahead) {
  std::size_t r = 0;
  while (r < ahead.size() && isBlankRow(ahead[r])) ++r;
  return r;
}

// Without a heading that names it: the first filled row is the header unless
// its date cell is written like a date (a child, even one whose day does not
// exist); the blank rows above it pass through.
RosterLayout unheaded(const std::vector<CsvRecord>& ahead, std::size_t column) {
  const std::size_t first = firstFilledRow(ahead);
  if (first < ahead.size() && !looksLikeRosterDate(cellOf(ahead[first], column))) {
    return headed(first, first + 1, column, false, shownHeading(cellOf(ahead[first], column)));
  }
  RosterLayout layout;
  layout.dateColumn = column;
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
  const std::optional<RosterLayout> found = headingWithDates(ahead);
  if (number) {
    const Result<std::size_t> column = numberedColumn(name, widest);
    if (!column) return column.error();
    if (!found) return unheaded(ahead, column.value());
    return headed(found->headerRow, found->firstChildRow, column.value(), false,
                  shownHeading(cellOf(ahead[found->headerRow], column.value())));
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
      return headed(found->headerRow, found->firstChildRow, *i, false, shownHeading(ahead[found->headerRow][*i]));
    }
  }
  for (std::size_t r = 0; r < ahead.size(); ++r) {
    if (const std::optional<std::size_t> i = holds(r)) return headed(r, r + 1, *i, false, shownHeading(ahead[r][*i]));
  }
  const std::size_t listed = found ? found->headerRow : std::min(firstFilledRow(ahead), ahead.size() - 1);
  const CsvRecord& headings = ahead[listed];
  constexpr std::size_t kListed = 30;
  std::string text = "見出しが「";
  text.append(name).append("」の列はありません。");
  appendInt(text, headings.line);
  text.append("行目の見出し:");
  for (std::size_t i = 0; i < headings.size() && i < kListed; ++i) {
    text.append(" 「").append(headings[i]).append("」");
  }
  if (headings.size() > kListed) text.append(" …");
  return Error(std::move(text));
}

// The columns whose filled cells are mostly dates, the first filled row's
// cell left out when it is no date (a heading).
std::vector<std::size_t> dateColumns(const std::vector<CsvRecord>& ahead, std::size_t widest) {
  const std::size_t first = firstFilledRow(ahead);
  std::vector<std::size_t> columns;
  for (std::size_t column = 0; column < widest; ++column) {
    std::size_t filled = 0;
    std::size_t dates = 0;
    for (std::size_t i = first; i < ahead.size(); ++i) {
      const std::string_view cell = cellOf(ahead[i], column);
      if (isBlank(cell)) continue;
      const bool date = readsAsDate(cell);
      if (i == first && !date) continue;
      ++filled;
      if (date) ++dates;
    }
    if (dates > 0 && dates * 2 > filled) columns.push_back(column);
  }
  return columns;
}

// How to name the birth-date column, for the two errors below: each piece of
// advice once, naming only what the user can use.
std::string chooseAdvice(const RosterOptions& options, std::string_view which, std::string_view what,
                         std::size_t example) {
  std::string text(which);
  text.append("見出しを「生年月日」に");
  switch (options.columnChoice) {
    case ColumnChoice::heading:
      return text.append("してください");
    case ColumnChoice::pageField:
      text.append("するか、").append(kPageColumnField).append("の欄に").append(what).append("を書いてください（例: ");
      break;
    case ColumnChoice::option:
      text.append("するか、--column で").append(what).append("を指定してください（例: --column ");
      break;
  }
  appendInt(text, example);
  return text.append("）");
}

Error noDateColumn(const RosterOptions& options) {
  return Error("生年月日の列が見つかりません。" + chooseAdvice(options, "その列の", "列の番号か見出し", 3));
}

Error severalDateColumns(const std::vector<CsvRecord>& ahead, const std::vector<std::size_t>& columns,
                         const RosterOptions& options) {
  constexpr std::size_t kListed = 10;
  std::string text = "日付の列が複数あり、生年月日の列を決められません: ";
  for (std::size_t k = 0; k < columns.size() && k < kListed; ++k) {
    if (k > 0) text.append("、");
    appendColumnName(text, columns[k]);
    text.append("、最初の値「");
    for (const CsvRecord& row : ahead) {
      if (readsAsDate(cellOf(row, columns[k]))) {
        appendShownCell(text, text::trimWhiteSpace(row[columns[k]]));
        break;
      }
    }
    text.append("」）");
  }
  if (columns.size() > kListed) text.append("、…");
  text.append("。").append(chooseAdvice(options, "生年月日の列の", "列の番号", columns.front() + 1));
  return Error(std::move(text));
}

Result<RosterLayout> chooseLayout(const std::vector<CsvRecord>& ahead, const RosterOptions& options) {
  std::size_t widest = 0;
  for (const CsvRecord& record : ahead) widest = std::max(widest, record.size());

  RosterLayout layout;
  if (options.column) {
    Result<RosterLayout> chosen = optionLayout(ahead, *options.column, widest);
    if (!chosen) return chosen.error();
    layout = std::move(chosen.value());
  } else if (std::optional<RosterLayout> found = headingWithDates(ahead)) {
    layout = std::move(*found);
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
      layout = headed(first, first + 1, *named, false, shownHeading(ahead[first][*named]));
    } else {
      const std::vector<std::size_t> columns = dateColumns(ahead, widest);
      if (columns.empty()) return noDateColumn(options);
      if (columns.size() > 1) return severalDateColumns(ahead, columns, options);
      layout = unheaded(ahead, columns.front());
    }
  }
  const std::size_t dateWidth = layout.dateColumn + (layout.split ? 3 : 1);
  layout.width = std::max(layout.hasHeader ? ahead[layout.headerRow].size() : widest, dateWidth);
  return layout;
}

// Writes the rows. The grade cells depend on the cohort year and the present
// school year alone (every child of a cohort is in the same grade each year),
// so they are put together once per cohort and copied for each child.
class RowWriter {
public:
  RowWriter(BufferedOutput& out, CivilDate today, const RosterLayout& layout, RosterSummary& summary)
      : out_(out), today_(today), presentSchoolYear_(getCurrentFiscalYear(today)), layout_(layout),
        summary_(summary) {
    for (std::size_t k = 0; k < kYearColumns; ++k) {
      const std::int64_t year = presentSchoolYear_ + static_cast<std::int64_t>(k);
      std::string& heading = headings_[k];
      appendInt(heading, year);
      heading.append("年度（").append(toWareki(year)).append("）");
    }
  }

  // The header row with the added headings; without a header, a row of
  // headings of its own (`header` unused).
  void writeHeader(const CsvRecord& header) {
    line_.clear();
    for (std::size_t i = 0; i < layout_.width; ++i) {
      if (i > 0) line_.push_back(',');
      if (layout_.hasHeader) {
        appendCsvField(line_, cellOf(header, i));
      } else {
        line_.append("入力");
        if (layout_.width > 1) appendInt(line_, i + 1);
      }
    }
    line_.append(",生年月日,早生まれ");
    for (const std::string& heading : headings_) line_.append(",").append(heading);
    line_.append(",備考,エラー\r\n");
    out_.write(line_);
  }

  // A child's row, or a blank row, which passes through; the summary's
  // counts are kept here, where it is known which the row was. The row is put
  // together in the output's own buffer: a roster's rows are most of what the
  // program copies.
  void writeRow(const CsvRecord& record) {
    Row row = Row::kPassing;
    out_.writeBuilt([&](std::string& line) { row = appendRow(line, record, true); });
    if (row == Row::kPassing) return;
    ++summary_.rows;
    if (row == Row::kFailed) {
      ++summary_.rowsWithoutDate;
      if (summary_.linesWithoutDate.size() < RosterSummary::kListedLines) {
        summary_.linesWithoutDate.push_back(record.line);
      }
    }
  }

  // A row that is no child (a title or note above the header, the part
  // headings under a merged heading, a blank row): its cells, the added ones
  // empty.
  void writePassing(const CsvRecord& record) {
    out_.writeBuilt([&](std::string& line) { appendRow(line, record, false); });
  }

private:
  enum class Row { kDated, kFailed, kPassing };

  // Appends the row: a child's (or a blank row's) when `child`, else one that
  // passes through.
  Row appendRow(std::string& line, const CsvRecord& record, bool child) {
    const std::size_t width = layout_.width;
    const std::size_t kept = std::min(width, record.size());
    record.appendAsCsv(line, 0, kept);
    if (record.size() < width) line.append(width - std::max<std::size_t>(record.size(), 1), ',');
    bool slipped = false;
    for (std::size_t i = width; i < record.size(); ++i) slipped = slipped || !record[i].empty();

    const Row row = child ? appendAddedCells(line, record, slipped) : appendEmptyAddedCells(line);
    for (std::size_t i = width; i < record.size(); ++i) {
      line.push_back(',');
      appendCsvField(line, record, i);
    }
    line.append("\r\n");
    return row;
  }

  // A child's date and grades, or its error; a blank row is no child (it is
  // told apart only once its date is missing).
  Row appendAddedCells(std::string& line, const CsvRecord& record, bool slipped) {
    if (!slipped) {
      const Result<CivilDate> birth = readBirthDate(record);
      if (birth) {
        appendDateCells(line, birth.value());
        return Row::kDated;
      }
      if (isBlankRow(record)) return appendEmptyAddedCells(line);
      appendError(line, birth.error().message());
      return Row::kFailed;
    }
    if (isBlankRow(record)) return appendEmptyAddedCells(line);
    std::string text = "列が多すぎます（";
    text.append(layout_.hasHeader ? "見出しは" : "名簿は").append(columnsText(layout_.width));
    text.append("、この行は").append(columnsText(record.size()));
    text.append("）。列がずれているおそれがあるため、生年月日を読んでいません");
    appendError(line, text);
    return Row::kFailed;
  }

  Row appendEmptyAddedCells(std::string& line) {
    line.append(kAddedColumns, ',');
    return Row::kPassing;
  }

  Result<CivilDate> readBirthDate(const CsvRecord& record) const {
    const std::size_t c = layout_.dateColumn;
    if (layout_.split) return parseRosterDateParts(cellOf(record, c), cellOf(record, c + 1), cellOf(record, c + 2));
    return parseRosterDate(cellOf(record, c));
  }

  struct CohortCells {
    bool filled = false;
    std::int64_t cohort = 0;
    bool noRows = false;  // past 高校3年生 before the present school year
    std::string cells;    // ",grade" for each year column
  };

  void appendDateCells(std::string& line, CivilDate birth) {
    line.push_back(',');
    appendFormattedDate(line, birth);
    line.push_back(',');
    if (isEarlyBorn(birth)) line.append(kEarlyBornMark);
    const CohortCells& cohort = cohortCells(birth);
    line.append(cohort.cells);
    line.push_back(',');
    if (birth > today_) {
      line.append(kFutureNote);
    } else if (cohort.noRows) {
      line.append(kPastNote);
      appendInt(line, getAgeOnDate(birth, today_));
      line.append("歳");
    }
    line.push_back(',');  // no error
  }

  // The added cells empty, then the message under エラー.
  void appendError(std::string& line, std::string_view message) {
    line.append(kAddedColumns, ',');
    appendCsvField(line, message);
  }

  // The grade table's rows are one school year each, from the present one or
  // the child's 0歳児クラス year when later (school_year.h); each grade goes
  // under the column of its year's number.
  const CohortCells& cohortCells(CivilDate birth) {
    const std::int64_t cohort = getFiscalYearForPerson(birth);
    CohortCells& slot = cache_[static_cast<std::uint64_t>(cohort) % cache_.size()];
    if (slot.filled && slot.cohort == cohort) return slot;
    const std::vector<lineData> rows = buildGradeRows(birth, presentSchoolYear_);
    std::array<std::string_view, kYearColumns> grades{};
    const std::int64_t firstYear = std::max(presentSchoolYear_, cohort + 1);
    for (std::size_t i = 0; i < rows.size(); ++i) {
      const std::int64_t column = firstYear + static_cast<std::int64_t>(i) - presentSchoolYear_;
      if (column >= static_cast<std::int64_t>(kYearColumns)) break;
      grades[static_cast<std::size_t>(column)] = rows[i].gradeName;
    }
    slot.cells.clear();
    for (const std::string_view grade : grades) {
      slot.cells.push_back(',');
      appendCsvField(slot.cells, grade);
    }
    slot.filled = true;
    slot.cohort = cohort;
    slot.noRows = rows.empty();
    return slot;
  }

  BufferedOutput& out_;
  CivilDate today_;
  std::int64_t presentSchoolYear_;
  RosterLayout layout_;
  RosterSummary& summary_;
  std::array<std::string, kYearColumns> headings_;
  std::string line_;
  // Slot: the cohort year modulo 32, so the 20 or so cohorts of a school
  // roster never share one.
  std::array<CohortCells, 32> cache_;
};

}  // namespace

Result<RosterSummary> convertRoster(io::InputStream& utf8, BufferedOutput& out, CivilDate today,
                                    const RosterOptions& options) {
  CsvReader reader(utf8);
  std::vector<CsvRecord> ahead;
  std::size_t aheadBytes = 0;
  while (ahead.size() < kRosterLookAheadRecords && aheadBytes < kRosterLookAheadBytes) {
    CsvRecord record;
    const Result<bool> got = reader.next(record);
    if (!got) return got.error();
    if (!got.value()) break;
    aheadBytes += record.weight();
    ahead.push_back(std::move(record));
  }
  if (ahead.empty()) return Error("名簿が空です（行がひとつもありません）");

  const Result<RosterLayout> chosen = chooseLayout(ahead, options);
  if (!chosen) return chosen.error();
  const RosterLayout& layout = chosen.value();

  RosterSummary summary;
  summary.dateColumn = layout.dateColumn + 1;
  summary.dateColumnCount = layout.split ? 3 : 1;
  summary.dateHeading = layout.heading;
  summary.hasHeader = layout.hasHeader;
  summary.headerLine = layout.hasHeader ? ahead[layout.headerRow].line : 0;
  RowWriter writer(out, today, layout, summary);
  out.write(kExcelCsvSignature);
  if (!layout.hasHeader) writer.writeHeader(ahead.front());
  for (std::size_t i = 0; i < ahead.size(); ++i) {
    if (layout.hasHeader && i == layout.headerRow) {
      writer.writeHeader(ahead[i]);
    } else if (i < layout.firstChildRow) {
      writer.writePassing(ahead[i]);
    } else {
      writer.writeRow(ahead[i]);
    }
  }

  // The look-ahead's memory goes before the rest streams through one record.
  CsvRecord record = std::move(ahead.back());
  ahead = std::vector<CsvRecord>();
  while (!out.failure()) {
    const Result<bool> got = reader.next(record);
    if (!got) return got.error();
    if (!got.value()) break;
    writer.writeRow(record);
  }
  out.flush();
  if (out.failure()) return wrapError("結果を書き込めませんでした", Error(*out.failure()));
  return summary;
}
