/*
 * Turns the facts of the age table into the strings that are displayed. ageTableLines() has
 * buildAgeTable() work out the rows of a school year, gets each row's cells from ageTableCells(),
 * then adds the wrap points and the entrance mark. Cells grow by appending to strings that start
 * empty, so the order of the calls is the order of the text.
 */
#include "report/age_table_text.h"

#include "base/decimal.h"
#include "calendar/birth_date.h"
#include "calendar/school_year.h"

namespace report {

namespace {

constexpr std::string_view kRangeMark = "～";  // U+FF5E, as the dialogue writes ranges

}  // namespace

AgeTableCells ageTableCells(const AgeTableRow& row) {
  AgeTableCells cells;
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

std::vector<AgeTableLine> ageTableLines(std::int64_t schoolYear) {
  std::vector<AgeTableLine> lines;
  for (const AgeTableRow& row : buildAgeTable(schoolYear)) {
    AgeTableLine& line = lines.emplace_back();
    line.cells = ageTableCells(row);
    for (std::size_t c = 0; c < kAgeTableColumns; ++c) {
      // The wrap point is counted in bytes, past the mark: in 2023年4月2日～2024年4月1日 the mark starts
      // at byte 15 and takes 3 bytes in UTF-8, which gives 18. A cell without the mark keeps its
      // 0.
      const std::size_t at = line.cells[c].find(kRangeMark);
      if (at != std::string::npos) line.wrapAfter[c] = at + kRangeMark.size();
    }
    line.isEntrance = row.isEntrance;
    if (row.isEntrance) line.mark = kEntranceMark;
  }
  return lines;
}

std::string ageTableTitle(std::int64_t schoolYear) {
  std::string title = "年齢早見表\u3000";
  appendInt(title, schoolYear);
  title.append("年度（").append(toWareki(schoolYear)).append("）");
  return title;
}

std::string ageTableNote(std::int64_t schoolYear) {
  std::string note = "※年齢は";
  appendInt(note, schoolYear);
  note.append("年4月1日の満年齢です。学年は「前年4月2日～翌年4月1日生まれ」の児童が同学年となります。");
  return note;
}

}  // namespace report
