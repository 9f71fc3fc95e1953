#include "console/roster_command.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "base/decimal.h"
#include "console/column_advice.h"
#include "console/dialogue.h"
#include "platform/platform.h"
#include "console/result_publish.h"
#include "roster/csv_workbook.h"
#include "formats/file_kind.h"
#include "roster/result_file.h"
#include "roster/roster_file.h"
#include "roster/csv_roster.h"
#include "roster/roster.h"
#include "roster/summary_text.h"
#include "platform/streams.h"
#include "formats/text_decoder.h"
#include "roster/workbook_roster.h"
#include "formats/workbook_writer.h"
#include "platform/zlib_deflater.h"
#include "platform/zlib_inflater.h"

namespace {

constexpr std::string_view kStandardInputName = "標準入力";

// A workbook given to --csv (or on standard input), whose result would be CSV:
// the way that reads it.
constexpr std::string_view kWorkbookToCsvMessage =
    "Excel のブックのようです。--csv ではブックを読めません。--csv を付けずに「permina 名簿.xlsx」のように"
    "ファイルを指定すると、隣に結果のブック（名簿_学年.xlsx）を書きます";

// A workbook whose result was named with a .csv extension.
std::string workbookToCsvFileMessage(std::string_view output) {
  return "Excel のブックのようです。ブックはシートをいくつも持てますが、CSV に書けるのは1枚だけなので、結果を「" +
         std::string(output) + "」には書けません。-o のファイル名は .xlsx で終えてください";
}

std::string fileErrorLine(std::string_view name, std::string_view message) {
  return rosterErrorLine(name, message) + "\n";
}

// A note for standard error, on a line of its own; nothing when empty.
std::string noteLine(std::string note) {
  if (!note.empty()) note.push_back('\n');
  return note;
}

// --column is advised on the command lines that are typed (--csv, -o): a
// roster dropped on the program is read by its headings.
bool offersOption(const RosterCommand& command) { return command.toStandardOutput || command.output.has_value(); }

// The new file for a roster's result: in the folder of the name given, or
// beside the roster.
Result<std::unique_ptr<platform::NewFile>> createResult(const RosterCommand& command, const std::string& path) {
  return createBeside(command.output ? *command.output : path);
}

// Publishes the result under the name given, or beside the roster under the
// first free name ending in `extension`.
Result<std::string> publishResult(const RosterCommand& command, platform::NewFile& file, const std::string& path,
                                  std::string_view extension) {
  return command.output ? publishAs(file, *command.output) : publishBeside(file, path, extension);
}

bool wantsWorkbook(const RosterCommand& command) {
  return command.output && resultFormatOf(*command.output) == ResultFormat::workbook;
}

// Why a roster could not be converted, as its error line says it.
std::string failureMessage(const RosterCommand& command, const DecodingInput& input, const RosterFailure& failure) {
  if (input.isWorkbook()) return std::string(kWorkbookToCsvMessage);
  if (std::string message = notRosterMessage(input.kind()); !message.empty()) return message;
  return columnFailureMessage(failure, offersOption(command));
}

// Converts `input` into `out`; on failure writes its one error line to
// standard error. A roster that cannot be read is named; so is a result
// file that cannot be written, while a failed write to standard output is
// reported as every failed write of the program is.
std::optional<RosterSummary> convert(const RosterCommand& command, std::string_view name, DecodingInput& input,
                                     io::OutputStream& sink) {
  BufferedOutput out(sink);
  RosterOptions options;
  options.column = command.column;
  Result<RosterSummary, RosterFailure> summary = convertRoster(input, out, platform::localNow().date, options);
  out.flush();
  if (out.failure()) {
    platform::tellStandardError(command.toStandardOutput
                                        ? writeErrorLine(*out.failure())
                                        : fileErrorLine(name, "結果のファイルを書き込めません: " + *out.failure()));
    return std::nullopt;
  }
  if (!summary) {
    platform::tellStandardError(fileErrorLine(name, failureMessage(command, input, summary.error())));
    return std::nullopt;
  }
  return summary.value();
}

// A CSV roster converted into a workbook of one sheet, named after the
// roster; on failure its one error line goes to standard error.
std::optional<RosterSummary> convertToWorkbook(const RosterCommand& command, const std::string& path,
                                               DecodingInput& input, io::OutputStream& sink) {
  workbook::WorkbookWriter writer(sink, &platform::zlibDeflater());
  RosterOptions options;
  options.column = command.column;
  Result<RosterSummary, RosterFailure> summary = convertCsvToWorkbook(
      input, writer, fileStemOf(path, platform::kPathSeparators), platform::localNow().date, options);
  if (!summary) {
    platform::tellStandardError(fileErrorLine(path, failureMessage(command, input, summary.error())));
    return std::nullopt;
  }
  return summary.value();
}

// The first bytes of `file`; none when they cannot be read, for the
// reading that follows to say why.
std::string headOf(io::RandomAccessInput& file) {
  char head[kFileHeadSize] = {};
  const std::size_t size = static_cast<std::size_t>(std::min<std::uint64_t>(file.size(), sizeof head));
  if (file.readAt(0, head, size)) return {};
  return std::string(head, size);
}

// A workbook roster: the user's workbook with the added columns, written
// beside it as "<name>_学年.xlsx" (.xlsm for one with macros), or under the
// name given, and a line for each sheet.
// Nothing is written when no sheet holds a roster. Returns whether the
// result was written.
bool writeWorkbookBeside(const RosterCommand& command, const std::string& path, io::RandomAccessInput& file) {
  Result<std::unique_ptr<workbook::Spreadsheet>> book = openWorkbookRoster(file, platform::zlibInflater());
  if (!book) {
    platform::tellStandardError(fileErrorLine(path, book.error().message()));
    return false;
  }
  Result<std::unique_ptr<platform::NewFile>> created = createResult(command, path);
  if (!created) {
    platform::tellStandardError(fileErrorLine(path, created.error().message()));
    return false;
  }
  platform::NewFile& result = *created.value();
  RosterOptions options;
  options.column = command.column;
  const SheetAdvice advice{wrongColumnAdvice(offersOption(command)), [&](const RosterFailure& failure) {
                             return columnFailureMessage(failure, offersOption(command));
                           }};
  const Result<WorkbookRosterOutcome, WorkbookRosterFailure> converted =
      convertWorkbookRoster(*book.value(), result, &platform::zlibDeflater(), platform::localNow().date, options, advice);
  const auto indented = [](const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text.append("  ").append(line).append("\n");
    return text;
  };
  if (!converted) {
    platform::tellStandardError(fileErrorLine(path, converted.error().message) + indented(converted.error().lines));
    return false;
  }
  const Result<std::string> written = publishResult(command, result, path, std::string(book.value()->extension()));
  if (!written) {
    platform::tellStandardError(fileErrorLine(path, written.error().message()));
    return false;
  }
  const std::string line = workbookSummaryLine(path, converted.value().sheets.size(), written.value()) + "\n" +
                           indented(converted.value().lines);
  if (const std::optional<std::string> failure = platform::standardOutput().write(line)) {
    platform::tellStandardError(writeErrorLine(*failure));
    return false;
  }
  return true;
}

// A roster dropped on the program, or named without --csv: its result is
// written beside it, or under the name given. Returns whether it was.
bool writeBeside(const RosterCommand& command, const std::string& path) {
  // A folder or device is there, and the open below says what it is.
  if (!platform::pathExists(path)) {
    platform::tellStandardError(errorLine("ファイルが見つかりません: " + path) + "\n");
    return false;
  }
  // Told before the work; publishing checks again, as the file may come meanwhile.
  if (command.output && platform::pathExists(*command.output)) {
    platform::tellStandardError(fileErrorLine(path, resultExistsError(*command.output).message()));
    return false;
  }
  if (Result<std::unique_ptr<io::RandomAccessInput>> file = platform::openRandomAccessFile(path)) {
    const Result<RosterFormat> format = openRoster(headOf(*file.value()));
    if (!format) {
      platform::tellStandardError(fileErrorLine(path, format.error().message()));
      return false;
    }
    if (format.value() == RosterFormat::workbook) {
      if (command.output && !wantsWorkbook(command)) {
        platform::tellStandardError(fileErrorLine(path, workbookToCsvFileMessage(*command.output)));
        return false;
      }
      return writeWorkbookBeside(command, path, *file.value());
    }
  }
  Result<std::unique_ptr<io::InputStream>> opened = platform::openInputFile(path);
  if (!opened) {
    platform::tellStandardError(fileErrorLine(path, "開けません: " + opened.error().message()));
    return false;
  }
  DecodingInput input(*opened.value(), platform::cp932Converter());
  Result<std::unique_ptr<platform::NewFile>> file = createResult(command, path);
  if (!file) {
    platform::tellStandardError(fileErrorLine(path, file.error().message()));
    return false;
  }
  const std::optional<RosterSummary> summary = wantsWorkbook(command)
                                                   ? convertToWorkbook(command, path, input, *file.value())
                                                   : convert(command, path, input, *file.value());
  if (!summary) return false;  // the unpublished file is removed with it
  const Result<std::string> written = publishResult(command, *file.value(), path, ".csv");
  if (!written) {
    platform::tellStandardError(fileErrorLine(path, written.error().message()));
    return false;
  }
  const std::optional<std::string> failure =
      platform::standardOutput().write(
          rosterSummaryLine(path, input.encodingName(), *summary, written.value(), wrongColumnAdvice(offersOption(command))) + "\n");
  platform::tellStandardError(noteLine(replacedNote(path, input)));
  if (failure) {
    platform::tellStandardError(writeErrorLine(*failure));
    return false;
  }
  return true;
}

int writeToStandardOutput(const RosterCommand& command) {
  std::unique_ptr<io::InputStream> file;
  io::InputStream* raw = &platform::standardInput();
  std::string_view name = kStandardInputName;
  if (!command.files.empty()) {
    const std::string& path = command.files.front();
    Result<std::unique_ptr<io::InputStream>> opened = platform::openInputFile(path);
    if (!opened) {
      platform::tellStandardError(fileErrorLine(path, "開けません: " + opened.error().message()));
      return 1;
    }
    file = std::move(opened.value());
    raw = file.get();
    name = path;
  }
  DecodingInput input(*raw, platform::cp932Converter());
  const std::optional<RosterSummary> summary = convert(command, name, input, platform::standardOutput());
  if (!summary) return 1;
  platform::tellStandardError(noteLine(missingDatesNote(name, *summary, wrongColumnAdvice(offersOption(command)))) +
                                  noteLine(replacedNote(name, input)));
  return 0;
}

int run(const RosterCommand& command) {
  if (command.toStandardOutput) return writeToStandardOutput(command);
  // Each roster in turn: one that fails leaves the others to be written.
  bool allWritten = true;
  for (const std::string& path : command.files) allWritten = writeBeside(command, path) && allWritten;
  return allWritten ? 0 : 1;
}

// Keeps a console window that was opened for this start alone (a roster
// dropped on the program in Explorer) until the user has read it: the
// window closes the moment the process ends.
void waitForEnter() {
  // Only a prompt: the wait for Enter follows whether or not it was shown.
  (void)platform::standardOutput().write("Enter キーを押すと閉じます。");
  char c = 0;
  while (true) {
    const io::ReadResult r = platform::standardInput().read(&c, 1);
    if (r.error || r.end || r.count == 0 || c == '\n') return;
  }
}

}  // namespace

int runRosterCommand(const RosterCommand& command) {
  const int status = run(command);
  if (!command.toStandardOutput && platform::isConsoleOwnedAlone()) waitForEnter();
  return status;
}
