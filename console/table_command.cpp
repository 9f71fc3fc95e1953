/*
 * Writes the age table of one school year to standard output, as CSV or laid out for the console.
 * Both forms take their rows from report::ageTableLines: the console form measures the cells
 * before it pads them, the CSV form separates them with commas and adds the entrance mark as a
 * last column. Either text is built whole in a string, then goes through one BufferedOutput whose
 * failure decides the exit status.
 */
#include "console/table_command.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <string_view>

#include "calendar/age_table.h"
#include "calendar/school_year.h"
#include "console/dialogue.h"
#include "platform/streams.h"
#include "report/age_table_text.h"
#include "formats/csv.h"

namespace {

using report::kAgeTableHeadings;
constexpr std::size_t kColumns = report::kAgeTableColumns;

}  // namespace

void layOutAgeTable(const ConsoleWriter& console, std::int64_t schoolYear, std::string& out) {
  const std::vector<report::AgeTableLine> table = report::ageTableLines(schoolYear);
  std::array<std::size_t, kColumns> column{};
  // Headings count towards the widths too, so the padding subtraction in layOut cannot go below
  // zero.
  for (std::size_t c = 0; c < kColumns; ++c) column[c] = console.displayWidth(kAgeTableHeadings[c]);
  for (const report::AgeTableLine& row : table) {
    for (std::size_t c = 0; c < kColumns; ++c) column[c] = std::max(column[c], console.displayWidth(row.cells[c]));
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
  // Widths 4, 6 and 3 would give 4+2 + 6+2 + 3 = 17 dashes, with no gap after the last column.
  for (std::size_t c = 0; c < kColumns; ++c) width += column[c] + (c + 1 < kColumns ? 2 : 0);

  out.append(report::ageTableTitle(schoolYear)).push_back('\n');
  out.append(report::ageTableNote(schoolYear)).push_back('\n');
  out.append(width, '-').push_back('\n');
  layOut(kAgeTableHeadings);
  out.append(line).push_back('\n');
  out.append(width, '-').push_back('\n');
  for (const report::AgeTableLine& row : table) {
    layOut(row.cells);
    if (row.isEntrance) {
      console.appendColoredLine(out, kColorBrightRed, line);
    } else {
      out.append(line).push_back('\n');
    }
  }
}

std::string ageTableCsv(std::int64_t schoolYear) {
  std::string out(kExcelCsvSignature);
  for (const std::string_view heading : kAgeTableHeadings) {
    appendCsvField(out, heading);
    out.push_back(',');
  }
  // The loop leaves a comma after its last heading, so this one follows directly; each row ends
  // the same way with its mark.
  out.append(report::kEntranceHeading).append("\r\n");
  for (const report::AgeTableLine& row : report::ageTableLines(schoolYear)) {
    for (const std::string& cell : row.cells) {
      appendCsvField(out, cell);
      out.push_back(',');
    }
    out.append(row.mark).append("\r\n");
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
  // Flush before asking for the failure: an error met only while emptying the buffer would
  // otherwise go unnoticed and return 0.
  out.flush();
  if (out.failure()) {
    platform::tellStandardError(writeErrorLine(*out.failure()));
    return 1;
  }
  return 0;
}
