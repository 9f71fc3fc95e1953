// permina.exe under Wine: its resources; in a console of its own (code pages, typed
// Japanese, colors through attributes, Ctrl+Z), behind pipes (binary mode,
// Cygwin and MSYS2 terminals), and the relaunch by its first argument.
#include <gtest/gtest.h>

#include <windows.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/windows/console_harness.h"
#include "text/utf16.h"

namespace {

using harness::ConsoleOptions;
using harness::ConsoleScreen;
using harness::PipeOptions;
using harness::PipeResult;

const std::string kHeader = "『 ペルミナ Ver.3.0 』";
const std::string kFarewell = "プログラムを終了します。";

// Console cells that `text` covers. Wine's console keeps one UTF-16 unit in
// a cell, wide characters included (a Windows console gives those two).
std::size_t cellsOf(const std::string& text) { return text::toUtf16(text).size(); }

// The attributes of the cells that hold the text of the first row starting
// with `prefix`.
std::vector<std::uint16_t> rowAttributes(const ConsoleScreen& screen, const std::string& prefix) {
  const int row = screen.findRow(prefix);
  if (row < 0) return {};
  return screen.textAttributes(row, cellsOf(screen.rows[static_cast<std::size_t>(row)]));
}

void expectFinished(const harness::Outcome& run, unsigned long processes) {
  EXPECT_TRUE(run.started) << run.startError;
  EXPECT_TRUE(run.finished);
  EXPECT_EQ(run.exitCode, 0u);
  EXPECT_EQ(run.processes, processes) << "processes that ran: the program, and its copy if it relaunched";
  EXPECT_EQ(run.leftRunning, 0u) << "the program ended before its copy";
}

TEST(Console, JapaneseOnCodePages437And932) {
  for (const unsigned codePage : {437u, 932u}) {
    SCOPED_TRACE(codePage);
    ConsoleOptions options;
    options.codePage = codePage;
    options.typed = u"令和2.5.15\r\x1a\r";
    const ConsoleScreen screen = harness::runInConsole(harness::perminaPath(), L"permina.exe", options);
    expectFinished(screen, 2);
    EXPECT_EQ(screen.outputCodePage, codePage);
    ASSERT_FALSE(screen.rows.empty());
    EXPECT_EQ(screen.rows[0], kHeader) << screen.text();
    EXPECT_GE(screen.findRow("※学年は「前年4月2日～翌年4月1日生まれ」の児童が同学年となります。"), 0) << screen.text();
    EXPECT_GE(screen.findRow("　例: 2020.5.15 または R2.5.15, r3.4.15（元号は小文字でも可）"), 0) << screen.text();
    // The typed line is echoed by the console and read back as UTF-8.
    EXPECT_GE(screen.findRow("> 令和2.5.15"), 0) << screen.text();
    EXPECT_GE(screen.findRow("入力された生年月日: 2020年5月15日"), 0) << screen.text();
    EXPECT_GE(screen.findRow("続けて生年月日を入力するか、「0」で終了してください。"), 0) << screen.text();
    EXPECT_GE(screen.findRow(kFarewell), 0) << screen.text();
  }
}

// A console without escape-sequence processing shows the colors through text
// attributes, keeps the background and returns to the starting attributes.
// The dialogue runs with --run here: a relaunching start would switch Wine's
// console to escape-sequence processing, which Wine accepts but does not do.
TEST(Console, ColorsThroughAttributes) {
  const struct {
    std::optional<std::uint16_t> preset;
    std::uint16_t plain, red, brightRed;
  } cases[] = {
      {std::nullopt, 0x0F, 0x04, 0x0C},  // a new console starts white on black
      {0x1F, 0x1F, 0x14, 0x1C},          // white on blue: the blue stays
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "start attributes " << std::hex << c.plain);
    ConsoleOptions options;
    options.attributes = c.preset;
    options.typed = u"foo\rR2.5.15\r\x1a\r";
    const ConsoleScreen screen = harness::runInConsole(harness::perminaPath(), L"permina.exe --run", options);
    expectFinished(screen, 1);
    EXPECT_EQ(screen.startAttributes, c.plain);
    EXPECT_EQ(rowAttributes(screen, kHeader), std::vector<std::uint16_t>{c.plain});
    EXPECT_EQ(rowAttributes(screen, "エラー: "), std::vector<std::uint16_t>{c.red}) << screen.text();
    EXPECT_EQ(rowAttributes(screen, "入力された生年月日: "), std::vector<std::uint16_t>{c.plain});
    const int firstGrade = screen.findRow("【");
    ASSERT_GE(firstGrade, 0) << screen.text();
    for (std::size_t row = static_cast<std::size_t>(firstGrade); row < screen.rows.size(); ++row) {
      const std::string& text = screen.rows[row];
      if (text.rfind("【", 0) != 0) break;
      const bool entrance = text.find("小学1年生") != std::string::npos ||
                            text.find("中学1年生") != std::string::npos ||
                            text.find("高校1年生") != std::string::npos;
      EXPECT_EQ(screen.textAttributes(static_cast<int>(row), cellsOf(text)),
                std::vector<std::uint16_t>{entrance ? c.brightRed : c.plain})
          << text;
    }
    EXPECT_EQ(screen.text().find("\x1b"), std::string::npos) << "no escape character shown";
    EXPECT_EQ(screen.endAttributes, c.plain);
  }
}

