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

// The rows without a date, for --csv: the result itself goes elsewhere.
std::string missingDatesNote(std::string_view name, const RosterSummary& summary) {
  std::string text;
  if (summary.rowsWithoutDate == 0) return text;
  text.append("注意: ").append(name).append(" の ");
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

// Converts `input` into `sink`; on failure writes its one error line to
// standard error. A failed write is reported as every failed write of the
// program is, a roster that cannot be read with the file's name.
std::optional<RosterSummary> convert(const RosterCommand& command, std::string_view name, DecodingInput& input,
                                     platform::OutputStream& sink) {
  BufferedOutput out(sink);
  Result<RosterSummary> summary = convertRoster(input, out, platform::localNow().date, {command.column});
  out.flush();
  if (out.failure()) {
    platform::standardError().write(writeErrorLine(*out.failure()));
    return std::nullopt;
  }
  if (!summary) {
    platform::standardError().write(
        errorLine(name, input.isWorkbook() ? kExcelWorkbookMessage : std::string_view(summary.error().message())));
    return std::nullopt;
  }
  return summary.value();
}

// A file dropped on the program is written beside itself; the one line that
// says what happened is the user's only answer.
int writeBeside(const RosterCommand& command, DecodingInput& input) {
  Result<std::unique_ptr<platform::NewFile>> file = createBeside(command.file);
  if (!file) {
    platform::standardError().write(errorLine(command.file, "結果のファイルを作れません: " + file.error().message()));
    return 1;
  }
  const std::optional<RosterSummary> summary = convert(command, command.file, input, *file.value());
  if (!summary) return 1;  // the unpublished file is removed with it
  const Result<std::string> written = publishBeside(*file.value(), command.file);
  if (!written) {
    platform::standardError().write(errorLine(command.file, "結果のファイルを書き込めません: " + written.error().message()));
    return 1;
  }
  std::string line = "読み込み: ";
  line.append(command.file).append("（").append(input.encodingName()).append("、");
  appendInt(line, summary->rows);
  line.append(" 行） → 書き出し: ").append(written.value());
  if (summary->rowsWithoutDate == 0) {
    line.append("（生年月日はすべて読めました）\n");
  } else {
    line.append("（生年月日を読めなかった行: ");
    appendInt(line, summary->rowsWithoutDate);
    line.append(" 行");
    appendLineList(line, *summary);
    line.append("）\n");
  }
  const std::optional<std::string> failure = platform::standardOutput().write(line);
  platform::standardError().write(replacedNote(command.file, input));
  if (failure) {
    platform::standardError().write(writeErrorLine(*failure));
    return 1;
  }
  return 0;
}

int run(const RosterCommand& command) {
  std::unique_ptr<platform::InputStream> file;
  platform::InputStream* raw = &platform::standardInput();
  std::string_view name = kStandardInputName;
  if (!command.file.empty() && command.file != "-") {
    Result<std::unique_ptr<platform::InputStream>> opened = platform::openInputFile(command.file);
    if (!opened) {
      platform::standardError().write(errorLine(command.file, "開けません: " + opened.error().message()));
      return 1;
    }
    file = std::move(opened.value());
    raw = file.get();
    name = command.file;
  }
  DecodingInput input(*raw);
  if (!command.toStandardOutput) return writeBeside(command, input);

  const std::optional<RosterSummary> summary = convert(command, name, input, platform::standardOutput());
  if (!summary) return 1;
  platform::standardError().write(missingDatesNote(name, *summary) + replacedNote(name, input));
  return 0;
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
