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
constexpr std::string_view kSignature = "\xEF\xBB\xBF";  // U+FEFF in UTF-8
constexpr std::string_view kEarlyBornMark = "\u25CB";     // U+25CB WHITE CIRCLE
constexpr std::string_view kFutureNote = "（未来の生年月日のため、将来の年度から表示します）";
constexpr std::string_view kPastNote =
    "入力された生年月日は、現在表示対象となる学年（0歳児～高校3年生）ではありません。現在の年齢: ";

bool containsIgnoringAsciiCase(std::string_view text, std::string_view lowerWord) {
  const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  return std::search(text.begin(), text.end(), lowerWord.begin(), lowerWord.end(),
                     [&](char a, char b) { return lower(a) == b; }) != text.end();
}

bool namesBirthDate(std::string_view cell) {
  return cell.find("生年月日") != std::string_view::npos || cell.find("誕生日") != std::string_view::npos ||
         containsIgnoringAsciiCase(cell, "birth");
}

bool readsAsDate(std::string_view cell) { return parseRosterDate(cell).ok(); }

std::string_view cellOf(const CsvRecord& record, std::size_t i) { return i < record.size() ? record[i] : ""; }

struct RosterLayout {
  std::size_t dateColumn = 0;  // from 0
  bool hasHeader = false;
  std::size_t width = 0;  // columns of every output row before 生年月日
};

std::string columnsText(std::size_t count) {
  std::string text;
  appendInt(text, count);
  text.append("列");
  return text;
}

// The column named by the option: a number from 1, or a header cell's text.
Result<std::size_t> namedColumn(std::string_view option, const CsvRecord& first, std::size_t widest) {
  const std::string_view name = text::trimWhiteSpace(option);
  const bool number = !name.empty() && std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; });
  if (number) {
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
  for (std::size_t i = 0; i < first.size(); ++i) {
    if (text::trimWhiteSpace(first[i]) == name) return i;
  }
  constexpr std::size_t kListed = 30;
  std::string text = "見出しが「";
  text.append(name).append("」の列はありません。1行目の見出し:");
  for (std::size_t i = 0; i < first.size() && i < kListed; ++i) {
    text.append(" 「").append(first[i]).append("」");
  }
  if (first.size() > kListed) text.append(" …");
  return Error(std::move(text));
}

// The first column whose non-empty cells are mostly dates, the first row left
// out where it reads as no date (a header); none when no column has a date.
std::optional<std::size_t> firstDateColumn(const std::vector<CsvRecord>& ahead, std::size_t widest) {
  for (std::size_t column = 0; column < widest; ++column) {
    std::size_t filled = 0;
    std::size_t dates = 0;
    for (std::size_t i = 0; i < ahead.size(); ++i) {
      const std::string_view cell = cellOf(ahead[i], column);
      if (text::trimWhiteSpace(cell).empty()) continue;
      const bool date = readsAsDate(cell);
      if (i == 0 && !date) continue;
      ++filled;
      if (date) ++dates;
    }
    if (dates > 0 && dates * 2 > filled) return column;
  }
  return std::nullopt;
}

