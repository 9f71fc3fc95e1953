/*
 * Checks both directions of the command line: joining a list of arguments into one quoted string,
 * and turning a list of arguments into an action with its roster options or error message. One
 * table of raw and quoted forms drives the quoting test and, on Windows, a round trip in which
 * CommandLineToArgvW splits what buildCommandLine joined. The parser tests pass in a predicate
 * that answers whether a path is a file, so their rows hold whatever is on the disk. Messages are
 * compared as whole strings, so a change of wording has to be made in the tables too.
 */
#include "console/command_line.h"
#include "platform/command_line_quoting.h"

#include <gtest/gtest.h>

#include <algorithm>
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
  // The text the receiving program must end up with, in UTF-8. The Windows tests reuse it as input
  // and as expected output.
  std::string argument;
  // The exact form expected. Quotes appear only when the argument is empty or holds a space, tab,
  // line feed or quote. Inside them a run of n backslashes before a quote becomes 2n + 1, and
  // before the closing quote 2n; backslashes elsewhere are copied as they are.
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
    // Outside Windows this comparison is the only use of the table, so the quoted form in a new
    // row has to be worked out by hand from the rule and not copied from the function's output.
    EXPECT_EQ(platform::quoteArgument(a.argument), a.quoted) << a.argument;
  }
}

// One space goes between arguments and none at either end. The first argument is quoted by need
// like the others: a path with a space gets quotes, one without stays bare.
TEST(CommandLine, BuildJoinsQuotedArgumentsBySpaces) {
  EXPECT_EQ(platform::buildCommandLine({R"(C:\Program Files\permina\permina.exe)", "--run"}),
            R"("C:\Program Files\permina\permina.exe" --run)");
  EXPECT_EQ(platform::buildCommandLine({R"(Z:\tmp\permina.exe)", "--run"}), R"(Z:\tmp\permina.exe --run)");
  // An empty argument still has to take up a place. Without the pair of quotes the string would
  // begin with the space, and the number of arguments would not survive a split.
  EXPECT_EQ(platform::buildCommandLine({"", "--run"}), R"("" --run)");
}