// A console that processes escape sequences already gets them as text.
TEST(Console, VirtualTerminalConsoleGetsEscapeSequences) {
  ConsoleOptions options;
  options.virtualTerminal = true;
  options.typed = u"foo\r\x1a\r";
  const ConsoleScreen screen = harness::runInConsole(harness::perminaPath(), L"permina.exe --run", options);
  expectFinished(screen, 1);
  // Wine stores the sequence as characters and changes no attribute.
  EXPECT_GE(screen.findRow("\x1b[31mエラー: "), 0) << screen.text();
  EXPECT_EQ(rowAttributes(screen, "\x1b[31mエラー: "), std::vector<std::uint16_t>{screen.startAttributes});
}

// Ctrl+Z then Enter at the start of a line ends the input; inside a line it
// is a character like any other.
TEST(Console, CtrlZAtLineStartEndsInput) {
  ConsoleOptions options;
  options.typed = u"cd\x1a\r\x1a\rq\r";
  const ConsoleScreen screen = harness::runInConsole(harness::perminaPath(), L"permina.exe --run", options);
  expectFinished(screen, 1);
  const int error = screen.findRow("エラー: ");
  const int farewell = screen.findRow(kFarewell);
  EXPECT_GE(error, 0) << screen.text();
  EXPECT_GT(farewell, error) << screen.text();
  EXPECT_EQ(screen.findRow("> q"), -1) << "nothing read after the end: " << screen.text();
}

// Standard streams behind pipes are binary: no CR before LF on output, and
// CR LF and 0x1A on input are data for the line reader.
TEST(Pipes, BinaryStreams) {
  PipeOptions options;
  options.input = "\x1a\r\nR2.5.15\r\nq\r\n";
  const PipeResult run = harness::runWithPipes(harness::perminaPath(), L"permina.exe", options);
  expectFinished(run, 2);
  EXPECT_EQ(run.out.rfind(kHeader + "\n", 0), 0u) << run.out;
  EXPECT_EQ(run.out.find('\r'), std::string::npos);
  EXPECT_NE(run.out.find("\n> エラー: "), std::string::npos) << "0x1A is a line of its own: " << run.out;
  EXPECT_NE(run.out.find("入力された生年月日: 2020年5月15日\n"), std::string::npos) << run.out;
  EXPECT_EQ(run.out.substr(run.out.size() - kFarewell.size() - 1), kFarewell + "\n");
  EXPECT_EQ(run.out.find('\x1b'), std::string::npos) << "an ordinary pipe gets no colors";
  EXPECT_EQ(run.err, "");
}

// The pipe of a Cygwin or MSYS2 terminal gets the colors as escape sequences.
TEST(Pipes, MsysTerminalPipeGetsEscapeSequences) {
  const struct {
    harness::Environment environment;
    bool colors;
  } cases[] = {
      {{}, true},
      {{{L"NO_COLOR", L"1"}}, false},
      {{{L"TERM", L"dumb"}}, false},
  };
  for (const auto& c : cases) {
    PipeOptions options;
    options.input = "foo\nR2.5.15\nq\n";
    options.outputPipeName = L"\\\\.\\pipe\\msys-1888ae32e00d56aa-pty0-to-master";
    options.environment = c.environment;
    const PipeResult run = harness::runWithPipes(harness::perminaPath(), L"permina.exe", options);
    expectFinished(run, 2);
    EXPECT_EQ(run.out.find("\x1b[31mエラー: ") != std::string::npos, c.colors) << run.out;
    EXPECT_EQ(run.out.find("\x1b[91m【") != std::string::npos, c.colors) << run.out;
    EXPECT_EQ(run.out.find("\n\x1b[0m") != std::string::npos, c.colors) << run.out;
    EXPECT_EQ(run.out.find('\x1b') != std::string::npos, c.colors) << run.out;
  }
}

