// The console's advice on choosing the birth-date column: --column where the
// command takes it (the --csv form), else only the column's heading, as a
// roster dropped on the program or named without --csv has no option to give.
#pragma once

#include <string>
#include <string_view>

#include "roster/roster.h"

// The failure's message, a column problem followed by what the user can do.
std::string columnFailureMessage(const RosterFailure& failure, bool offersOption);

// After "the column read is not the birth date": how to choose another. No
// final 。.
std::string_view wrongColumnAdvice(bool offersOption);
