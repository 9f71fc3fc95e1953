#include "platform/command_line_quoting.h"

namespace platform {

std::string quoteArgument(std::string_view argument) {
  if (!argument.empty() && argument.find_first_of(" \t\n\v\"") == std::string_view::npos) {
    return std::string(argument);
  }
  std::string out = "\"";
  std::size_t backslashes = 0;  // run of backslashes just copied
  for (const char c : argument) {
    if (c == '\\') {
      ++backslashes;
    } else if (c == '"') {
      // 2n backslashes and \" read back as n backslashes and a quote.
      out.append(backslashes + 1, '\\');
      backslashes = 0;
    } else {
      backslashes = 0;
    }
    out.push_back(c);
  }
  out.append(backslashes, '\\');  // so that the closing quote is no escaped one
  out.push_back('"');
  return out;
}

std::string buildCommandLine(const std::vector<std::string>& arguments) {
  std::string out;
  for (const std::string& argument : arguments) {
    if (!out.empty()) out.push_back(' ');
    out += quoteArgument(argument);
  }
  return out;
}

}  // namespace platform
