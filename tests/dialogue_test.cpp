#include "console/dialogue.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "fakes.h"

namespace {

const std::string kEsc = "\x1b";

struct Session {
  std::string out;
  std::string err;
  int status = -1;
  std::size_t largestWrite = 0;  // to standard output
  StringInput in;

  Session(std::string input, CivilDateTime start = {{2025, 6, 1}, 9, 30, 0}, bool color = true)
      : in(std::move(input)) {
    StringOutput o, e;
    FakeConsole console;
    ConsoleState state;
    state.colorOff = !color;
    status = runDialogue({in, o, e}, start, state, console);
    out = o.data;
    err = e.data;
    largestWrite = o.largestWrite;
  }
};

std::string header(std::string_view today, std::string_view schoolYear) {
  std::string h;
  h += "『 ペルミナ Ver.3.0 』\n";
  h += "※学年は「前年4月2日～翌年4月1日生まれ」の児童が同学年となります。\n";
  h += "\u3000\u3000【プログラム実行日】\u3000: " + std::string(today) + "\n";
  h += "\u3000\u3000【本年度の学年基準日】: " + std::string(schoolYear) + "年4月1日\n";
  h += std::string(83, '-') + "\n";
  h += "生年月日を入力してください。「0, q, quit, exit」のいずれかでプログラムを終了します。\n";
  h += "\u3000例: 2020.5.15 または R2.5.15, r3.4.15（元号は小文字でも可）\n";
  return h;
}

const std::string kPrompt = "\n> ";
const std::string kFarewell = "プログラムを終了します。\n";
const std::string kRule = std::string(36, '-') + "\n";
const std::string kNext = "続けて生年月日を入力するか、「0」で終了してください。\n";

struct Row {
  const char* offset;
  int spaces1;
  const char* year;
  int spaces2;
  const char* grade;
  int spaces3;
  const char* age;
  bool red;
};

std::string rowLine(const Row& r, bool color = true) {
  std::string line = std::string(r.offset) + std::string(r.spaces1, ' ') + r.year + std::string(r.spaces2, ' ') +
                     r.grade + std::string(r.spaces3, ' ') + r.age + "\n";
  if (r.red && color) return kEsc + "[91m" + line + kEsc + "[0m";
  return line;
}

std::vector<std::string> splitLines(const std::string& s) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < s.size()) {
    const std::size_t lf = s.find('\n', start);
    if (lf == std::string::npos) {
      lines.push_back(s.substr(start));
      break;
    }
    // A reset sequence after the line feed belongs to the colored line.
    const std::size_t end = s.compare(lf + 1, 4, "\x1b[0m") == 0 ? lf + 5 : lf + 1;
    lines.push_back(s.substr(start, end - start));
    start = end;
  }
  return lines;
}