// What the arguments ask for. Files that exist here: "名簿.csv", "2組.csv" and
// "C:\\Users\\hana\\クラス 名簿.csv" (as a drop on permina.exe passes it).
TEST(CommandLine, ParseArguments) {
  using Action = command_line::Invocation::Action;
  // Answers for the file system. Besides the files named above it accepts "-f", to show that a
  // leading hyphen makes an option even when such a file exists, and "名簿", to show that an
  // existing file needs no known extension.
  const auto isFile = [](const std::string& path) {
    return path == "名簿.csv" || path == "2組.csv" || path == "C:\\Users\\hana\\クラス 名簿.csv" || path == "-f" ||
           path == "名簿";
  };
  // The ending shared by the usage errors. It is kept out of the rows and added when the message
  // is compared, so each row holds only its own first line.
  const std::string hint = "使い方は「permina --help」で表示されます。\n";
  const struct {
    // What follows the program's own path; an empty list is a start without arguments.
    std::vector<std::string> arguments;
    Action action;
    // The braces give, in order, whether the result goes to standard output, the files, the column
    // and the result's name. With --csv, an empty file list is expected both for no name and for
    // "-".
    RosterCommand roster;  // for Action::roster
    std::string message;   // for Action::usageError, without the hint
  } cases[] = {
      {{}, Action::relaunch, {}, ""},
      {{"--run"}, Action::dialogue, {}, ""},
      {{"--run", "--help", "x"}, Action::dialogue, {}, ""},  // only the first argument counts
      {{"--help"}, Action::help, {}, ""},
      {{"-h", "--run"}, Action::help, {}, ""},
      {{"--version"}, Action::version, {}, ""},
      {{"-V"}, Action::version, {}, ""},
      {{"run"}, Action::relaunch, {}, ""},
      {{"x", "--run"}, Action::relaunch, {}, ""},
      {{"名簿.xlsx"}, Action::relaunch, {}, ""},  // no such file, and no name a roster is read from
      {{"2020.5.15"}, Action::relaunch, {}, ""},
      {{"R2.5.15"}, Action::relaunch, {}, ""},
      {{"--RUN"}, Action::usageError, {}, "エラー: 不明なオプションです: --RUN\n"},
      {{"-run"}, Action::usageError, {}, "エラー: 不明なオプションです: -run\n"},
      {{"--run=1"}, Action::usageError, {}, "エラー: 不明なオプションです: --run=1\n"},
      {{"-v"}, Action::usageError, {}, "エラー: 不明なオプションです: -v\n"},
      {{"-"}, Action::usageError, {}, "エラー: 不明なオプションです: -\n"},
      {{"-f"}, Action::usageError, {}, "エラー: 不明なオプションです: -f\n"},  // an option, even as a file name
      {{"--column", "2"}, Action::usageError, {}, "エラー: 不明なオプションです: --column\n"},
      {{"--csv"}, Action::roster, {true, {}, std::nullopt, std::nullopt}, ""},
      {{"--csv", "-"}, Action::roster, {true, {}, std::nullopt, std::nullopt}, ""},
      {{"--csv", "名簿.csv"}, Action::roster, {true, {"名簿.csv"}, std::nullopt, std::nullopt}, ""},
      {{"--csv", "無い.csv"}, Action::roster, {true, {"無い.csv"}, std::nullopt, std::nullopt}, ""},  // the roster says it is missing
      {{"--csv", "--column", "3", "名簿.csv"}, Action::roster, {true, {"名簿.csv"}, "3", std::nullopt}, ""},
      {{"--csv", "名簿.csv", "--column", "生年月日"}, Action::roster, {true, {"名簿.csv"}, "生年月日", std::nullopt}, ""},
      {{"--csv", "--column", "-"}, Action::roster, {true, {}, "-", std::nullopt}, ""},  // a value, not standard input
      {{"--csv", "--column"}, Action::usageError, {}, "エラー: --column のあとに列の番号か見出しがありません\n"},
      {{"--csv", "a.csv", "b.csv"}, Action::usageError, {}, "エラー: 名簿のファイルは1つだけ指定できます: b.csv\n"},
      {{"--csv", "-", "-"}, Action::usageError, {}, "エラー: 名簿のファイルは1つだけ指定できます: -\n"},
      {{"--csv", "--column", "1", "--column", "2"}, Action::usageError, {}, "エラー: --column は1回だけ指定できます\n"},
      {{"--csv", "--tab"}, Action::usageError, {}, "エラー: 不明なオプションです: --tab\n"},
      {{"--csv", "--help"}, Action::usageError, {}, "エラー: 不明なオプションです: --help\n"},
      // Dropped on the program: the files' paths; or named on the command line.
      {{"名簿.csv"}, Action::roster, {false, {"名簿.csv"}, std::nullopt, std::nullopt}, ""},
      {{"名簿"}, Action::roster, {false, {"名簿"}, std::nullopt, std::nullopt}, ""},  // an existing file, whatever its name
      {{"C:\\Users\\hana\\クラス 名簿.csv"}, Action::roster, {false, {"C:\\Users\\hana\\クラス 名簿.csv"}, std::nullopt, std::nullopt}, ""},
      {{"名簿.csv", "--column", "2"}, Action::roster, {false, {"名簿.csv"}, "2", std::nullopt}, ""},
      {{"名簿.csv", "2組.csv", "C:\\Users\\hana\\クラス 名簿.csv"}, Action::roster,
       {false, {"名簿.csv", "2組.csv", "C:\\Users\\hana\\クラス 名簿.csv"}, std::nullopt, std::nullopt}, ""},
      {{"名簿.csv", "--column", "生年月日", "2組.csv"}, Action::roster, {false, {"名簿.csv", "2組.csv"}, "生年月日", std::nullopt}, ""},
      {{"名簿.csv", "名簿.csv"}, Action::roster, {false, {"名簿.csv", "名簿.csv"}, std::nullopt, std::nullopt}, ""},
      {{"名簿.csv", "無い"}, Action::roster, {false, {"名簿.csv", "無い"}, std::nullopt, std::nullopt}, ""},  // said missing in turn
      {{"名簿.csv", "-"}, Action::usageError, {}, "エラー: 不明なオプションです: -\n"},
      {{"名簿.csv", "--csv"}, Action::usageError, {}, "エラー: 不明なオプションです: --csv\n"},
      // A mistyped name: no such file, but a file is what it names.
      {{"名薄.csv"}, Action::roster, {false, {"名薄.csv"}, std::nullopt, std::nullopt}, ""},
      {{"名簿.TXT"}, Action::roster, {false, {"名簿.TXT"}, std::nullopt, std::nullopt}, ""},
      {{"名簿.Tsv"}, Action::roster, {false, {"名簿.Tsv"}, std::nullopt, std::nullopt}, ""},
      {{"名簿.txt"}, Action::roster, {false, {"名簿.txt"}, std::nullopt, std::nullopt}, ""},
      {{"クラス\\名簿"}, Action::roster, {false, {"クラス\\名簿"}, std::nullopt, std::nullopt}, ""},
      {{"./名簿"}, Action::roster, {false, {"./名簿"}, std::nullopt, std::nullopt}, ""},
      {{"名薄.csv", "2組.csv"}, Action::roster, {false, {"名薄.csv", "2組.csv"}, std::nullopt, std::nullopt}, ""},
      {{".csv"}, Action::roster, {false, {".csv"}, std::nullopt, std::nullopt}, ""},
      {{"csv"}, Action::relaunch, {}, ""},
      {{"名簿.csv.bak"}, Action::relaunch, {}, ""},
      // -o: the result's name, its extension the format, in any case.
      {{"名簿.csv", "-o", "結果.xlsx"}, Action::roster, {false, {"名簿.csv"}, std::nullopt, "結果.xlsx"}, ""},
      {{"名簿.csv", "--output", "結果.CSV"}, Action::roster, {false, {"名簿.csv"}, std::nullopt, "結果.CSV"}, ""},
      {{"名簿.csv", "-o", "dir/結果.XlsX", "--column", "2"}, Action::roster,
       {false, {"名簿.csv"}, "2", "dir/結果.XlsX"}, ""},
      {{"-o", "結果.xlsx", "名簿.csv"}, Action::roster, {false, {"名簿.csv"}, std::nullopt, "結果.xlsx"}, ""},
      {{"--output", ".csv", "無い.xlsx"}, Action::roster, {false, {"無い.xlsx"}, std::nullopt, ".csv"}, ""},
      {{"名簿.csv", "-o", "-a.csv"}, Action::roster, {false, {"名簿.csv"}, std::nullopt, "-a.csv"}, ""},  // a name
      {{"名簿.csv", "-o", "結果.xlsm"}, Action::usageError, {},
       "エラー: 結果のファイル名は .xlsx（Excel のブック）か .csv で終えてください: 結果.xlsm\n"},
      {{"名簿.csv", "-o", "結果.xls"}, Action::usageError, {},
       "エラー: 結果のファイル名は .xlsx（Excel のブック）か .csv で終えてください: 結果.xls\n"},
      {{"名簿.csv", "-o", "結果.xlsx.bak"}, Action::usageError, {},
       "エラー: 結果のファイル名は .xlsx（Excel のブック）か .csv で終えてください: 結果.xlsx.bak\n"},
      {{"名簿.csv", "-o", "結果.tsv"}, Action::usageError, {},
       "エラー: 結果のファイル名は .xlsx（Excel のブック）か .csv で終えてください: 結果.tsv\n"},
      {{"名簿.csv", "-o", "結果"}, Action::usageError, {},
       "エラー: 結果のファイル名は .xlsx（Excel のブック）か .csv で終えてください: 結果\n"},
      {{"名簿.csv", "-o", "-"}, Action::usageError, {},
       "エラー: 結果のファイル名は .xlsx（Excel のブック）か .csv で終えてください: -\n"},
      {{"名簿.csv", "-o"}, Action::usageError, {}, "エラー: -o のあとに結果のファイル名がありません\n"},
      {{"-o"}, Action::usageError, {}, "エラー: -o のあとに結果のファイル名がありません\n"},
      {{"名簿.csv", "--output"}, Action::usageError, {}, "エラー: --output のあとに結果のファイル名がありません\n"},
      {{"名簿.csv", "-o", "a.xlsx", "--output", "b.xlsx"}, Action::usageError, {},
       "エラー: -o（--output）は1回だけ指定できます\n"},
      {{"名簿.csv", "2組.csv", "-o", "a.xlsx"}, Action::usageError, {},
       "エラー: -o を使うときは、名簿のファイルは1つだけ指定できます: 2組.csv\n"},
      {{"--output", "a.xlsx", "名簿.csv", "2組.csv"}, Action::usageError, {},
       "エラー: --output を使うときは、名簿のファイルは1つだけ指定できます: 2組.csv\n"},
      {{"-o", "a.xlsx"}, Action::usageError, {}, "エラー: 名簿のファイルがありません\n"},
      {{"--csv", "名簿.csv", "-o", "a.csv"}, Action::usageError, {}, "エラー: -o と --csv はいっしょに指定できません\n"},
      {{"--csv", "--output", "a.xlsx"}, Action::usageError, {},
       "エラー: --output と --csv はいっしょに指定できません\n"},
      {{"名簿.csv", "-o", "a.xlsx", "--csv"}, Action::usageError, {}, "エラー: 不明なオプションです: --csv\n"},
  };
  for (const auto& c : cases) {
    std::string shown;
    // Brackets mark where each argument begins and ends, so a failure report tells {"a b"} from
    // {"a", "b"} and shows an empty argument as [].
    for (const std::string& a : c.arguments) shown += "[" + a + "]";
    const command_line::Invocation got = command_line::parseArguments(c.arguments, isFile);
    EXPECT_EQ(got.action, c.action) << shown;
    // The roster is compared only where one is asked for. Rows for other actions leave it as {},
    // so they say nothing about what the parser put there before it met an error.
    if (c.action == Action::roster) {
      EXPECT_EQ(got.roster.toStandardOutput, c.roster.toStandardOutput) << shown;
      // Order and repeats count: {"名簿.csv", "名簿.csv"} has to come back as two entries, and files
      // named on both sides of --column stay in the order given.
      EXPECT_EQ(got.roster.files, c.roster.files) << shown;
      // The column stays the text that was typed, "3" as well as "生年月日"; telling a number from a
      // heading is not part of parsing. An unset value differs from an empty string.
      EXPECT_EQ(got.roster.column, c.roster.column) << shown;
      EXPECT_EQ(got.roster.output, c.roster.output) << shown;
    }
    // Outside usage errors the message must be empty. For {"-v"} the expected text is the line
    // naming -v followed by the hint.
    EXPECT_EQ(got.message, c.action == Action::usageError ? c.message + hint : "") << shown;
  }
}

