// A workbook roster: every sheet converted as a CSV roster is, by the same
// rules, and the result is the user's own workbook with the added columns:
// every part, formula, style and setting of theirs kept. A sheet whose
// birth-date column cannot be chosen, or from which no child's birth date
// is read, is kept as it is, and its outcome says why.
//
// A sheet's cells become a record as Excel saves the sheet as CSV: a text as
// it stands, a number as General shows it, a date as 2020/5/15, TRUE or
// FALSE, an error as #N/A; an empty cell and a row without values as empty
// fields and an empty record, from A1 on. In the result every cell of the
// user's stays exactly as written. The added columns follow the sheet's
// used range, in the rows of the roster, so a note beside a row stays where
// it is; 生年月日 is a date cell. The headings take the header row's look in
// bold, the entrance years are bold on a colour, and a sheet without panes
// of its own is frozen below the header. A sheet without a header row, or
// that holds the added columns already (a result given again), is kept.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/byte_stream.h"
#include "base/deflater.h"
#include "calendar/civil_date.h"
#include "roster/roster.h"
#include "formats/sheet.h"
#include "formats/workbook_error.h"
#include "formats/workbook_writer.h"

struct SheetOutcome {
  std::string name;
  workbook::Visibility visibility = workbook::Visibility::visible;
  // Converted: the summary. Kept unchanged: why (`failure`), or that it is
  // no worksheet (a chart sheet, kept as it is).
  std::optional<RosterSummary> summary;
  std::optional<RosterFailure> failure;
  bool isWorksheet = true;
};

// Converts each sheet of `book` into the user's own workbook written again
// to `out` (entries `deflater` compresses; stored without one): a sheet
// that holds a roster gets the added columns, every other part stays as it
// is. A sheet that cannot be read, or a failed write, stops it all with the
// WorkbookError.
WorkbookResult<std::vector<SheetOutcome>> convertWorkbook(workbook::Spreadsheet& book, io::OutputStream& out,
                                                          const Deflater* deflater, CivilDate today,
                                                          const RosterOptions& options);

// The rows of records that are no sheet's (a CSV roster) as one sheet of
// `writer`, named and shown as `sheet` says, for convertRecords: each field a
// text cell, the added columns and styles as for a sheet. `rowOf` gives the
// row (from 0) of the record that starts on an input line. `sheet` must
// outlive the writer returned.
std::unique_ptr<RosterWriter> newRecordSheetWriter(workbook::WorkbookWriter& writer, const SheetOutcome& sheet,
                                                   std::function<std::uint32_t(std::size_t)> rowOf);