TEST(Dialogue, RoadOfOneEntry) {
  // Present school year 2025; column widths 10, 22 and 9.
  const Row rows[] = {
      {"【本年】", 4, "2025年度（令和7年度）", 3, "年中", 7, "（4歳）", false},
      {"【1年後】", 3, "2026年度（令和8年度）", 3, "年長", 7, "（5歳）", false},
      {"【2年後】", 3, "2027年度（令和9年度）", 3, "小学1年生", 2, "（6歳）", true},
      {"【3年後】", 3, "2028年度（令和10年度）", 2, "小学2年生", 2, "（7歳）", false},
      {"【4年後】", 3, "2029年度（令和11年度）", 2, "小学3年生", 2, "（8歳）", false},
      {"【5年後】", 3, "2030年度（令和12年度）", 2, "小学4年生", 2, "（9歳）", false},
      {"【6年後】", 3, "2031年度（令和13年度）", 2, "小学5年生", 2, "（10歳）", false},
      {"【7年後】", 3, "2032年度（令和14年度）", 2, "小学6年生", 2, "（11歳）", false},
      {"【8年後】", 3, "2033年度（令和15年度）", 2, "中学1年生", 2, "（12歳）", true},
      {"【9年後】", 3, "2034年度（令和16年度）", 2, "中学2年生", 2, "（13歳）", false},
      {"【10年後】", 2, "2035年度（令和17年度）", 2, "中学3年生", 2, "（14歳）", false},
      {"【11年後】", 2, "2036年度（令和18年度）", 2, "高校1年生", 2, "（15歳）", true},
      {"【12年後】", 2, "2037年度（令和19年度）", 2, "高校2年生", 2, "（16歳）", false},
      {"【13年後】", 2, "2038年度（令和20年度）", 2, "高校3年生", 2, "（17歳）", false},
  };
  for (bool color : {true, false}) {
    std::string want = header("2025年6月1日", "2025") + kPrompt;
    want += kRule + "入力された生年月日: 2020年5月15日\n" + "\u3000\n";
    for (const Row& r : rows) want += rowLine(r, color);
    want += kRule + kNext + kPrompt + kFarewell;

    // The dialogue stays in one school year even when the start is in February.
    for (const CivilDateTime start : {CivilDateTime{{2025, 6, 1}, 0, 0, 0}, CivilDateTime{{2026, 2, 10}, 23, 59, 59}}) {
      Session r("R2.5.15\n", start, color);
      std::string w = want;
      if (start.date.year == 2026) w.replace(w.find("2025年6月1日"), std::string("2025年6月1日").size(), "2026年2月10日");
      EXPECT_EQ(r.out, w) << "color " << color;
      EXPECT_EQ(r.err, "");
    }
  }
}

TEST(Dialogue, LayoutExampleAcrossColumnWidths) {
  Session r("2023.6.10\n");
  const std::vector<std::string> lines = splitLines(r.out);
  // Header (7), empty line, prompt + rule, echo, "　", then the rows.
  const std::size_t first = 7 + 1 + 3;
  ASSERT_GE(lines.size(), first + 17);
  const struct {
    std::size_t index;
    Row row;
  } cases[] = {
      {0, {"【本年】", 4, "2025年度（令和7年度）", 3, "1歳児クラス", 11, "（1歳）", false}},
      {1, {"【1年後】", 3, "2026年度（令和8年度）", 3, "満3歳（2歳児クラス）", 2, "（2歳）", false}},
      {2, {"【2年後】", 3, "2027年度（令和9年度）", 3, "年少", 18, "（3歳）", true}},
      {3, {"【3年後】", 3, "2028年度（令和10年度）", 2, "年中", 18, "（4歳）", false}},
      {5, {"【5年後】", 3, "2030年度（令和12年度）", 2, "小学1年生", 13, "（6歳）", true}},
      {11, {"【11年後】", 2, "2036年度（令和18年度）", 2, "中学1年生", 13, "（12歳）", true}},
      {14, {"【14年後】", 2, "2039年度（令和21年度）", 2, "高校1年生", 13, "（15歳）", true}},
      {16, {"【16年後】", 2, "2041年度（令和23年度）", 2, "高校3年生", 13, "（17歳）", false}},
  };
  for (const auto& c : cases) EXPECT_EQ(lines[first + c.index], rowLine(c.row)) << "row " << c.index + 1;
  EXPECT_EQ(lines[first + 17], kRule);
}

TEST(Dialogue, OneRowTableFillsNothing) {
  Session r("2007.5.15\n");
  EXPECT_NE(r.out.find("\n【本年】  2025年度（令和7年度）  高校3年生  （17歳）\n"), std::string::npos) << r.out;
}

TEST(Dialogue, ExitWords) {
  const std::string quitOnly = header("2025年6月1日", "2025") + kPrompt + kFarewell;
  // U+0130 LATIN CAPITAL LETTER I WITH DOT ABOVE lower-cases to i under the simple mapping.
  for (const char* word :
       {"q", "Q", "QUIT", " Exit ", "0", "\u3000q\u3000", "quit\r", "exit", "\tq\t", "EX\u0130T"}) {
    Session r(std::string(word) + "\n2020.5.15\n");
    EXPECT_EQ(r.out, quitOnly) << word;
    EXPECT_EQ(r.status, 0) << word;
  }
}

