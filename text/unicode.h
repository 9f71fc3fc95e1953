// Character properties of Unicode 15.1: White_Space and the simple case
// mappings, from the generated tables.
#pragma once

#include <string>
#include <string_view>

namespace text {

bool isWhiteSpace(char32_t codePoint);
char32_t toUpperSimple(char32_t codePoint);
char32_t toLowerSimple(char32_t codePoint);

// `s` without White_Space characters at either end. Invalid UTF-8 bytes are
// never white space.
std::string_view trimWhiteSpace(std::string_view s);

// Each character replaced by its simple upper/lower-case mapping; bytes that
// are not valid UTF-8 are copied unchanged.
std::string toUpper(std::string_view s);
std::string toLower(std::string_view s);

}  // namespace text
