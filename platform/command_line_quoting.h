// Windows command lines. A Windows process receives one command-line string
// and splits it into arguments itself (CommandLineToArgvW and the C runtime
// follow the same rules), so a program that starts another one must quote
// each argument for that split. Portable, so that the rules are tested
// everywhere.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace platform {

// `argument` written so that the split gives it back unchanged: as it is
// when it is not empty and holds no space, tab, line feed, vertical tab or
// double quote; otherwise in double quotes, with each double quote escaped
// by a backslash and the backslashes in front of an escaped or the closing
// double quote doubled. Backslashes elsewhere stay single.
std::string quoteArgument(std::string_view argument);

// The arguments quoted and joined by single spaces. The first argument, the
// program's path, is split by simpler rules (no backslash escapes), which a
// path meets: it holds no double quote and does not end in a backslash.
std::string buildCommandLine(const std::vector<std::string>& arguments);

}  // namespace platform