TEST(Dialogue, LookAlikesGoToTheParser) {
  for (const char* word : {"ｑ", "00", "0.", "q!", "quit now", "Ｑ", "q\u200b", "q\xff", "quits"}) {
    Session r(std::string(word) + "\n");
    const std::string tail = r.out.substr(header("2025年6月1日", "2025").size());
    const std::string errorStart = kPrompt + kEsc + "[31mエラー: ";
    EXPECT_EQ(tail.substr(0, errorStart.size()), errorStart) << word;
    EXPECT_EQ(tail.substr(tail.size() - (kEsc + "[0m" + kPrompt + kFarewell).size()), kEsc + "[0m" + kPrompt + kFarewell)
        << word;
  }
}

TEST(Dialogue, EmptyLineIsRejectedAndPromptReturns) {
  Session r("\n");
  EXPECT_EQ(r.out, header("2025年6月1日", "2025") + kPrompt + kEsc + "[31mエラー: 空の入力です\n" + kEsc + "[0m" +
                         kPrompt + kFarewell);
}

// Without color the error line is the text alone; the typed text inside it
// is shown as typed, "%" included.
TEST(Dialogue, ErrorLineWithoutColor) {
  const struct {
    const char* typed;
    const char* error;
  } cases[] = {
      {"2020/5/15",
       "無効な日付形式、または暦上存在しない日付です: parsing time \"2020/5/15\" as \"2006.01.02\": cannot parse "
       "\"/5/15\" as \".\""},
      {"20%v%%",
       "無効な日付形式、または暦上存在しない日付です: parsing time \"20%v%%\" as \"2006.01.02\": cannot parse "
       "\"20%v%%\" as \"2006\""},
  };
  for (const auto& c : cases) {
    Session r(std::string(c.typed) + "\n", {{2025, 6, 1}, 0, 0, 0}, false);
    EXPECT_EQ(r.out, header("2025年6月1日", "2025") + kPrompt + "エラー: " + c.error + "\n" + kPrompt + kFarewell)
        << c.typed;
  }
}

std::string reportHead(std::string_view input, CivilDateTime start = {{2025, 6, 1}, 9, 30, 0}) {
  Session r(std::string(input) + "\n", start);
  const std::size_t from = r.out.find("\n> " + kRule) + 3;
  const std::size_t to = r.out.find("\u3000\n", from);
  return r.out.substr(from, to + 4 - from);
}

TEST(Dialogue, Notes) {
  const std::string early = kEsc + "[96m**** 早生まれの子です ****\n" + kEsc + "[0m";
  const std::string future = "（未来の生年月日のため、将来の年度から表示します）\n";
  const struct {
    const char* input;
    std::string echo, notes;
  } cases[] = {
      {"2021.4.1", "2021年4月1日", early},
      {"2021.4.2", "2021年4月2日", ""},
      {"2021.1.1", "2021年1月1日", early},
      {"2020.12.31", "2020年12月31日", ""},
      {"R3.3.31", "2021年3月31日", early},
      {"2025.6.1", "2025年6月1日", ""},  // the start date itself is not in the future
      {"2025.6.2", "2025年6月2日", future},
      {"2026.2.1", "2026年2月1日", early + future},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(reportHead(c.input), kRule + "入力された生年月日: " + c.echo + "\n" + c.notes + "\u3000\n") << c.input;
  }
}

TEST(Dialogue, PastHighSchoolShowsCurrentAge) {
  Session r("2007.4.1\n");
  const std::string want = kRule + "入力された生年月日: 2007年4月1日\n" + kEsc + "[96m**** 早生まれの子です ****\n" + kEsc +
                           "[0m" + "\u3000\n" + kEsc +
                           "[93m入力された生年月日は、現在表示対象となる学年（0歳児～高校3年生）ではありません。\n" +
                           kEsc + "[0m" + "現在の年齢: 18歳\n" + kRule + kNext;
  EXPECT_NE(r.out.find(want), std::string::npos) << r.out;

  // The age is taken at the start time, a day before the birthday.
  Session before("1990.6.2\n");
  EXPECT_NE(before.out.find("現在の年齢: 34歳\n"), std::string::npos);
  Session on("1990.6.1\n");
  EXPECT_NE(on.out.find("現在の年齢: 35歳\n"), std::string::npos);
}

