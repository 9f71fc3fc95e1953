// A workbook roster: every sheet converted as a CSV roster is, by the same
// rules, into a new workbook with the same sheets in the same order, names
// and visibility. A sheet whose birth-date column cannot be chosen, or from
// which no child's birth date is read, is copied unchanged, and its outcome
// says why.
//
// A sheet's cells become a record as Excel saves the sheet as CSV: a text as
// it stands, a number as General shows it, a date as 2020/5/15, TRUE or
// FALSE, an error as #N/A; an empty cell and a row without values as empty
// fields and an empty record, from A1 on. The result keeps each cell where
// it is, with its value, type and number format (001 stays text, a date
// stays a date cell, a time or a percentage keeps its format), and hidden
// rows and columns stay hidden. The added columns follow the sheet's used
// range, so a note beside a row, past the headings, stays where it is and
// costs the row nothing; 生年月日 is a date cell. The header row is bold and
// frozen with an autofilter, the entrance years are bold on a color.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "calendar/civil_date.h"
#include "roster/roster.h"
#include "formats/sheet.h"
#include "formats/workbook_error.h"
#include "formats/workbook_writer.h"

struct SheetOutcome {
  std::string name;
  workbook::Visibility visibility = workbook::Visibility::visible;
  // Converted: the summary. Copied unchanged: why (`failure`), or that it is
  // no worksheet (a chart sheet: an empty sheet of its name stands in its place).
  std::optional<RosterSummary> summary;
  std::optional<RosterFailure> failure;
  bool isWorksheet = true;
};

// Converts each sheet of `book` into `writer` and finishes it. A sheet that
// cannot be read, or a failed write, stops it all with the WorkbookError.
WorkbookResult<std::vector<SheetOutcome>> convertWorkbook(workbook::Spreadsheet& book, workbook::WorkbookWriter& writer,
                                                          CivilDate today, const RosterOptions& options);

// The rows of records that are no sheet's (a CSV roster) as one sheet of
// `writer`, named and shown as `sheet` says, for convertRecords: each field a
// text cell, the added columns and styles as for a sheet. `rowOf` gives the
// row (from 0) of the record that starts on an input line. `sheet` must
// outlive the writer returned.
std::unique_ptr<RosterWriter> newRecordSheetWriter(workbook::WorkbookWriter& writer, const SheetOutcome& sheet,
                                                   std::function<std::uint32_t(std::size_t)> rowOf);
