// The Windows platform layer: in this process where a call can be pointed at
// a handle of the test's choosing, and through platform_probe.exe where it
// needs a console or pipes of its own.
#include "platform/platform.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "tests/windows/console_harness.h"
#include "text/utf16.h"

namespace {

TEST(Environment, SetEmptyAndUnset) {
  const std::wstring longValue(5000, L'x');
  const struct {
    const wchar_t* value;  // nullptr: unset
    std::optional<std::string> expected;
  } cases[] = {
      {L"値 with space", "値 with space"},
      {L"", ""},                                   // set, but empty
      {nullptr, std::nullopt},
      {longValue.c_str(), std::string(5000, 'x')},  // longer than the first buffer
  };
  for (const auto& c : cases) {
    SetEnvironmentVariableW(L"PERMINA_TEST_VARIABLE", c.value);
    EXPECT_EQ(platform::getEnvironment("PERMINA_TEST_VARIABLE"), c.expected);
  }
}

TEST(Process, ExecutablePathIsAbsolute) {
  const Result<std::string> path = platform::processServices().executablePath();
  ASSERT_TRUE(path.ok()) << path.error().message();
  const std::string& p = path.value();
  EXPECT_TRUE(p.size() > 3 && p[1] == ':' && p[2] == '\\') << p;
  const std::string name = "\\platform_test.exe";
  EXPECT_EQ(p.substr(p.size() - name.size()), name) << p;
}

// A failed start reports the system's description, without its line break.
TEST(Process, FailedStartIsDescribed) {
  for (const std::string path : {"", "Z:\\no\\such\\directory\\permina.exe", "C:\\windows"}) {
    const Result<int> started = platform::processServices().runCopy(path, "--run");
    ASSERT_FALSE(started.ok()) << path;
    const std::string& failure = started.error().message();
    EXPECT_FALSE(failure.empty()) << path;
    EXPECT_NE(failure.back(), '\n') << failure;
    EXPECT_NE(failure.back(), '\r') << failure;
  }
}

// Wide paths throughout: Japanese and a character outside code page 932.
TEST(Files, IsRegularFile) {
  wchar_t temp[MAX_PATH];
  ASSERT_NE(GetTempPathW(MAX_PATH, temp), 0u);
  const std::wstring folder = std::wstring(temp) + L"permina 名簿 \U00020BB7";  // 𠮷
  const std::wstring file = folder + L"\\クラス 名簿.csv";
  CreateDirectoryW(folder.c_str(), nullptr);
  const HANDLE h = CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  CloseHandle(h);
  const auto utf8 = [](const std::wstring& w) { return text::toUtf8(std::u16string(w.begin(), w.end())); };
  EXPECT_TRUE(platform::isRegularFile(utf8(file)));
  EXPECT_FALSE(platform::isRegularFile(utf8(folder)));
  EXPECT_FALSE(platform::isRegularFile(utf8(folder + L"\\無い.csv")));
  EXPECT_FALSE(platform::isRegularFile(""));
  EXPECT_FALSE(platform::isRegularFile("NUL"));  // a device, though it has file attributes
  EXPECT_FALSE(platform::isRegularFile("CON"));
  DeleteFileW(file.c_str());
  RemoveDirectoryW(folder.c_str());
}

// Points standard output at `handle` for the length of one check.
class StandardOutputAt {
public:
  explicit StandardOutputAt(HANDLE handle) : saved_(GetStdHandle(STD_OUTPUT_HANDLE)) {
    SetStdHandle(STD_OUTPUT_HANDLE, handle);
  }
  ~StandardOutputAt() { SetStdHandle(STD_OUTPUT_HANDLE, saved_); }
  StandardOutputAt(const StandardOutputAt&) = delete;
  StandardOutputAt& operator=(const StandardOutputAt&) = delete;

private:
  HANDLE saved_;
};

// The launcher's changes to this process last only as long as the copy: a
// copy that failed to start leaves the standard handles as inheritable as
// they were (here: not at all), and Ctrl+C reaches the process's own
// handler again.
TEST(Process, FailedStartLeavesNoSettingsBehind) {
  HANDLE read = nullptr;
  HANDLE write = nullptr;
  ASSERT_TRUE(CreatePipe(&read, &write, nullptr, 0));
  {
    StandardOutputAt redirect(write);
    EXPECT_FALSE(platform::processServices().runCopy("Z:\\no\\such\\directory\\permina.exe", "--run")) << "no start";
  }
  DWORD flags = 0;
  ASSERT_TRUE(GetHandleInformation(write, &flags));
  EXPECT_EQ(flags & HANDLE_FLAG_INHERIT, 0u);
  CloseHandle(read);
  CloseHandle(write);

  harness::ConsoleOptions options;
  options.interruptAfter = "ready";
  const harness::ConsoleScreen screen = harness::runInConsole(harness::probePath(), L"probe.exe interrupt", options);
  EXPECT_TRUE(screen.finished);
  EXPECT_GE(screen.findRow("interrupt seen"), 0) << screen.text();
}

TEST(ConsoleServices, PipeNameOfStandardOutput) {
  const std::wstring name = L"\\\\.\\pipe\\msys-1888ae32e00d56aa-pty0-to-master";
  const HANDLE server = CreateNamedPipeW(name.c_str(), PIPE_ACCESS_INBOUND, PIPE_TYPE_BYTE | PIPE_WAIT, 1, 0,
                                         4096, 0, nullptr);
  ASSERT_NE(server, INVALID_HANDLE_VALUE);
  const HANDLE client = CreateFileW(name.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(client, INVALID_HANDLE_VALUE);
  {
    StandardOutputAt redirect(client);
    std::uint32_t mode = 0;
    EXPECT_FALSE(platform::consoleServices().getConsoleMode(mode));
    EXPECT_EQ(platform::consoleServices().pipeName(), "\\msys-1888ae32e00d56aa-pty0-to-master");
  }
  CloseHandle(client);
  CloseHandle(server);

  // A file is no pipe.
  wchar_t directory[MAX_PATH];
  wchar_t file[MAX_PATH];
  GetTempPathW(MAX_PATH, directory);
  GetTempFileNameW(directory, L"pmn", 0, file);
  const HANDLE disk = CreateFileW(file, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  ASSERT_NE(disk, INVALID_HANDLE_VALUE);
  {
    StandardOutputAt redirect(disk);
    EXPECT_EQ(platform::consoleServices().pipeName(), std::nullopt);
  }
  CloseHandle(disk);
}

// Arguments come from the wide command line: the narrow one would pass them
// through the ANSI code page, where U+FF0D FULLWIDTH HYPHEN-MINUS becomes "-".
TEST(Probe, ArgumentsAsUtf8) {
  harness::PipeOptions options;
  const harness::PipeResult run =
      harness::runWithPipes(harness::probePath(), L"probe.exe args \uFF0D\uFF0Drun \"a b\" 令和 \"\" C:\\a\\\\", options);
  EXPECT_EQ(run.out, "\uFF0D\uFF0Drun\na b\n令和\n\nC:\\a\\\\\n");
}

// Writes cut inside a UTF-8 sequence come out whole; an ill-formed byte is
// U+FFFD on a console and passes unchanged through a pipe.
TEST(Probe, SplitWrites) {
  harness::ConsoleOptions console;
  const harness::ConsoleScreen screen = harness::runInConsole(harness::probePath(), L"probe.exe split", console);
  EXPECT_TRUE(screen.finished);
  EXPECT_GE(screen.findRow("令\U0001F338\uFFFD|"), 0) << screen.text();

  const harness::PipeResult run = harness::runWithPipes(harness::probePath(), L"probe.exe split", {});
  EXPECT_EQ(run.out, "令\U0001F338\xFF|\n");
}

// A write longer than a console takes at once arrives whole and in order.
TEST(Probe, LongWriteToConsole) {
  const harness::ConsoleScreen screen = harness::runInConsole(harness::probePath(), L"probe.exe long", {});
  EXPECT_TRUE(screen.finished);
  ASSERT_GE(screen.rows.size(), 300u) << screen.text();
  for (std::size_t i = 0; i < 300; ++i) {
    ASSERT_EQ(screen.rows[i], "line " + std::to_string(i) + " " + std::string(100, 'x'));
  }
}

// A console is read as UTF-8 with its CR LF; Ctrl+Z ends the input only at
// the start of a line.
TEST(Probe, ConsoleInput) {
  for (const unsigned codePage : {437u, 932u}) {
    harness::ConsoleOptions options;
    options.codePage = codePage;
    options.typed = u"令和\U0001F338\rcd\x1a\r\x1a\rnot read\r";
    const harness::ConsoleScreen screen = harness::runInConsole(harness::probePath(), L"probe.exe read", options);
    EXPECT_TRUE(screen.finished);
    const int row = screen.findRow("bytes:");
    ASSERT_GE(row, 0) << screen.text();
    EXPECT_EQ(screen.rows[static_cast<std::size_t>(row)],
              "bytes: E4 BB A4 E5 92 8C F0 9F 8C B8 0D 0A 63 64 1A 0D 0A")
        << "code page " << codePage;
    EXPECT_EQ(screen.rows[static_cast<std::size_t>(row) + 1], "end");
  }
}

// The console preparation on the real console services: colors, the
// attribute writer, the attributes it saves, East-Asian mode from the code
// page or PERMINA_EAST_ASIAN, and escape-sequence processing switched on.
TEST(Probe, ConsolePreparation) {
  const struct {
    unsigned codePage;
    std::optional<std::uint16_t> attributes;
    bool virtualTerminal;
    harness::Environment environment;
    std::string expected;
  } cases[] = {
      {437, std::nullopt, false, {}, "colorOff=0 attributeWriter=1 saved=000f eastAsian=0 mode=vt"},
      {932, 0x1F, false, {}, "colorOff=0 attributeWriter=1 saved=001f eastAsian=1 mode=vt"},
      {936, std::nullopt, false, {}, "colorOff=0 attributeWriter=1 saved=000f eastAsian=1 mode=vt"},
      {932, std::nullopt, false, {{L"PERMINA_EAST_ASIAN", L"0"}},
       "colorOff=0 attributeWriter=1 saved=000f eastAsian=0 mode=vt"},
      {437, std::nullopt, false, {{L"PERMINA_EAST_ASIAN", L"1"}},
       "colorOff=0 attributeWriter=1 saved=000f eastAsian=1 mode=vt"},
      {437, std::nullopt, true, {}, "colorOff=0 attributeWriter=0 saved=0007 eastAsian=0 mode=vt"},
      {437, std::nullopt, false, {{L"NO_COLOR", L"0"}},
       "colorOff=1 attributeWriter=1 saved=000f eastAsian=0 mode=vt"},
  };
  for (const auto& c : cases) {
    harness::ConsoleOptions options;
    options.codePage = c.codePage;
    options.attributes = c.attributes;
    options.virtualTerminal = c.virtualTerminal;
    options.environment = c.environment;
    const harness::ConsoleScreen screen = harness::runInConsole(harness::probePath(), L"probe.exe console", options);
    EXPECT_TRUE(screen.finished);
    EXPECT_EQ(screen.rows.empty() ? "" : screen.rows[0], c.expected) << "code page " << c.codePage;
  }

  // Behind pipes the code page is that of the test's own console: leave it out.
  harness::PipeOptions plain;
  plain.environment = {{L"PERMINA_EAST_ASIAN", L"0"}};
  harness::PipeOptions msys = plain;
  msys.outputPipeName = L"\\\\.\\pipe\\cygwin-1888ae32e00d56aa-pty3-from-master";
  EXPECT_EQ(harness::runWithPipes(harness::probePath(), L"probe.exe console", msys).out,
            "colorOff=0 attributeWriter=0 saved=0007 eastAsian=0 mode=none\n");
  EXPECT_EQ(harness::runWithPipes(harness::probePath(), L"probe.exe console", plain).out,
            "colorOff=1 attributeWriter=0 saved=0007 eastAsian=0 mode=none\n");
}

TEST(Probe, PipeInputIsBinary) {
  harness::PipeOptions options;
  options.input = std::string("a\r\n\x1a\n\0z", 7);
  const harness::PipeResult run = harness::runWithPipes(harness::probePath(), L"probe.exe read", options);
  EXPECT_EQ(run.out, "bytes: 61 0D 0A 1A 0A 00 7A\nend\n");
}

// A console of the process's own, as Explorer opens for a program dropped
// on, is alone; one shared with the process that started it, or none, is not.
TEST(Console, OwnedAlone) {
  FreeConsole();
  ASSERT_TRUE(AllocConsole());
  EXPECT_TRUE(platform::isConsoleOwnedAlone());
  EXPECT_EQ(harness::runWithPipes(harness::probePath(), L"probe.exe alone", {}).out, "alone=0\n");
  FreeConsole();
  EXPECT_FALSE(platform::isConsoleOwnedAlone());
  AllocConsole();
}

}  // namespace
