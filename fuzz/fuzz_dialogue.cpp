// The whole dialogue on arbitrary standard input with a fixed start time:
// every line read is answered with exactly one error line or one report, in
// order, each report as in a dialogue of its own; the output is valid UTF-8
// whatever the input, holds no control byte but line feeds and the program's
// own color sequences, and the farewell line ends it.
//
// The first input byte picks the read size (1 to 64 bytes a read), color on
// or off and the East-Asian width mode; the rest is standard input.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "console/dialogue.h"
#include "platform/streams.h"
#include "calendar/birth_date.h"
#include "fuzz_check.h"
#include "tests/fakes.h"
#include "text/display_width.h"
#include "text/unicode.h"

namespace {

constexpr std::string_view kPrompt = "\n> ";
constexpr std::string_view kFarewell = "プログラムを終了します。\n";
constexpr std::string_view kRule = "------------------------------------\n";
constexpr std::string_view kReportEnd = "続けて生年月日を入力するか、「0」で終了してください。\n";
constexpr std::string_view kSequences[] = {"\x1b[31m", "\x1b[91m", "\x1b[93m", "\x1b[96m", "\x1b[0m"};

struct Lines {
  std::vector<std::string_view> lines;  // the lines the dialogue must answer
  bool tooLong = false;                 // reading ended at a line too long
};

// The lines up to the end, a line too long or an exit word, cut independently
// of the program's reader.
Lines expectedLines(std::string_view in) {
  Lines result;
  if (in.starts_with("\xEF\xBB\xBF")) in.remove_prefix(3);  // the UTF-8 signature is no text
  while (!in.empty()) {
    const std::size_t lf = in.find('\n');
    std::string_view line = in.substr(0, lf);
    if (line.size() > LineReader::kBufferSize - 1) {
      result.tooLong = true;
      break;
    }
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    const std::string word = text::toLower(text::trimWhiteSpace(line));
    if (word == "0" || word == "q" || word == "quit" || word == "exit") break;
    result.lines.push_back(line);
    if (lf == std::string_view::npos) break;
    in.remove_prefix(lf + 1);
  }
  return result;
}

std::string withoutSequences(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t esc = s.find('\x1b'); esc != std::string_view::npos; esc = s.find('\x1b')) {
    out.append(s.substr(0, esc));
    s.remove_prefix(esc);
    std::size_t length = 1;  // an ESC of no known sequence stays, and fails the check after
    for (std::string_view seq : kSequences) {
      if (s.starts_with(seq)) length = seq.size();
    }
    if (length == 1) out.push_back('\x1b');
    s.remove_prefix(length);
  }
  out.append(s);
  return out;
}

// The header is the same for every input: the dialogue over empty input, up
// to its first prompt.
std::string header() {
  StringInput in("");
  StringOutput out, err;
  FakeConsole console;
  runDialogue({in, out, err}, {{2025, 6, 1}, 9, 0, 0}, ConsoleState{}, console);
  return out.data.substr(0, out.data.find(kPrompt));
}

// The answer to `line` in a dialogue of its own, after an empty line (so that
// the line does not begin the input). A carriage return that the reader took
// off the end of a line is put back in front of the line feed.
std::string answerAlone(std::string_view line, const ConsoleState& state) {
  std::string text = "\n";
  text.append(line);
  text.append(line.ends_with('\r') ? "\r\n" : "\n");
  StringInput in(text, 64);
  StringOutput out, err;
  FakeConsole console;
  runDialogue({in, out, err}, {{2025, 6, 1}, 9, 0, 0}, state, console);
  std::string_view rest = out.data;
  for (int prompt = 0; prompt < 2; ++prompt) rest.remove_prefix(rest.find(kPrompt) + kPrompt.size());
  return std::string(rest.substr(0, rest.find(kPrompt)));
}

// Every row of a report's table starts its age cell, the last "（" of the
// row, in the same column.
void checkTableAligned(std::string_view report, bool eastAsian) {
  std::size_t column = std::string_view::npos;
  while (!report.empty()) {
    const std::size_t lf = report.find('\n');
    const std::string_view line = report.substr(0, lf);
    report.remove_prefix(lf == std::string_view::npos ? report.size() : lf + 1);
    if (!line.starts_with("【")) continue;
    const std::size_t age = line.rfind("（");
    FUZZ_CHECK(age != std::string_view::npos);
    const std::size_t width = text::displayWidth(line.substr(0, age), eastAsian);
    if (column == std::string_view::npos) column = width;
    FUZZ_CHECK(width == column);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  static const std::string kHeader = header();
  StringInput in(std::string(reinterpret_cast<const char*>(data) + 1, size - 1), 1 + (data[0] & 63));
  const std::string_view input = in.data;
  ConsoleState state;
  state.colorOff = (data[0] & 64) == 0;
  state.eastAsianMode = (data[0] & 128) != 0;
  StringOutput out, err;
  FakeConsole console;
  runDialogue({in, out, err}, {{2025, 6, 1}, 9, 0, 0}, state, console);

  // Valid UTF-8; no control byte but LF, and ESC only in the color sequences.
  FUZZ_CHECK(isValidUtf8(out.data));
  const std::string plain = state.colorOff ? out.data : withoutSequences(out.data);
  if (state.colorOff) FUZZ_CHECK(out.data.find('\x1b') == std::string::npos);
  for (const char c : plain) FUZZ_CHECK(static_cast<unsigned char>(c) >= 0x20 || c == '\n');

  // The header, then one prompt per line read, each followed by its answer,
  // then a last prompt and the farewell.
  const Lines expected = expectedLines(input);
  std::string_view rest = out.data;
  FUZZ_CHECK(rest.starts_with(kHeader));
  rest.remove_prefix(kHeader.size());
  for (const std::string_view line : expected.lines) {
    FUZZ_CHECK(rest.starts_with(kPrompt));
    rest.remove_prefix(kPrompt.size());
    const std::size_t next = rest.find(kPrompt);
    FUZZ_CHECK(next != std::string_view::npos);
    const std::string_view answer = rest.substr(0, next);
    rest.remove_prefix(next);
    const Result<CivilDate> birth = parseDate(line);
    if (!birth) {
      std::string error = "エラー: " + birth.error().message() + "\n";
      if (!state.colorOff) error = "\x1b[31m" + error + "\x1b[0m";
      FUZZ_CHECK(answer == error);
      continue;
    }
    const std::string report = state.colorOff ? std::string(answer) : withoutSequences(answer);
    const std::string opening = std::string(kRule) + "入力された生年月日: " + formatDate(birth.value()) + "\n";
    FUZZ_CHECK(report.starts_with(opening));
    FUZZ_CHECK(report.ends_with(std::string(kRule).append(kReportEnd)));
    checkTableAligned(report, state.eastAsianMode);
    // Tables kept from earlier reports change nothing.
    FUZZ_CHECK(answer == answerAlone(line, state));
  }
  FUZZ_CHECK(rest == std::string(kPrompt).append(kFarewell));

  // Standard error: nothing, or the read-error line for a line too long.
  if (expected.tooLong) {
    FUZZ_CHECK(err.data == "エラー: 入力の読み取り中に問題が発生しました: " + std::string(kLineTooLongMessage) + "\n");
  } else {
    FUZZ_CHECK(err.data.empty());
  }
  return 0;
}