TEST(Dialogue, InputEndingRightAfterHeader) {
  Session r("");
  EXPECT_EQ(r.out, header("2025年6月1日", "2025") + kPrompt + kFarewell);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
}

TEST(Dialogue, LastLineWithoutLineFeed) {
  Session r("2020.5.15");
  EXPECT_NE(r.out.find("入力された生年月日: 2020年5月15日\n"), std::string::npos);
  EXPECT_EQ(r.out.substr(r.out.size() - (kNext + kPrompt + kFarewell).size()), kNext + kPrompt + kFarewell);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
}

TEST(Dialogue, TooLongLine) {
  Session r("2020.5.15\n" + std::string(65536, '1') + "\n2020.5.15\n");
  const std::string tail = kNext + kPrompt + kFarewell;
  EXPECT_EQ(r.out.substr(r.out.size() - tail.size()), tail);
  EXPECT_EQ(r.out.find("入力された生年月日"), r.out.rfind("入力された生年月日")) << "nothing after it is read";
  EXPECT_EQ(r.err, "エラー: 入力の読み取り中に問題が発生しました: " + std::string(kLineTooLongMessage) + "\n");
  EXPECT_LE(r.in.pos, 10 + LineReader::kBufferSize);
  EXPECT_EQ(r.status, 1);
}

// The error line of a long rejected line quotes it twice, each byte of 0xFF
// as \xff: 520,138 bytes, which still go out in writes that fit a pipe.
TEST(Dialogue, LongErrorLineInWritesThatFitAPipe) {
  const std::string line(65000, '\xff');
  Session r(line + "\n", {{2025, 6, 1}, 9, 30, 0}, false);
  std::string quoted = "\"";
  for (std::size_t i = 0; i < line.size(); ++i) quoted += "\\xff";
  quoted += "\"";
  const std::string error = "エラー: 無効な日付形式、または暦上存在しない日付です: parsing time " + quoted +
                            " as \"2006.01.02\": cannot parse " + quoted + " as \"2006\"\n";
  ASSERT_EQ(error.size(), 520138u);
  EXPECT_EQ(r.out, header("2025年6月1日", "2025") + kPrompt + error + kPrompt + kFarewell);
  EXPECT_LE(r.largestWrite, 64u * 1024);
}

TEST(Dialogue, ReadFailure) {
  StringInput in("2020.5.15\n");
  in.error = "入出力エラーが発生しました (errno 5)";
  StringOutput o, e;
  FakeConsole console;
  ConsoleState state;
  EXPECT_EQ(runDialogue({in, o, e}, {{2025, 6, 1}, 0, 0, 0}, state, console), 1);
  EXPECT_EQ(o.data.substr(o.data.size() - kFarewell.size()), kFarewell);
  EXPECT_EQ(e.data, "エラー: 入力の読み取り中に問題が発生しました: 入出力エラーが発生しました (errno 5)\n");
}

