// A CSV roster: its records read by the CSV reader, its result written as
// CSV for Excel.
#pragma once

#include "base/buffered_output.h"
#include "base/byte_stream.h"
#include "base/error.h"
#include "calendar/civil_date.h"
#include "roster/roster.h"

// Reads the roster from `utf8` (UTF-8 without the signature) and writes the
// result to `out`, with `today` as the date of the run. An Error when the
// roster has no rows, no column of dates can be found, two or more could be
// it, or two or more headed as the child's birth date hold different dates
// (a failure with its columnProblem), the named column does not exist, the input cannot be read as CSV (see CsvReader), or
// writing fails; output written before a failure stays in `out`.
[[nodiscard]] Result<RosterSummary, RosterFailure> convertRoster(io::InputStream& utf8, BufferedOutput& out,
                                                                 CivilDate today, const RosterOptions& options);
