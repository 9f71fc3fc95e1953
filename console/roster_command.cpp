#include "console/roster_command.h"

#include <memory>
#include <string>
#include <string_view>

#include "console/dialogue.h"
#include "platform/platform.h"
#include "roster/result_file.h"
#include "roster/roster.h"
#include "platform/streams.h"
#include "roster/text_decoder.h"
#include "base/decimal.h"

namespace {

constexpr std::string_view kStandardInputName = "標準入力";

// "（2, 5, 9 行目）", the first listed lines of the rows without a date.
void appendLineList(std::string& out, const RosterSummary& summary) {
  out.append("（");
  for (std::size_t i = 0; i < summary.linesWithoutDate.size(); ++i) {
    if (i > 0) out.append(", ");
    appendInt(out, summary.linesWithoutDate[i]);
  }
  if (summary.rowsWithoutDate > summary.linesWithoutDate.size()) out.append(", …");
  out.append(" 行目）");
}

// The birth-date column as the user finds it in the roster: "2 列目「生年月日」",
// "3～5 列目「誕生年・誕生月・誕生日」", "2 列目（見出しなし）".
std::string dateColumnText(const RosterSummary& summary) {
  std::string text;
  appendInt(text, summary.dateColumn);
  if (summary.dateColumnCount > 1) {
    text.append("～");
    appendInt(text, summary.dateColumn + summary.dateColumnCount - 1);
  }
  text.append(" 列目");
  if (!summary.hasHeader) {
    text.append("（見出しなし）");
  } else if (!summary.dateHeading.empty()) {
    text.append("「").append(summary.dateHeading).append("」");
  }
  return text;
}

// Not one row with a date: the column read is most likely another one, and
// listing every line would not say so.
bool noDateRead(const RosterSummary& summary) { return summary.rows > 0 && summary.rowsWithoutDate == summary.rows; }

std::string_view wrongColumnAdvice(bool columnOptionOffered) {
  return columnOptionOffered ? "--column で生年月日の列を選ぶか、その列の見出しを「生年月日」にしてください"
                             : "生年月日の列の見出しを「生年月日」にしてください";
}

// The rows without a date, for --csv: the result itself goes elsewhere.
std::string missingDatesNote(std::string_view name, const RosterSummary& summary) {
  std::string text;
  if (summary.rowsWithoutDate == 0) return text;
  text.append("注意: ").append(name).append(" の ");
  if (noDateRead(summary)) {
    text.append(dateColumnText(summary)).append("からは、どの行も生年月日を読めませんでした。");
    text.append("生年月日の列ではないようです。").append(wrongColumnAdvice(true)).append("。\n");
    return text;
  }
  appendInt(text, summary.rowsWithoutDate);
  text.append(" 行は生年月日を読めませんでした");
  appendLineList(text, summary);
  text.append("。理由は結果のエラー列にあります。\n");
  return text;
}

// Bytes the roster's encoding does not define, shown as U+FFFD in the result.
std::string replacedNote(std::string_view name, const DecodingInput& decoded) {
  std::string text;
  if (decoded.replacedCount() == 0) return text;
  text.append("注意: ").append(name).append(" には ").append(decoded.encodingName());
  text.append(" として読めない文字があり、U+FFFD（\xEF\xBF\xBD）に置き換えました（");
  appendInt(text, decoded.replacedCount());
  text.append(" か所、最初は ");
  appendInt(text, decoded.firstReplacedLine());
  text.append(" 行目）。\n");
  return text;
}

std::string errorLine(std::string_view name, std::string_view message) {
  std::string line = "エラー: ";
  line.append(name).append(": ").append(message).push_back('\n');
  return line;
}

// Converts `input` into `out`; on failure writes its one error line to
// standard error. A roster that cannot be read is named; so is a result
// file that cannot be written, while a failed write to standard output is
// reported as every failed write of the program is.
std::optional<RosterSummary> convert(const RosterCommand& command, std::string_view name, DecodingInput& input,
                                     platform::OutputStream& sink) {
  BufferedOutput out(sink);
  RosterOptions options;
  options.column = command.column;
  options.columnOptionOffered = command.toStandardOutput;
  Result<RosterSummary> summary = convertRoster(input, out, platform::localNow().date, options);
  out.flush();
  if (out.failure()) {
    platform::standardError().write(command.toStandardOutput
                                        ? writeErrorLine(*out.failure())
                                        : errorLine(name, "結果のファイルを書き込めません: " + *out.failure()));
    return std::nullopt;
  }
  if (!summary) {
    platform::standardError().write(
        errorLine(name, input.isWorkbook() ? kExcelWorkbookMessage : std::string_view(summary.error().message())));
    return std::nullopt;
  }
  return summary.value();
}

// The one line that says what became of a roster dropped on the program: the
// user's only answer.
std::string summaryLine(const std::string& path, const DecodingInput& input, const RosterSummary& summary,
                        std::string_view written) {
  std::string line = "読み込み: ";
  line.append(path).append("（").append(input.encodingName()).append("、");
  appendInt(line, summary.rows);
  line.append(" 行");
  if (summary.hasHeader && summary.headerLine > 1) {
    line.append("、見出しは ");
    appendInt(line, summary.headerLine);
    line.append(" 行目");
  }
  line.append("） → 書き出し: ").append(written);
  line.append("（生年月日: ").append(dateColumnText(summary)).append("、");
  if (summary.rowsWithoutDate == 0) {
    line.append("すべて読めました");
  } else if (noDateRead(summary)) {
    line.append("どの行も読めませんでした。生年月日の列ではないようです。").append(wrongColumnAdvice(false));
  } else {
    line.append("読めなかった行: ");
    appendInt(line, summary.rowsWithoutDate);
    line.append(" 行");
    appendLineList(line, summary);
  }
  line.append("）\n");
  return line;
}

// A roster dropped on the program, or named without --csv: its result is
// written beside it. Returns whether it was.
bool writeBeside(const RosterCommand& command, const std::string& path) {
  // A folder or device is there, and the open below says what it is.
  if (!platform::pathExists(path)) {
    platform::standardError().write("エラー: ファイルが見つかりません: " + path + "\n");
    return false;
  }
  Result<std::unique_ptr<platform::InputStream>> opened = platform::openInputFile(path);
  if (!opened) {
    platform::standardError().write(errorLine(path, "開けません: " + opened.error().message()));
    return false;
  }
  DecodingInput input(*opened.value());
  Result<std::unique_ptr<platform::NewFile>> file = createBeside(path);
  if (!file) {
    platform::standardError().write(errorLine(path, file.error().message()));
    return false;
  }
  const std::optional<RosterSummary> summary = convert(command, path, input, *file.value());
  if (!summary) return false;  // the unpublished file is removed with it
  const Result<std::string> written = publishBeside(*file.value(), path);
  if (!written) {
    platform::standardError().write(errorLine(path, written.error().message()));
    return false;
  }
  const std::optional<std::string> failure =
      platform::standardOutput().write(summaryLine(path, input, *summary, written.value()));
  platform::standardError().write(replacedNote(path, input));
  if (failure) {
    platform::standardError().write(writeErrorLine(*failure));
    return false;
  }
  return true;
}

int writeToStandardOutput(const RosterCommand& command) {
  std::unique_ptr<platform::InputStream> file;
  platform::InputStream* raw = &platform::standardInput();
  std::string_view name = kStandardInputName;
  if (!command.files.empty()) {
    const std::string& path = command.files.front();
    Result<std::unique_ptr<platform::InputStream>> opened = platform::openInputFile(path);
    if (!opened) {
      platform::standardError().write(errorLine(path, "開けません: " + opened.error().message()));
      return 1;
    }
    file = std::move(opened.value());
    raw = file.get();
    name = path;
  }
  DecodingInput input(*raw);
  const std::optional<RosterSummary> summary = convert(command, name, input, platform::standardOutput());
  if (!summary) return 1;
  platform::standardError().write(missingDatesNote(name, *summary) + replacedNote(name, input));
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
  platform::standardOutput().write("Enter キーを押すと閉じます。");
  char c = 0;
  while (true) {
    const platform::ReadResult r = platform::standardInput().read(&c, 1);
    if (r.error || r.end || r.count == 0 || c == '\n') return;
  }
}

}  // namespace

int runRosterCommand(const RosterCommand& command) {
  const int status = run(command);
  if (!command.toStandardOutput && platform::isConsoleOwnedAlone()) waitForEnter();
  return status;
}