// A write that fails (a full disk, a closed handle, a reader gone) ends the
// dialogue at once: nothing more is read or written, one line on standard
// error, status 1. Output that was written is a whole prefix of the dialogue.
TEST(Dialogue, WriteFailureStopsTheDialogue) {
  // Fails every write once `failAfter` bytes are in; notes a read after that.
  struct Output final : io::OutputStream {
    std::string data;
    std::size_t failAfter = 0;
    bool failed = false;
    int writesAfterFailure = 0;
    std::optional<std::string> write(std::string_view bytes) override {
      if (failed) ++writesAfterFailure;
      if (failed || data.size() + bytes.size() > failAfter) {
        failed = true;
        return "ディスクの空き容量が足りません (errno 28)";
      }
      data.append(bytes);
      return std::nullopt;
    }
  };
  struct Input final : io::InputStream {
    StringInput lines;
    const Output* out = nullptr;
    int readsAfterFailure = 0;
    explicit Input(std::string data) : lines(std::move(data), 100) {}
    io::ReadResult read(char* buffer, std::size_t size) override {
      if (out->failed) ++readsAfterFailure;
      return lines.read(buffer, size);
    }
  };
  std::string batch;
  for (int i = 0; i < 3000; ++i) batch += "2020.5.15\n";  // about 3 MB of reports
  const struct {
    std::size_t failAfter;
    const char* what;
  } cases[] = {
      {0, "the header"},
      {100000, "the middle of a batch"},
  };
  for (const auto& c : cases) {
    Output o;
    o.failAfter = c.failAfter;
    StringOutput e;
    Input in(batch);
    in.out = &o;
    FakeConsole console;
    ConsoleState state;
    EXPECT_EQ(runDialogue({in, o, e}, {{2025, 6, 1}, 0, 0, 0}, state, console), 1) << c.what;
    EXPECT_EQ(e.data, "エラー: 出力の書き込み中に問題が発生しました: ディスクの空き容量が足りません (errno 28)\n")
        << c.what;
    EXPECT_EQ(in.readsAfterFailure, 0) << c.what;
    EXPECT_EQ(o.writesAfterFailure, 0) << c.what;
    EXPECT_LT(in.lines.pos, batch.size() / 10) << c.what;
    EXPECT_EQ(o.data.find(kPrompt + kFarewell), std::string::npos) << c.what;
  }
}

// Output must be on its way before the program waits for the next line.
TEST(Dialogue, PromptIsWrittenBeforeEachRead) {
  struct Checking final : io::InputStream {
    StringOutput* out = nullptr;
    std::vector<std::string> lines{"2020.5.15\n", "x\n"};
    std::size_t next = 0;
    std::vector<std::string> seenBeforeRead;
    io::ReadResult read(char* buffer, std::size_t size) override {
      seenBeforeRead.push_back(out->data);
      if (next == lines.size()) return {0, true, std::nullopt};
      const std::string& l = lines[next++];
      const std::size_t n = std::min(size, l.size());
      std::copy_n(l.data(), n, buffer);
      return {n, false, std::nullopt};
    }
  } in;
  StringOutput o, e;
  in.out = &o;
  FakeConsole console;
  ConsoleState state;
  runDialogue({in, o, e}, {{2025, 6, 1}, 0, 0, 0}, state, console);
  ASSERT_EQ(in.seenBeforeRead.size(), 3u);
  for (const std::string& seen : in.seenBeforeRead) {
    EXPECT_EQ(seen.substr(seen.size() - kPrompt.size()), kPrompt);
  }
}

TEST(Dialogue, EastAsianModeLaysOutTheSame) {
  StringInput in1("2023.6.10\n"), in2("2023.6.10\n");
  StringOutput o1, o2, e;
  FakeConsole console;
  ConsoleState narrow, wide;
  wide.eastAsianMode = true;
  runDialogue({in1, o1, e}, {{2025, 6, 1}, 0, 0, 0}, narrow, console);
  runDialogue({in2, o2, e}, {{2025, 6, 1}, 0, 0, 0}, wide, console);
  EXPECT_EQ(o1.data, o2.data);
}

TEST(Dialogue, AttributeConsoleGetsNoEscapeBytes) {
  // 年少, 小学1年生, 中学1年生, 高校1年生 in bright red, each reset after.
  const std::vector<std::string> table = {"attr 001c", "attr 001f", "attr 001c", "attr 001f",
                                          "attr 001c", "attr 001f", "attr 001c", "attr 001f"};
  const std::vector<std::string> earlyNote = {"attr 001b", "attr 001f"};
  const std::vector<std::string> errorLine = {"attr 0014", "attr 001f"};
  const struct {
    const char* input;
    std::vector<std::vector<std::string>> want;
  } cases[] = {
      {"2023.6.10\nx\n", {table, errorLine}},
      // One cohort: the note of the second child, then the kept table.
      {"2023.6.10\n2024.1.5\nx\n", {table, earlyNote, table, errorLine}},
  };
  for (const auto& c : cases) {
    StringInput in(c.input);
    StringOutput o, e;
    std::vector<std::string> events;
    FakeConsole console;
    console.events = &events;
    ConsoleState state;
    state.colorOff = false;
    state.useAttributeWriter = true;
    state.savedAttributes = 0x1F;
    console.attributes = 0x1F;  // blue background at start
    runDialogue({in, o, e}, {{2025, 6, 1}, 0, 0, 0}, state, console);
    EXPECT_EQ(o.data.find('\x1b'), std::string::npos) << c.input;
    std::vector<std::string> want;
    for (const auto& part : c.want) want.insert(want.end(), part.begin(), part.end());
    EXPECT_EQ(events, want) << c.input;
  }
}

