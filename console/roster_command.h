// The roster mode: a class roster read as CSV or a workbook, written back
// with every child's class or grade in each school year.
#pragma once

#include <optional>
#include <string>
#include <vector>

struct RosterCommand {
  // true: the result goes to standard output (--csv); false: beside each of
  // `files`, as `<name>_学年.csv`.
  bool toStandardOutput = false;
  // With --csv none (standard input) or one; else one or more, converted in turn.
  std::vector<std::string> files;
  std::optional<std::string> column;  // --column: a 1-based number or a header text, for every file
  // -o / --output: with one file and without --csv, the result's path in
  // place of the one beside it; its extension, .csv or .xlsx, gives the format.
  std::optional<std::string> output;
};

// Runs the roster mode; returns the process's exit status: 0 once every
// result is written, 1 when any could not be.
int runRosterCommand(const RosterCommand& command);
