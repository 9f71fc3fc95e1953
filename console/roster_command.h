// The roster mode: a class roster read as CSV, written back with every
// child's class or grade in each school year.
#pragma once

#include <optional>
#include <string>

struct RosterCommand {
  // true: the result goes to standard output (--csv); false: beside `file`,
  // as `<name>_学年.csv`.
  bool toStandardOutput = false;
  std::string file;                   // empty: standard input
  std::optional<std::string> column;  // --column: a 1-based number or a header text
};

// Runs the roster mode; returns the process's exit status: 0 once the result
// is written, 1 when it could not be, 2 for a wrong use of the options.
int runRosterCommand(const RosterCommand& command);