// The answers to the lines of a dialogue, in order: what follows each prompt
// up to the next.
std::vector<std::string> answers(const std::string& out) {
  std::vector<std::string> result;
  std::size_t at = out.find(kPrompt);
  while (at != std::string::npos) {
    const std::size_t next = out.find(kPrompt, at + kPrompt.size());
    if (next == std::string::npos) break;
    result.push_back(out.substr(at + kPrompt.size(), next - at - kPrompt.size()));
    at = next;
  }
  return result;
}

// Tables are laid out once per cohort and kept: each report of a long
// dialogue equals the report of the same line in a dialogue of its own. The
// lines put the same table under different notes, neighbours across 1 April,
// past and future births of one cohort, cohorts that share a slot of the
// store, tables of one row and of none, and years past 9999.
TEST(Dialogue, EveryReportAsIfAlone) {
  const struct {
    CivilDateTime start;
    std::vector<std::string> lines;
  } cases[] = {
      {{{2025, 6, 1}, 9, 30, 0},
       {"2020.5.15", "2021.3.1", "2021.4.1", "R3.4.2", "2020.4.2", "2020.4.1", "H31.4.1",
        "2025.5.1",   // cohort 2025, born before the start
        "2026.3.1",   // cohort 2025, in the future: same table, another note
        "2026.4.1", "2026.4.2", "2025.6.1", "2025.6.2",
        "2057.5.1", "2089.5.1", "2025.5.2",  // cohorts 2025 + 32k: one slot
        "2007.5.15", "2008.4.1", "2007.4.2",  // one row, twice
        "2007.4.1", "1993.5.1", "2006.5.15",  // none
        "9999.12.31", "9999.1.1", "0000.1.1", "2020/5/15", "", "2020.5.15", "2021.4.1"}},
      {{{10000, 6, 1}, 0, 0, 0},
       {"9999.12.31", "9999.4.1", "9999.4.2", "9998.4.2", "9982.4.2", "9982.4.1", "9967.5.1", "9999.12.31"}},
      {{{2026, 3, 31}, 23, 59, 59},  // the last day of school year 2025
       {"2026.3.31", "2026.4.1", "2026.4.2", "2025.4.1", "2025.4.2", "2008.4.1", "2008.4.2"}},
  };
  for (const auto& c : cases) {
    for (const bool color : {true, false}) {
      std::string input;
      for (const std::string& line : c.lines) input += line + "\n";
      const std::vector<std::string> got = answers(Session(input, c.start, color).out);
      ASSERT_EQ(got.size(), c.lines.size());
      for (std::size_t i = 0; i < c.lines.size(); ++i) {
        const std::vector<std::string> alone = answers(Session(c.lines[i] + "\n", c.start, color).out);
        ASSERT_EQ(alone.size(), 1u);
        EXPECT_EQ(got[i], alone[0]) << c.lines[i] << " (line " << i + 1 << ", color " << color << ")";
      }
    }
  }
}

// The store belongs to one present school year: the same cohort in another
// gets a table of its own.
TEST(GradeTable, KeyedByPresentSchoolYear) {
  StringOutput sink;
  BufferedOutput out(sink);
  FakeConsole services;
  const ConsoleState state;
  const ConsoleWriter console(out, state, services);
  ReportStorage storage;
  for (const std::int64_t present : {2025, 2026, 2025, 2043, 2044}) {
    const std::string table(gradeTable(console, {2025, 5, 1}, present, storage));
    std::string fresh;
    layOutGradeTable(console, buildGradeRows({2025, 5, 1}, present), fresh);
    EXPECT_EQ(table, fresh) << present;
  }
}

}  // namespace
