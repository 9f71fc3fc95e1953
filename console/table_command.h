// The quick-reference table (年齢早見表) of a school year on standard
// output: laid out for the console, or as CSV for Excel.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/console.h"

struct TableCommand {
  std::optional<std::int64_t> schoolYear;  // none: the present school year
  bool csv = false;                        // --csv
};

// The table of `schoolYear` (from kFirstTableYear to kLastTableYear) as the
// console shows it: a title naming the school year in both forms, the column
// names, then one line per class and grade, aligned by display width, the
// entrance grades in bright red. Appended to `out` for console.printColored.
void layOutAgeTable(const ConsoleWriter& console, std::int64_t schoolYear, std::string& out);

// The same table as CSV the way the roster mode writes it: UTF-8 with the
// signature, CR LF, the column names of the text table first, then 入学
// (○ for an entrance grade), which the text shows by its color.
std::string ageTableCsv(std::int64_t schoolYear);

// Writes the table; returns the exit status: 0, or 1 when writing failed.
int runTableCommand(const TableCommand& command);
