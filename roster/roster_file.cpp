/*
 * Tells from a file's first bytes whether it is read as CSV or as a workbook, and turns workbook
 * failures and sheet results into Japanese text for the user. openRoster picks the format; for a
 * workbook, openWorkbookRoster yields the Spreadsheet that convertWorkbookRoster then converts and
 * reports on sheet by sheet. Both send a WorkbookError through workbookFailureMessage, which
 * shares the wording of notRosterMessage with openRoster. No state is kept between calls.
 */
#include "roster/roster_file.h"

#include <algorithm>

#include "formats/workbook.h"
#include "roster/summary_text.h"

// An empty result means that the kind alone is no reason to refuse the file;
// workbookFailureMessage relies on this to go on to the specific problem.
std::string notRosterMessage(FileKind kind) {
  const auto notRoster = [](std::string_view what) { return std::string(what).append(kRosterFileAdvice); };
  // Without a default label, a compiler that checks enum switches can point here when a FileKind
  // is added.
  switch (kind) {
    case FileKind::text:
    case FileKind::utf8Signature:
    case FileKind::utf16le:
    case FileKind::utf16be:
    case FileKind::zip:
    case FileKind::ole:
    case FileKind::xlsx:
      return {};
    case FileKind::pdf:
      return notRoster("PDF ファイルのようです。PDF からは名簿を読めません。");
    case FileKind::png:
      return notRoster("画像ファイル（PNG）のようです。画像からは名簿を読めません。");
    case FileKind::jpeg:
      return notRoster("画像ファイル（JPEG）のようです。画像からは名簿を読めません。");
    case FileKind::gif:
      return notRoster("画像ファイル（GIF）のようです。画像からは名簿を読めません。");
    case FileKind::emptyZip:
      return notRoster("中身のない zip ファイルで、Excel のブックではありません。");
    case FileKind::ods:
      // Kinds that the user can convert or unlock return their own steps directly, without the
      // general advice that notRoster appends.
      return "OpenDocument のスプレッドシート（.ods）のようです。このままでは読めません。LibreOffice Calc でこのファイルを"
             "開き、「ファイル」→「名前を付けて保存」でファイルの種類に「Excel 2007-365 (.xlsx)」を選んで保存し、"
             "保存した .xlsx ファイルを使ってください";
    case FileKind::openDocument:
      return notRoster("OpenDocument の文書（LibreOffice などのファイル）で、Excel のブックではありません。");
    case FileKind::numbers:
      return "Apple の Numbers のファイルのようです。このままでは読めません。Numbers でこのファイルを開き、"
             "「ファイル」→「書き出す」→「Excel」で .xlsx ファイルに書き出し、書き出したファイルを使ってください";
    case FileKind::docx:
      return notRoster("Word の文書（.docx）のようです。Excel のブックではありません。");
    case FileKind::pptx:
      return notRoster("PowerPoint のプレゼンテーション（.pptx）のようです。Excel のブックではありません。");
    case FileKind::encryptedWorkbook:
      return "パスワードで保護された Excel のブックは読めません。"
             "Excel でこのファイルを開き、「ファイル」→「情報」→「ブックの保護」→"
             "「パスワードを使用して暗号化」でパスワードを消して保存してから使ってください";
    case FileKind::xls:
      return "古い形式の Excel のブック（.xls）は読めません。"
             "Excel でこのファイルを開き、「名前を付けて保存」でファイルの種類に"
             "「Excel ブック (*.xlsx)」を選んで保存し、保存した .xlsx ファイルを使ってください";
    case FileKind::xlsb:
      return "Excel バイナリ ブック（.xlsb）は読めません。Excel でこのファイルを開き、"
             "「名前を付けて保存」でファイルの種類に「Excel ブック (*.xlsx)」を選んで保存し、"
             "保存した .xlsx ファイルを使ってください";
  }
  return {};
}

// The file's kind takes precedence over the problem met while reading: for an .xls file the user
// gets the steps for saving as .xlsx, not a detail about zip structure.
std::string workbookFailureMessage(const WorkbookError& error) {
  if (std::string message = notRosterMessage(error.file); !message.empty()) return message;
  switch (error.problem) {
    case WorkbookProblem::notZip:
      return "Excel のブック（.xlsx）として読めません。" + error.error.message();
    case WorkbookProblem::unsupportedMethod:
      // Excel itself stores and deflates only: saved again, the part is readable.
      return error.error.message() + "。Excel で保存し直してから使ってください";
    default:
      return error.error.message();
  }
}

// The package test comes first, so a kind accepted there goes to the workbook reader; only a kind
// that is neither package nor text becomes an Error.
Result<RosterFormat> openRoster(std::string_view head) {
  const FileKind kind = identify(head);
  if (isPackage(kind)) return RosterFormat::workbook;
  if (isText(kind)) return RosterFormat::csv;
  return Error(notRosterMessage(kind));
}

Result<std::unique_ptr<workbook::Spreadsheet>> openWorkbookRoster(io::RandomAccessInput& file,
                                                                  const Inflater& inflater) {
  WorkbookResult<workbook::Workbook> book = workbook::Workbook::open(file, inflater);
  if (!book) return Error(workbookFailureMessage(book.error()));
  // The conversion to the base pointer is spelled out so that callers hold a Spreadsheet and need
  // not know the concrete type.
  return std::unique_ptr<workbook::Spreadsheet>(std::make_unique<workbook::Workbook>(std::move(book.value())));
}

Result<WorkbookRosterOutcome, WorkbookRosterFailure> convertWorkbookRoster(workbook::Spreadsheet& book,
                                                                           io::OutputStream& out,
                                                                           const Deflater* deflater,
                                                                           CivilDate today, const RosterOptions& options,
                                                                           const SheetAdvice& advice) {
  WorkbookResult<std::vector<SheetOutcome>> converted = convertWorkbook(book, out, deflater, today, options);
  // The empty list of lines marks a failure of the workbook as a whole, before any sheet has an
  // outcome to describe.
  if (!converted) return WorkbookRosterFailure{workbookFailureMessage(converted.error()), {}};
  WorkbookRosterOutcome outcome{std::move(converted.value()), {}};
  // Computed before the loop because every sheet's line depends on it: with three sheets of which
  // only the last has a summary, the first two lines are also built with true.
  const bool anyConverted = std::any_of(outcome.sheets.begin(), outcome.sheets.end(),
                                        [](const SheetOutcome& sheet) { return sheet.summary.has_value(); });
  for (const SheetOutcome& sheet : outcome.sheets) {
    // whyNoRoster is asked only about a sheet that carries a failure; the others pass an empty
    // string.
    const std::string failure = sheet.failure ? advice.whyNoRoster(*sheet.failure) : std::string();
    outcome.lines.push_back(sheetSummaryLine(sheet, advice.wrongColumn, failure, anyConverted));
  }
  // No converted sheet, which includes a book with no sheets, is a failure even though
  // convertWorkbook succeeded and has already been given the output stream. The lines go along, so
  // the caller can still show what happened to each sheet.
  if (!anyConverted) return WorkbookRosterFailure{noSheetConvertedMessage(outcome.sheets), std::move(outcome.lines)};
  return outcome;
}
