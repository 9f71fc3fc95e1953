#include "console/dialogue.h"

#include <algorithm>
#include <array>
#include <iterator>
#include <span>
#include <string>
#include <vector>

#include "platform/streams.h"
#include "base/decimal.h"
#include "calendar/birth_date.h"
#include "calendar/school_year.h"
#include "report/report.h"
#include "text/unicode.h"
#include "text/utf8.h"

namespace {

constexpr std::string_view kLongRule =
    "-----------------------------------------------------------------------------------";  // 83
constexpr std::string_view kShortRule = "------------------------------------\n";  // 36 hyphens
constexpr std::string_view kTableHead = "\u3000\n";  // U+3000 IDEOGRAPHIC SPACE alone on its line
constexpr std::string_view kReportEnd =
    "------------------------------------\n"  // the short rule
    "続けて生年月日を入力するか、「0」で終了してください。\n";

constexpr std::string_view kExitWords[] = {"0", "q", "quit", "exit"};

bool isExitWord(std::string_view line) {
  // The trimmed line lower-cased (text::toLower) and compared, but given up
  // at the first character that cannot continue an exit word (one that is no
  // ASCII character once lower-cased, or none that an exit word has there):
  // every line passes here, and almost none is an exit word.
  const std::string_view trimmed = text::trimWhiteSpace(line);
  char word[4];
  std::size_t length = 0;
  for (std::size_t i = 0; i < trimmed.size();) {
    const auto b = static_cast<unsigned char>(trimmed[i]);
    const text::Decoded d = b < 0x80 ? text::Decoded{b, 1, true} : text::decodeUtf8(trimmed, i);
    if (!d.valid || length == sizeof word) return false;  // toLower keeps an invalid byte: no ASCII
    const char32_t lower = text::toLowerSimple(d.codePoint);
    if (lower >= 0x80) return false;
    word[length++] = static_cast<char>(lower);
    const std::string_view w(word, length);
    if (std::none_of(std::begin(kExitWords), std::end(kExitWords),
                     [w](std::string_view exit) { return exit.starts_with(w); })) {
      return false;
    }
    i += d.length;
  }
  const std::string_view w(word, length);
  return std::find(std::begin(kExitWords), std::end(kExitWords), w) != std::end(kExitWords);
}

void printReport(ConsoleWriter& console, const CivilDate& birth, const CivilDateTime& start,
                 std::int64_t presentSchoolYear, ReportStorage& storage) {
  // The lines before the table are put together and written at once, and so
  // are the two after it: a batch writes a report for most lines it reads.
  std::string& line = storage.line;
  line.assign(kShortRule).append(report::kEnteredDateLabel);
  appendFormattedDate(line, birth);
  line.push_back('\n');
  if (isEarlyBorn(birth)) console.appendColoredLine(line, kColorBrightCyan, report::kEarlyBornNote);
  // Midnight of the start day is not after the start.
  if (report::isFutureBirth(birth, start.date)) line.append(report::kFutureNote).push_back('\n');
  line.append(kTableHead);
  console.printColored(line);

  const std::string_view table = gradeTable(console, birth, presentSchoolYear, storage);
  if (!table.empty()) {
    console.printColored(table);
  } else {
    console.printColoredLine(kColorBrightYellow, report::kPastTableNote);
    if (const std::optional<std::int64_t> age = report::shownAge(birth, start.date, false)) {
      console.printLine(report::ageLine(*age));
    }
  }
  console.print(kReportEnd);
}

// Ends the input once a write has failed: output that has lost bytes must
// not go on, and a program that can no longer answer must not take more
// input (a batch's caller sees where it stopped).
class InputUntilWriteFails final : public io::InputStream {
public:
  InputUntilWriteFails(io::InputStream& input, const BufferedOutput& out) : input_(input), out_(out) {}
  io::ReadResult read(char* buffer, std::size_t size) override {
    if (out_.failure()) return {0, true, std::nullopt};
    return input_.read(buffer, size);
  }

private:
  io::InputStream& input_;
  const BufferedOutput& out_;
};

}  // namespace

std::string writeErrorLine(std::string_view reason) {
  std::string line = errorLine("出力の書き込み中に問題が発生しました: ");
  line.append(reason).push_back('\n');
  return line;
}