// Only a first argument of exactly --run holds the dialogue; one that is no
// option starts the copy that does. Either way the dialogue runs once.
TEST(Relaunch, FirstArgumentDecides) {
  const struct {
    const wchar_t* commandLine;
    unsigned long processes;
  } cases[] = {
      {L"permina.exe", 2},
      {L"permina.exe run", 2},
      {L"permina.exe x --run", 2},
      {L"permina.exe --run", 1},
      {L"permina.exe --run x --RUN", 1},
      {L"\"C:\\no such\\permina.exe\" \"--run\"", 1},  // the name as the program sees it does not count
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.commandLine);
    PipeOptions options;
    options.input = "R2.5.15\nq\n";
    const PipeResult run = harness::runWithPipes(harness::perminaPath(), c.commandLine, options);
    expectFinished(run, c.processes);
    EXPECT_EQ(run.out.rfind(kHeader + "\n", 0), 0u) << run.out;
    EXPECT_EQ(run.out.find(kHeader, 1), std::string::npos) << "one dialogue only";
    EXPECT_NE(run.out.find("入力された生年月日: 2020年5月15日\n"), std::string::npos) << run.out;
    EXPECT_EQ(run.out.substr(run.out.size() - kFarewell.size() - 1), kFarewell + "\n");
    EXPECT_EQ(run.err, "");
  }
}

// Options that are not ours: an error line, status 2, no dialogue, no copy.
TEST(Relaunch, UnknownOptionIsAUsageError) {
  for (const wchar_t* commandLine :
       {L"permina.exe --RUN", L"permina.exe -run", L"permina.exe --run=1", L"permina.exe \"--run \""}) {
    SCOPED_TRACE(testing::Message() << commandLine);
    PipeOptions options;
    options.input = "R2.5.15\nq\n";
    const PipeResult run = harness::runWithPipes(harness::perminaPath(), commandLine, options);
    EXPECT_TRUE(run.finished);
    EXPECT_EQ(run.exitCode, 2u);
    EXPECT_EQ(run.processes, 1u);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err.rfind("エラー: 不明なオプションです: -", 0), 0u) << run.err;
  }
}

// The waiting process ends with its copy's status: 1 after a failed read
// (a line too long), 0 after a normal end.
TEST(Relaunch, CopyStatusIsPassedOn) {
  const struct {
    std::string input;
    unsigned long status;
  } cases[] = {
      {"R2.5.15\n", 0},
      {"R2.5.15\n" + std::string(70000, '1') + "\n", 1},
  };
  for (const auto& c : cases) {
    for (const wchar_t* commandLine : {L"permina.exe", L"permina.exe --run"}) {
      SCOPED_TRACE(testing::Message() << commandLine << " " << c.status);
      PipeOptions options;
      options.input = c.input;
      const PipeResult run = harness::runWithPipes(harness::perminaPath(), commandLine, options);
      EXPECT_TRUE(run.finished);
      EXPECT_EQ(run.exitCode, c.status);
      EXPECT_EQ(run.err.empty(), c.status == 0) << run.err;
    }
  }
}

// Ctrl+C reaches every process of the console: the copy ends by it, and the
// relaunching process, which waits for it, ignores it and ends normally once
// the copy has ended. (Wine's GenerateConsoleCtrlEvent does not deliver
// Ctrl+Break to a console's processes, so only Ctrl+C is tried here.)
TEST(Relaunch, InterruptEndsTheCopyThenTheWait) {
  ConsoleOptions options;
  options.typed = u"R2.5.15\r";
  options.interruptAfter = "続けて生年月日を入力するか";
  const ConsoleScreen screen = harness::runInConsole(harness::perminaPath(), L"permina.exe", options);
  expectFinished(screen, 2);
  EXPECT_GE(screen.findRow("入力された生年月日: 2020年5月15日"), 0) << screen.text();
}

