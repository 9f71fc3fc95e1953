// Reading the birth-date cell of a roster, in the forms that spreadsheets
// write (2020/5/15, 2020-05-15, R2.5.15, ...).
#pragma once

#include <string_view>

#include "base/error.h"
#include "calendar/civil_date.h"

// One cell, unchanged, to a birth date or an error for the user that quotes
// the cell as written.
[[nodiscard]] Result<CivilDate> parseRosterDate(std::string_view cell);