void layOutGradeTable(const ConsoleWriter& console, std::span<const lineData> rows, std::string& out) {
  // Cells filled on the right to their column's width, joined by two spaces;
  // the age cell is never filled.
  struct Widths {
    std::size_t offset, year, grade;
  };
  std::vector<Widths> cellWidths;
  cellWidths.reserve(rows.size());
  Widths column{0, 0, 0};
  for (const lineData& row : rows) {
    const Widths w{console.displayWidth(row.yearOffsetStr), console.displayWidth(row.yearStr),
                   console.displayWidth(row.gradeName)};
    column.offset = std::max(column.offset, w.offset);
    column.year = std::max(column.year, w.year);
    column.grade = std::max(column.grade, w.grade);
    cellWidths.push_back(w);
  }
  std::string line;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const lineData& row = rows[i];
    const Widths& w = cellWidths[i];
    line.clear();
    line.append(row.yearOffsetStr).append(column.offset - w.offset + 2, ' ');
    line.append(row.yearStr).append(column.year - w.year + 2, ' ');
    line.append(row.gradeName).append(column.grade - w.grade + 2, ' ');
    line.append(row.ageStr);
    if (row.isHighlight) {
      console.appendColoredLine(out, kColorBrightRed, line);
    } else {
      out.append(line).push_back('\n');
    }
  }
}

std::string_view gradeTable(const ConsoleWriter& console, CivilDate birth, std::int64_t presentSchoolYear,
                            ReportStorage& storage) {
  // Every row depends on the cohort year and the present school year alone:
  // the age on 1 April of a row's school year is its offset less one for
  // every child of the cohort, whether born from 2 April to 31 December or
  // from 1 January to 1 April (29 February included, whose birthday in a
  // common year, 1 March, still comes before 1 April). So the table laid out
  // for one child of a cohort serves all of them.
  const std::int64_t cohort = getFiscalYearForPerson(birth);
  ReportStorage::Table& table = storage.tables[static_cast<std::uint64_t>(cohort) % storage.tables.size()];
  if (!table.filled || table.cohort != cohort || table.presentSchoolYear != presentSchoolYear) {
    table.text.clear();
    layOutGradeTable(console, buildGradeRows(birth, presentSchoolYear), table.text);
    table.filled = true;
    table.cohort = cohort;
    table.presentSchoolYear = presentSchoolYear;
  }
  return table.text;
}

int runDialogue(const DialogueStreams& streams, const CivilDateTime& start, const ConsoleState& state,
                platform::ConsoleServices& services) {
  BufferedOutput out(streams.out);
  ConsoleWriter console(out, state, services);
  const std::int64_t presentSchoolYear = getCurrentFiscalYear(start.date);

  console.printLine(report::kTitle);
  console.printLine(report::kCohortRule);
  std::string line = "\u3000\u3000";
  line.append(report::kRunDateLabel).append("\u3000: ").append(formatDate(start.date));
  console.printLine(line);
  line = "\u3000\u3000";
  line.append(report::kBaseDateLabel).append(": ").append(report::baseDateText(presentSchoolYear));
  console.printLine(line);
  console.printLine(kLongRule);
  console.printLine("生年月日を入力してください。「0, q, quit, exit」のいずれかでプログラムを終了します。");
  console.printLine("\u3000例: 2020.5.15 または R2.5.15, r3.4.15（元号は小文字でも可）");

  InputUntilWriteFails in(streams.in, out);
  LineReader reader(in, [&out] { out.flush(); });
  ReportStorage storage;
  while (!out.failure()) {
    console.print("\n> ");  // an empty line, then the prompt
    const std::optional<std::string_view> input = reader.next();
    if (!input || isExitWord(*input)) break;
    const Result<CivilDate> birth = parseDate(*input);
    if (!birth) {
      line = errorLine(birth.error().message());
      console.printColoredLine(kColorRed, line);
      continue;
    }
    printReport(console, birth.value(), start, presentSchoolYear, storage);
  }

  console.printLine("プログラムを終了します。");  // dropped after a failed write
  out.flush();
  int status = 0;
  if (reader.failure()) {
    line = errorLine("入力の読み取り中に問題が発生しました: ");
    line.append(*reader.failure());
    line.push_back('\n');
    (void)streams.err.write(line);  // standard error is the last place to tell: status 1 stands
    status = 1;
  }
  if (out.failure()) {
    // A reader that has gone (EPIPE; ERROR_NO_DATA or ERROR_BROKEN_PIPE on
    // Windows) is reported like any other failure: the program cannot tell
    // a pager closed on purpose from a consumer that broke down in a batch.
    (void)streams.err.write(writeErrorLine(*out.failure()));  // as above
    status = 1;
  }
  return status;
}

int runApp() {
  const CivilDateTime start = platform::localNow();
  return runDialogue({platform::standardInput(), platform::standardOutput(), platform::standardError()}, start,
              consoleState(), platform::consoleServices());
}
