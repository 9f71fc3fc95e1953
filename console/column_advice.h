// The console's advice on choosing the birth-date column: --column where the
// user typed the command (with --csv or -o), else only the column's heading:
// a roster dropped on the program arrives as a bare file name, the same
// command line as a file named alone, and whoever dropped it cannot add an
// option.
#pragma once

#include <string>
#include <string_view>

#include "roster/roster.h"

// The failure's message, a column problem followed by what the user can do.
std::string columnFailureMessage(const RosterFailure& failure, bool offersOption);

// After "the column read is not the birth date": how to choose another. No
// final 。.
std::string_view wrongColumnAdvice(bool offersOption);
