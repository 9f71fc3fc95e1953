// The page's advice on choosing the birth-date column: its own field, which
// the page's label (page.html) names the same.
#pragma once

#include <string>
#include <string_view>

#include "roster/roster.h"

inline constexpr std::string_view kPageColumnField = "「生年月日の列を指定する」";

// The failure's message, a column problem followed by what the user can do.
std::string pageColumnFailureMessage(const RosterFailure& failure);

// After "the column read is not the birth date": how to choose another.
inline constexpr std::string_view kPageWrongColumnAdvice =
    "「生年月日の列を指定する」で生年月日の列を選ぶか、その列の見出しを「生年月日」にしてください";
static_assert(kPageWrongColumnAdvice.starts_with(kPageColumnField));
