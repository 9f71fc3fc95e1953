// Runs a Windows program under controlled standard streams, for the tests of
// the Windows program under Wine, where no terminal is at hand:
//
// - runInConsole gives it a fresh, headless console of its own, types input
//   into it as key presses and reads the screen back, characters and text
//   attributes, once the program and every process it started have ended;
// - runWithPipes feeds standard input from a pipe and collects standard
//   output and standard error, optionally through a named pipe of a given
//   name (Cygwin and MSYS2 terminals are recognised by theirs).
//
// Both put the program into a job object, so that the processes it starts
// are counted and none outlives a test.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace harness {

// Environment variables set for the program; a nullopt value removes the
// variable. NO_COLOR, TERM and PERMINA_EAST_ASIAN are always removed first.
using Environment = std::vector<std::pair<std::wstring, std::optional<std::wstring>>>;

struct Outcome {
  bool started = false;
  std::string startError;        // why the start failed
  bool finished = false;         // everything ended within the time limit
  unsigned long exitCode = 0;    // of the program started
  unsigned long processes = 0;   // processes that ran in the job, the program included
  unsigned long leftRunning = 0; // processes of the job still running when the program started ended
};

struct ConsoleOptions {
  unsigned codePage = 0;                    // input and output code page; 0 keeps the console's
  std::optional<std::uint16_t> attributes;  // text attributes to start with
  bool virtualTerminal = false;             // switch on escape-sequence processing first
  std::u16string typed;                     // keys: "\r" is Enter, U+001A is Ctrl+Z
  Environment environment;
  // Once a row of the screen starts with this text, the console's Ctrl+C
  // goes to every process attached to it; the harness itself ignores it.
  std::string interruptAfter;
};

struct ConsoleScreen : Outcome {
  // The rows of the screen buffer down to the cursor: text as UTF-8 without
  // trailing spaces, and the attribute of each cell of the row.
  std::vector<std::string> rows;
  std::vector<std::vector<std::uint16_t>> cells;
  std::uint16_t startAttributes = 0;  // the console's attributes before the start
  std::uint16_t endAttributes = 0;    // and after everything ended
  unsigned outputCodePage = 0;        // the console's output code page at the end

  // The first row that starts with `prefix`, or -1.
  int findRow(const std::string& prefix) const;
  // The distinct attributes of the cells that hold the text of row `row`
  // (its first `cellCount` cells).
  std::vector<std::uint16_t> textAttributes(int row, std::size_t cellCount) const;
  // All rows joined by line feeds.
  std::string text() const;
};

// `program` is started with the command line `commandLine` (whose first
// argument is the program's name, as the program sees it).
ConsoleScreen runInConsole(const std::wstring& program, const std::wstring& commandLine,
                           const ConsoleOptions& options);

struct AloneScreen : ConsoleScreen {
  bool waited = false;  // still running 3 seconds after `written` appeared
};

// Starts the program on a console that it alone is attached to, as Explorer
// starts a program that a file was dropped on. Once the file `written`
// exists, and 3 seconds later, the harness attaches to the console, reads the
// screen, types Enter and waits for the program to end.
AloneScreen runAloneInConsole(const std::wstring& program, const std::wstring& commandLine,
                              const std::wstring& written);

struct PipeOptions {
  std::string input;                 // standard input; the pipe closes after it
  std::wstring outputPipeName;       // a named pipe for standard output; empty: an anonymous one
  Environment environment;
};

struct PipeResult : Outcome {
  std::string out;
  std::string err;
};

PipeResult runWithPipes(const std::wstring& program, const std::wstring& commandLine,
                        const PipeOptions& options);

// Starts the program behind pipes whose standard input stays open, waits
// until its standard output holds `shown`, then ends the program started
// from outside (TerminateProcess) and waits a few seconds for every process
// of it to end. `finished` tells whether they all did; `out` is the output
// up to then.
PipeResult runAndTerminate(const std::wstring& program, const std::wstring& commandLine, const std::string& shown);

// A path of the build (a host path under Wine) as Windows sees it.
std::wstring hostPath(const std::string& path);

// The paths of the programs under test: permina.exe and platform_probe.exe.
std::wstring perminaPath();
std::wstring probePath();

}  // namespace harness
