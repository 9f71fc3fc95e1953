// The program's command line: what its arguments ask for.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "console/gakureki_command.h"
#include "console/roster_command.h"
#include "console/table_command.h"

namespace command_line {

// What one start of the program does.
struct Invocation {
  enum class Action {
    relaunch,    // no argument, or a first argument that is neither an option nor a file
    dialogue,    // --run: the dialogue in this process
    help,        // --help, -h
    version,     // --version, -V
    roster,      // --csv ..., or files: an existing file first, or a name that looks like one
    table,       // --table [年度] [--csv]: the quick-reference table
    gakureki,    // --gakureki 生年月日 [options]: the 学歴 of a résumé
    usageError,  // a wrong use of the options: `message` on standard error, exit status 2
  };
  Action action = Action::relaunch;
  RosterCommand roster;  // for Action::roster
  TableCommand table;    // for Action::table
  GakurekiCommand gakureki;  // for Action::gakureki
  std::string message;   // for Action::usageError: whole lines, the hint to --help included
};

// Decides by the first argument; later ones count only for the roster mode.
// `isRegularFile` tells whether a path names an existing regular file. A
// first argument that names none but looks like a file name (a folder
// separator in it, or ending in .csv, .tsv or .txt) is taken as a roster
// too, so that a mistyped name is reported rather than starting the dialogue.
// Nothing here reads or writes a stream.
Invocation parseArguments(const std::vector<std::string>& arguments,
                          const std::function<bool(const std::string&)>& isRegularFile);

// The texts of --help and --version, each ending in a line feed.
std::string_view usageText();
std::string versionText();

}  // namespace command_line
