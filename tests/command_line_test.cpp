#include "app/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#include <shellapi.h>

#include "text/utf16.h"
#endif

namespace {

// Arguments and how they are written on a command line.
const struct {
  std::string argument;
  std::string quoted;
} kArguments[] = {
    {"--run", "--run"},
    {"", "\"\""},
    {R"(C:\Users\hana\permina.exe)", R"(C:\Users\hana\permina.exe)"},  // backslashes alone stay single
    {R"(C:\Program Files\permina\permina.exe)", R"("C:\Program Files\permina\permina.exe")"},
    {"C:\\ツール\\ペルミナ 3\\permina.exe", "\"C:\\ツール\\ペルミナ 3\\permina.exe\""},
    {"a\tb", "\"a\tb\""},
    {"a\nb", "\"a\nb\""},
    {R"(say "hi")", R"("say \"hi\"")"},
    {R"(a"b)", R"("a\"b")"},
    {R"(a\"b)", R"("a\\\"b")"},                        // one backslash before a quote: 2 + 1
    {R"(a\\"b)", R"("a\\\\\"b")"},                      // two: 4 + 1
    {R"(C:\dir with space\)", R"("C:\dir with space\\")"},  // trailing backslash doubled
    {R"(C:\dir with space\\)", R"("C:\dir with space\\\\")"},
    {R"(C:\dir\)", R"(C:\dir\)"},                      // unquoted: nothing to double
    {R"(a\\b c)", R"("a\\b c")"},                      // backslashes not before a quote
    {"\\", "\\"},
    {"\" \"", R"("\" \"")"},
};

TEST(CommandLine, QuoteArgument) {
  for (const auto& a : kArguments) {
    EXPECT_EQ(command_line::quoteArgument(a.argument), a.quoted) << a.argument;
  }
}

TEST(CommandLine, BuildJoinsQuotedArgumentsBySpaces) {
  EXPECT_EQ(command_line::buildCommandLine({R"(C:\Program Files\permina\permina.exe)", "--run"}),
            R"("C:\Program Files\permina\permina.exe" --run)");
  EXPECT_EQ(command_line::buildCommandLine({R"(Z:\tmp\permina.exe)", "--run"}), R"(Z:\tmp\permina.exe --run)");
  EXPECT_EQ(command_line::buildCommandLine({"", "--run"}), R"("" --run)");
}

#ifdef _WIN32
// The system's own split gives every argument back unchanged.
std::vector<std::string> splitBySystem(const std::string& commandLine) {
  const std::u16string units = text::toUtf16(commandLine);
  const std::wstring wide(units.begin(), units.end());
  int count = 0;
  wchar_t** argv = CommandLineToArgvW(wide.c_str(), &count);
  std::vector<std::string> arguments;
  if (argv == nullptr) return arguments;
  for (int i = 0; i < count; ++i) {
    const std::wstring argument(argv[i]);
    arguments.push_back(text::toUtf8(std::u16string(argument.begin(), argument.end())));
  }
  LocalFree(argv);
  return arguments;
}

TEST(CommandLine, RoundTripThroughCommandLineToArgvW) {
  for (const auto& a : kArguments) {
    const std::vector<std::string> arguments = {R"(C:\Program Files\permina\permina.exe)", a.argument,
                                                "--run", a.argument};
    EXPECT_EQ(splitBySystem(command_line::buildCommandLine(arguments)), arguments) << a.argument;
  }
}

TEST(CommandLine, ProgramPathRoundTrip) {
  // The program's path is split without backslash escapes; a path holds no
  // quote and ends in no backslash, and reads back unchanged.
  const std::string paths[] = {
      R"(Z:\tmp\permina.exe)",
      R"(C:\Program Files\permina\permina.exe)",
      "C:\\ツール\\ペルミナ\tタブ\\permina.exe",
      R"(\\server\share\dir\permina.exe)",
  };
  for (const std::string& path : paths) {
    const std::vector<std::string> arguments = {path, "--run"};
    EXPECT_EQ(splitBySystem(command_line::buildCommandLine(arguments)), arguments) << path;
  }
}
#endif

}  // namespace