TEST(CommandLine, VersionFromTheProjectVersion) {
  const std::string text = command_line::versionText();
  // Takes the first line with its line feed. Were there no line feed, npos + 1 would wrap to 0 and
  // the compared text would be empty, so the check fails without throwing. The number is written
  // out here and has to move with the project's version.
  EXPECT_EQ(text.substr(0, text.find('\n') + 1), "permina 3.0.0\n");
  // Two line feeds for two lines means the last line has to be ended as well.
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 2) << "the version and one line on the license";
}

#ifdef _WIN32
// The system's own split gives every argument back unchanged.
std::vector<std::string> splitBySystem(const std::string& commandLine) {
  // The system call takes UTF-16. On Windows wchar_t has 16 bits, so the units can be copied one
  // for one, surrogate pairs included.
  const std::u16string units = text::toUtf16(commandLine);
  const std::wstring wide(units.begin(), units.end());
  int count = 0;
  wchar_t** argv = CommandLineToArgvW(wide.c_str(), &count);
  std::vector<std::string> arguments;
  // A failed split gives an empty list. The callers expect at least two arguments, so the failure
  // shows up in their comparison, and there is no block to free.
  if (argv == nullptr) return arguments;
  for (int i = 0; i < count; ++i) {
    // Copied out of the system's block before that is freed, then turned back into UTF-8 to
    // compare with the bytes of the table.
    const std::wstring argument(argv[i]);
    arguments.push_back(text::toUtf8(std::u16string(argument.begin(), argument.end())));
  }
  // The pointer array and the strings it points to are one allocation, so a single LocalFree
  // releases both; it has to come after the loop that reads them.
  LocalFree(argv);
  return arguments;
}

TEST(CommandLine, RoundTripThroughCommandLineToArgvW) {
  for (const auto& a : kArguments) {
    // The argument stands once in the middle and once at the end. A badly escaped trailing
    // backslash in the middle would swallow the --run after it, while at the end there is nothing
    // left to absorb the mistake. A program path goes first because the first argument is split by
    // other rules.
    const std::vector<std::string> arguments = {R"(C:\Program Files\permina\permina.exe)", a.argument,
                                                "--run", a.argument};
    // Comparing whole lists also checks the count, so an argument that was lost, split in two or
    // merged with its neighbour fails.
    EXPECT_EQ(splitBySystem(platform::buildCommandLine(arguments)), arguments) << a.argument;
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
    // The --run shows that the split ended the path at the right place. The tab in the third path
    // would cut it short without quotes, and the double backslash that opens the fourth must not
    // be halved.
    const std::vector<std::string> arguments = {path, "--run"};
    EXPECT_EQ(splitBySystem(platform::buildCommandLine(arguments)), arguments) << path;
  }
}
#endif

}  // namespace