Result<RosterLayout> chooseLayout(const std::vector<CsvRecord>& ahead, const RosterOptions& options) {
  const CsvRecord& first = ahead.front();
  std::size_t widest = 0;
  for (const CsvRecord& record : ahead) widest = std::max(widest, record.size());

  RosterLayout layout;
  if (options.column) {
    Result<std::size_t> column = namedColumn(*options.column, first, widest);
    if (!column) return column.error();
    layout.dateColumn = column.value();
  } else {
    std::optional<std::size_t> column;
    for (std::size_t i = 0; i < first.size() && !column; ++i) {
      if (namesBirthDate(first[i])) column = i;
    }
    if (!column) column = firstDateColumn(ahead, widest);
    if (!column) {
      return Error(
          "生年月日の列が見つかりません。--column で列の番号か見出しを指定してください（例: --column 3、"
          "--column 生年月日）");
    }
    layout.dateColumn = *column;
  }
  layout.hasHeader = !readsAsDate(cellOf(first, layout.dateColumn));
  layout.width = std::max(layout.hasHeader ? first.size() : widest, layout.dateColumn + 1);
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

  void writeHeader(const CsvRecord& first) {
    line_.assign(kSignature);
    for (std::size_t i = 0; i < layout_.width; ++i) {
      if (i > 0) line_.push_back(',');
      if (layout_.hasHeader) {
        appendCsvField(line_, cellOf(first, i));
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

  // The row is put together in the output's own buffer: a roster's rows
  // are most of what the program copies.
  void writeRow(const CsvRecord& record) {
    out_.writeBuilt([&](std::string& line) { appendRow(line, record); });
    ++summary_.rows;
  }

private:
  void appendRow(std::string& line, const CsvRecord& record) {
    const std::size_t width = layout_.width;
    const std::size_t kept = std::min(width, record.size());
    record.appendAsCsv(line, 0, kept);
    if (record.size() < width) line.append(width - std::max<std::size_t>(record.size(), 1), ',');
    bool slipped = false;
    for (std::size_t i = width; i < record.size(); ++i) slipped = slipped || !record[i].empty();

    if (slipped) {
      std::string text = "列が多すぎます（";
      text.append(layout_.hasHeader ? "見出しは" : "名簿は").append(columnsText(width));
      text.append("、この行は").append(columnsText(record.size()));
      text.append("）。列がずれているおそれがあるため、生年月日を読んでいません");
      appendError(line, record, text);
    } else {
      const Result<CivilDate> birth = parseRosterDate(cellOf(record, layout_.dateColumn));
      if (birth) {
        appendDateCells(line, birth.value());
      } else {
        appendError(line, record, birth.error().message());
      }
    }
    for (std::size_t i = width; i < record.size(); ++i) {
      line.push_back(',');
      appendCsvField(line, record, i);
    }
    line.append("\r\n");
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

  void appendError(std::string& line, const CsvRecord& record, std::string_view message) {
    line.append(",,");  // 生年月日, 早生まれ
    line.append(kYearColumns, ',');
    line.append(",,");  // 備考, エラー
    appendCsvField(line, message);
    ++summary_.rowsWithoutDate;
    if (summary_.linesWithoutDate.size() < RosterSummary::kListedLines) {
      summary_.linesWithoutDate.push_back(record.line);
    }
  }

  // Each grade goes under the column headed by its row's own year text, so
  // the columns say what the grade table says or nothing.
  const CohortCells& cohortCells(CivilDate birth) {
    const std::int64_t cohort = getFiscalYearForPerson(birth);
    CohortCells& slot = cache_[static_cast<std::uint64_t>(cohort) % cache_.size()];
    if (slot.filled && slot.cohort == cohort) return slot;
    const std::vector<lineData> rows = buildGradeRows(birth, presentSchoolYear_);
    std::array<std::string_view, kYearColumns> grades{};
    std::size_t k = 0;
    for (const lineData& row : rows) {
      while (k < kYearColumns && headings_[k] != row.yearStr) ++k;
      if (k == kYearColumns) break;
      grades[k] = row.gradeName;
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

Result<RosterSummary> convertRoster(platform::InputStream& utf8, BufferedOutput& out, CivilDate today,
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

  const Result<RosterLayout> layout = chooseLayout(ahead, options);
  if (!layout) return layout.error();

  RosterSummary summary;
  summary.dateColumn = layout.value().dateColumn + 1;
  summary.hasHeader = layout.value().hasHeader;
  RowWriter writer(out, today, layout.value(), summary);
  writer.writeHeader(ahead.front());
  for (std::size_t i = summary.hasHeader ? 1 : 0; i < ahead.size(); ++i) writer.writeRow(ahead[i]);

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
