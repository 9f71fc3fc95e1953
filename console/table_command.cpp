#include "console/table_command.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <string_view>

#include "base/decimal.h"
#include "calendar/age_table.h"
#include "calendar/birth_date.h"
#include "calendar/school_year.h"
#include "console/dialogue.h"
#include "platform/streams.h"
#include "roster/csv.h"

namespace {

constexpr std::size_t kColumns = 5;
constexpr std::array<std::string_view, kColumns> kHeadings = {
    "クラス・学年", "年齢", "生年月日（西暦）", "生年月日（和暦）", "早生まれ"};
constexpr std::string_view kEntranceHeading = "入学";
constexpr std::string_view kEntranceMark = "\u25CB";  // U+25CB WHITE CIRCLE, as the roster marks 早生まれ
constexpr std::string_view kSignature = "\xEF\xBB\xBF";  // U+FEFF in UTF-8
constexpr std::string_view kRangeMark = "～";            // U+FF5E, as the dialogue writes ranges

using Cells = std::array<std::string, kColumns>;

// The texts of one row, alike in the console and in CSV.
Cells cellsOf(const AgeTableRow& row) {
  Cells cells;
  cells[0] = row.gradeName;
  appendInt(cells[1], row.age);
  cells[1].append("歳");
  appendFormattedDate(cells[2], row.first);
  cells[2].append(kRangeMark);
  appendFormattedDate(cells[2], row.last);
  appendWarekiDate(cells[3], row.first);
  cells[3].append(kRangeMark);
  appendWarekiDate(cells[3], row.last);
  // Both ends lie in one year, written once: 2027年1月1日～4月1日.
  appendFormattedDate(cells[4], row.earlyBornFirst);
  cells[4].append(kRangeMark);
  appendInt(cells[4], row.last.month);
  cells[4].append("月");
  appendInt(cells[4], row.last.day);
  cells[4].append("日");
  return cells;
}

void appendSchoolYearName(std::string& out, std::int64_t schoolYear) {
  appendInt(out, schoolYear);
  out.append("年度（").append(toWareki(schoolYear)).append("）");
}

}  // namespace

void layOutAgeTable(const ConsoleWriter& console, std::int64_t schoolYear, std::string& out) {
  const AgeTable table = buildAgeTable(schoolYear);
  std::array<Cells, kAgeTableRows> rows;
  std::array<std::size_t, kColumns> column{};
  for (std::size_t c = 0; c < kColumns; ++c) column[c] = console.displayWidth(kHeadings[c]);
  for (std::size_t r = 0; r < table.size(); ++r) {
    rows[r] = cellsOf(table[r]);
    for (std::size_t c = 0; c < kColumns; ++c) column[c] = std::max(column[c], console.displayWidth(rows[r][c]));
  }
  // Cells filled on the right to their column's width and joined by two
  // spaces, as in the dialogue's grade table; the last one is not filled.
  std::string line;
  const auto layOut = [&](const auto& cells) {
    line.clear();
    for (std::size_t c = 0; c < kColumns; ++c) {
      line.append(cells[c]);
      if (c + 1 < kColumns) line.append(column[c] - console.displayWidth(cells[c]) + 2, ' ');
    }
  };
  std::size_t width = 0;
  for (std::size_t c = 0; c < kColumns; ++c) width += column[c] + (c + 1 < kColumns ? 2 : 0);

  out.append("年齢早見表\u3000");
  appendSchoolYearName(out, schoolYear);
  out.append("\n※年齢は");
  appendInt(out, schoolYear);
  out.append("年4月1日の満年齢です。学年は「前年4月2日～翌年4月1日生まれ」の児童が同学年となります。\n");
  out.append(width, '-').push_back('\n');
  layOut(kHeadings);
  out.append(line).push_back('\n');
  out.append(width, '-').push_back('\n');
  for (std::size_t r = 0; r < table.size(); ++r) {
    layOut(rows[r]);
    if (table[r].isEntrance) {
      console.appendColoredLine(out, kColorBrightRed, line);
    } else {
      out.append(line).push_back('\n');
    }
  }
}

std::string ageTableCsv(std::int64_t schoolYear) {
  std::string out(kSignature);
  for (const std::string_view heading : kHeadings) {
    appendCsvField(out, heading);
    out.push_back(',');
  }
  out.append(kEntranceHeading).append("\r\n");
  for (const AgeTableRow& row : buildAgeTable(schoolYear)) {
    for (const std::string& cell : cellsOf(row)) {
      appendCsvField(out, cell);
      out.push_back(',');
    }
    if (row.isEntrance) out.append(kEntranceMark);
    out.append("\r\n");
  }
  return out;
}

int runTableCommand(const TableCommand& command) {
  const std::int64_t schoolYear =
      command.schoolYear ? *command.schoolYear : getCurrentFiscalYear(platform::localNow().date);
  BufferedOutput out(platform::standardOutput());
  if (command.csv) {
    out.write(ageTableCsv(schoolYear));
  } else {
    ConsoleWriter console(out, consoleState(), platform::consoleServices());
    std::string text;
    layOutAgeTable(console, schoolYear, text);
    console.printColored(text);
  }
  out.flush();
  if (out.failure()) {
    platform::standardError().write(writeErrorLine(*out.failure()));
    return 1;
  }
  return 0;
}
