// Entry point. The first argument decides: --run holds the dialogue here;
// --help and --version answer without reading anything; --csv or an
// existing file runs the roster mode; --table writes the quick-reference
// table; --gakureki writes the 学歴 of a résumé; another option is a usage error;
// anything else runs a copy of the program with --run on the same console
// and standard streams and ends with the copy's exit status.
//
// Exit status: 0 for a normal end, 1 when something failed (output or input
// lost, the copy not started, the roster not written), 2 for a wrong use of
// the options.
#include <string>
#include <vector>

#include "console/command_line.h"
#include "platform/console.h"
#include "console/dialogue.h"
#include "console/gakureki_command.h"
#include "platform/platform.h"
#include "console/relaunch.h"
#include "console/roster_command.h"
#include "console/table_command.h"

namespace {

int writeText(std::string_view text) {
  const std::optional<std::string> failure = platform::standardOutput().write(text);
  if (!failure) return 0;
  platform::tellStandardError(writeErrorLine(*failure));
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  platform::startProcess();
  // Also in the process that only starts the copy: there it switches a
  // Windows 10 console to escape-sequence processing before the copy starts,
  // so the copy finds it on and writes its colors as escape sequences, not
  // through the attribute writer. Keep it ahead of the relaunch.
  prepareConsole();

  const std::vector<std::string> args = platform::commandLineArguments(argc, argv);
  const command_line::Invocation invocation = command_line::parseArguments(args, platform::isRegularFile);
  using Action = command_line::Invocation::Action;
  switch (invocation.action) {
    case Action::dialogue:
      return runApp();
    case Action::help:
      return writeText(command_line::usageText());
    case Action::version:
      return writeText(command_line::versionText());
    case Action::roster:
      return runRosterCommand(invocation.roster);
    case Action::table:
      return runTableCommand(invocation.table);
    case Action::gakureki:
      return runGakurekiCommand(invocation.gakureki);
    case Action::usageError:
      platform::tellStandardError(invocation.message);
      return 2;
    case Action::relaunch:
      break;
  }
  return relaunch(platform::processServices(), platform::standardError(), runApp);
}