// A relaunching process ended from outside (or by closing its console
// window) takes its copy with it, rather than leave it reading the input.
TEST(Relaunch, CopyEndsWithTheRelaunchingProcess) {
  const PipeResult run = harness::runAndTerminate(harness::perminaPath(), L"permina.exe", "\n> ");
  EXPECT_TRUE(run.started) << run.startError;
  EXPECT_EQ(run.processes, 2u);
  EXPECT_EQ(run.exitCode, 1u) << "ended from outside";
  EXPECT_TRUE(run.finished) << "the copy outlived the process that started it";
  EXPECT_EQ(run.out.rfind(kHeader + "\n", 0), 0u) << run.out;
}

std::string readSourceFile(const std::string& name) {
  std::ifstream file(harness::hostPath(std::string(PERMINA_SOURCE_DIR) + "/" + name).c_str(), std::ios::binary);
  std::ostringstream data;
  data << file.rdbuf();
  return data.str();
}

// A roster dropped on the program in Explorer gets a console window of its
// own, which closes the moment the program ends: the program says what it
// wrote, then waits for Enter. Behind pipes, with a console shared with its
// starter, it ends at once.
TEST(Roster, DroppedInItsOwnConsoleWaitsForEnter) {
  wchar_t temp[MAX_PATH];
  ASSERT_GT(GetTempPathW(MAX_PATH, temp), 0u);
  const std::wstring folder = std::wstring(temp) + L"permina roster \U00020BB7 " + std::to_wstring(GetCurrentProcessId());
  ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));
  const std::wstring roster = folder + L"\\名簿.csv";
  const std::wstring result = folder + L"\\名簿_学年.csv";
  const std::string text = "\xEF\xBB\xBF氏名,生年月日\r\n山田,2020/5/15\r\n";
  HANDLE file = CreateFileW(roster.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  DWORD written = 0;
  WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
  CloseHandle(file);
  const std::wstring commandLine = L"permina.exe \"" + roster + L"\"";

  const harness::AloneScreen screen = harness::runAloneInConsole(harness::perminaPath(), commandLine, result);
  expectFinished(screen, 1);
  EXPECT_TRUE(screen.waited) << "the program ended before Enter was typed";
  EXPECT_GE(screen.findRow("読み込み: "), 0) << screen.text();
  EXPECT_GE(screen.findRow("Enter キーを押すと閉じます。"), 0) << screen.text();
  DeleteFileW(result.c_str());

  const PipeResult piped = harness::runWithPipes(harness::perminaPath(), commandLine, PipeOptions{});
  expectFinished(piped, 1);
  EXPECT_EQ(piped.out.find("Enter"), std::string::npos) << piped.out;
  EXPECT_NE(GetFileAttributesW(result.c_str()), INVALID_FILE_ATTRIBUTES);

  DeleteFileW(result.c_str());
  DeleteFileW(roster.c_str());
  RemoveDirectoryW(folder.c_str());
}

