// A CSV roster's result as a workbook, for a user who asks for one: one
// sheet with the cells of the CSV result, each of the roster's own a text
// cell as it was read (001 stays 001), 生年月日 a date cell, the header row
// bold and frozen with an autofilter, the entrance years bold on a color.
#pragma once

#include <string_view>

#include "base/byte_stream.h"
#include "calendar/civil_date.h"
#include "roster/roster.h"
#include "formats/workbook_writer.h"

// Reads the roster from `utf8` (UTF-8 without the signature) by the rules of
// convertRoster and writes it as the sheet `sheetName` of `writer` (made a
// valid sheet name as the writer makes one), then finishes the workbook. The
// summary counts input lines as convertRoster's does. The Errors are
// convertRoster's; after one, what `writer` wrote must be thrown away.
[[nodiscard]] Result<RosterSummary, RosterFailure> convertCsvToWorkbook(io::InputStream& utf8,
                                                                        workbook::WorkbookWriter& writer,
                                                                        std::string_view sheetName, CivilDate today,
                                                                        const RosterOptions& options);
