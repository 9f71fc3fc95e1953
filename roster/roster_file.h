// A file given as a roster: what it is (openRoster, which every front door
// asks first), why a file of a kind that holds no roster is refused and what
// to give instead, and the flow of a workbook roster, which both front doors
// share and word with their own advice.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/byte_stream.h"
#include "base/deflater.h"
#include "base/error.h"
#include "base/inflater.h"
#include "base/random_access.h"
#include "calendar/civil_date.h"
#include "formats/file_kind.h"
#include "formats/sheet.h"
#include "formats/workbook_error.h"
#include "formats/workbook_writer.h"
#include "roster/roster.h"
#include "roster/workbook_roster.h"

// What a roster file is to be, for the messages on files that are not one.
inline constexpr std::string_view kRosterFileAdvice = "名簿には Excel のブック（.xlsx）か CSV ファイルを指定してください";

// Why a file of `kind` is no roster, and what to give instead; empty for
// text, a workbook, and a zip or OLE file not yet told by its parts.
std::string notRosterMessage(FileKind kind);

// What to tell of a workbook that could not be read: notRosterMessage for a
// file that turned out by its parts to be no workbook, else the reader's
// message with what to do where the problem's kind says it.
std::string workbookFailureMessage(const WorkbookError& error);

enum class RosterFormat { csv, workbook };

// What the file whose first bytes are `head` (up to kFileHeadSize; fewer
// for a shorter file) is as a roster: CSV text or a workbook. For a file
// that holds no roster, an Error with notRosterMessage.
Result<RosterFormat> openRoster(std::string_view head);

// `file` opened as a spreadsheet, by the reader of its format; an Error in
// the words of workbookFailureMessage. `file` and `inflater` must outlive it.
Result<std::unique_ptr<workbook::Spreadsheet>> openWorkbookRoster(io::RandomAccessInput& file,
                                                                  const Inflater& inflater);

// How a front door words what the core tells of a sheet.
struct SheetAdvice {
  std::string_view wrongColumn;                                   // how to name another column
  std::function<std::string(const RosterFailure&)> whyNoRoster;  // why a sheet holds no roster
};

struct WorkbookRosterOutcome {
  std::vector<SheetOutcome> sheets;
  std::vector<std::string> lines;  // each sheet's summary line, without indent or line end
};

struct WorkbookRosterFailure {
  std::string message;
  std::vector<std::string> lines;  // when no sheet holds a roster: each sheet's reason
};

// Converts each sheet of `book` into `out` (convertWorkbook) and words a
// line for each. Fails when the workbook cannot be read on or written, and
// when no sheet holds a roster: then nothing is to be published, as a copy
// would help no one, and the lines are the answer.
Result<WorkbookRosterOutcome, WorkbookRosterFailure> convertWorkbookRoster(workbook::Spreadsheet& book,
                                                                           io::OutputStream& out,
                                                                           const Deflater* deflater,
                                                                           CivilDate today, const RosterOptions& options,
                                                                           const SheetAdvice& advice);
