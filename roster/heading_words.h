// Whose date a roster's heading names: the child's birth date (生年月日,
// 児童 生年月日, DOB), someone else's (保護者生年月日, 父 生年月日, Parent DOB)
// or another day of the child's (入園日). The words and the reason for each
// are in one table in heading_words.cpp.
#pragma once

#include <string_view>

// A heading that may name the child's birth date: a birth-date word and no
// word of someone else or of another day. A cell written like a date names
// nothing: it is a child's, whatever else it holds.
[[nodiscard]] bool namesBirthDate(std::string_view cell);

// A heading over a date that is not the child's birth date: it names someone
// else or another day.
[[nodiscard]] bool namesOtherDate(std::string_view cell);