// Rosters selected together in Explorer and dropped: each path an argument,
// each result beside its roster, one line each, then one wait for Enter. A
// name that is no file gets its error in the same window, which waits too.
TEST(Roster, SeveralDroppedAndAMissingOneInTheirOwnConsole) {
  wchar_t temp[MAX_PATH];
  ASSERT_GT(GetTempPathW(MAX_PATH, temp), 0u);
  const std::wstring folder = std::wstring(temp) + L"permina 3 クラス \U00020BB7 " + std::to_wstring(GetCurrentProcessId());
  ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));
  const std::string text = "\xEF\xBB\xBF氏名,生年月日\r\n山田,2020/5/15\r\n";
  const std::wstring names[] = {L"1組", L"2組 名簿", L"3組"};
  std::wstring commandLine = L"permina.exe";
  for (const std::wstring& name : names) {
    const std::wstring roster = folder + L"\\" + name + L".csv";
    HANDLE file = CreateFileW(roster.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    DWORD written = 0;
    WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    CloseHandle(file);
    commandLine += L" \"" + roster + L"\"";
  }
  const std::wstring last = folder + L"\\3組_学年.csv";
  const harness::AloneScreen screen = harness::runAloneInConsole(harness::perminaPath(), commandLine, last);
  expectFinished(screen, 1);
  EXPECT_TRUE(screen.waited) << "the program ended before Enter was typed";
  int lines = 0;
  for (const std::string& row : screen.rows) lines += row.rfind("読み込み: ", 0) == 0 ? 1 : 0;
  EXPECT_EQ(lines, 3) << screen.text();
  EXPECT_GE(screen.findRow("Enter キーを押すと閉じます。"), 0) << screen.text();
  for (const std::wstring& name : names) {
    const std::wstring result = folder + L"\\" + name + L"_学年.csv";
    EXPECT_NE(GetFileAttributesW(result.c_str()), INVALID_FILE_ATTRIBUTES) << text::toUtf8(std::u16string(name.begin(), name.end()));
    DeleteFileW(result.c_str());
    DeleteFileW((folder + L"\\" + name + L".csv").c_str());
  }

  // Nothing is written for a missing name: the harness looks at the screen
  // once the program has had 3 seconds, which the file it waits for (the
  // program itself) gives at once.
  const std::wstring missing = folder + L"\\名薄.csv";
  const harness::AloneScreen alone =
      harness::runAloneInConsole(harness::perminaPath(), L"permina.exe \"" + missing + L"\"", harness::perminaPath());
  EXPECT_TRUE(alone.finished);
  EXPECT_EQ(alone.exitCode, 1u);
  EXPECT_TRUE(alone.waited) << "the window closed before the error could be read";
  // The row's start and end: Wine's console may draw 𠮷 in the folder's name otherwise.
  const int row = alone.findRow("エラー: ファイルが見つかりません: ");
  ASSERT_GE(row, 0) << alone.text();
  const std::string& shown = alone.rows[static_cast<std::size_t>(row)];
  EXPECT_TRUE(shown.ends_with("\\名薄.csv")) << shown;
  EXPECT_GE(alone.findRow("Enter キーを押すと閉じます。"), 0) << alone.text();
  RemoveDirectoryW(folder.c_str());
}

TEST(Resources, IconManifestAndVersion) {
  const std::wstring path = harness::perminaPath();
  const HMODULE image = LoadLibraryExW(path.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
  ASSERT_NE(image, nullptr) << GetLastError();
  const auto resource = [&](const wchar_t* type, int id) {
    const HRSRC found = FindResourceW(image, MAKEINTRESOURCEW(id), type);
    if (found == nullptr) return std::string();
    const void* data = LockResource(LoadResource(image, found));
    return std::string(static_cast<const char*>(data), SizeofResource(image, found));
  };
  EXPECT_EQ(resource(MAKEINTRESOURCEW(24), 1), readSourceFile("resources/permina.manifest"));  // RT_MANIFEST
  // RT_GROUP_ICON: a 6-byte header, then 14 bytes an image, its RT_ICON id last.
  const std::string group = resource(MAKEINTRESOURCEW(14), 1);
  std::vector<unsigned> sizes;
  std::string icon64;
  for (std::size_t at = 6; at + 14 <= group.size(); at += 14) {
    const unsigned size = static_cast<unsigned char>(group[at]) == 0 ? 256u : static_cast<unsigned char>(group[at]);
    const int id = static_cast<unsigned char>(group[at + 12]) | static_cast<unsigned char>(group[at + 13]) << 8;
    sizes.push_back(size);
    if (size == 64) icon64 = resource(MAKEINTRESOURCEW(3), id);  // RT_ICON
  }
  EXPECT_EQ(sizes, (std::vector<unsigned>{16, 20, 24, 32, 40, 48, 64, 256}));
  EXPECT_EQ(icon64, readSourceFile("resources/permina.png"));
  FreeLibrary(image);

  std::vector<char> info(GetFileVersionInfoSizeW(path.c_str(), nullptr));
  ASSERT_FALSE(info.empty());
  ASSERT_TRUE(GetFileVersionInfoW(path.c_str(), 0, static_cast<DWORD>(info.size()), info.data()));
  void* value = nullptr;
  UINT size = 0;
  ASSERT_TRUE(VerQueryValueW(info.data(), L"\\", &value, &size));
  const auto* fixed = static_cast<const VS_FIXEDFILEINFO*>(value);
  EXPECT_EQ(fixed->dwFileVersionMS, 0x00030000u);  // 3.0
  EXPECT_EQ(fixed->dwFileVersionLS, 0u);           // .0.0
  ASSERT_TRUE(VerQueryValueW(info.data(), L"\\StringFileInfo\\041104B0\\ProductName", &value, &size));
  EXPECT_EQ(std::wstring(static_cast<const wchar_t*>(value)), L"ペルミナ");
}

}  // namespace
