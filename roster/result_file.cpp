/*
 * Splits a path purely as text, without touching the disk, and builds a result's name from the
 * pieces. The folder prefix is found first, the stem is what follows it up to the extension, and
 * the result path joins both again, so all three must be given the same separators.
 */
#include "roster/result_file.h"

#include <algorithm>

namespace {

bool isAsciiLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

}  // namespace

std::string folderPrefixOf(std::string_view path, std::string_view separators) {
  const std::size_t last = path.find_last_of(separators);
  if (last != std::string_view::npos) return std::string(path.substr(0, last + 1));
  // "C:名簿.csv" names a file in drive C's working folder.
  if (separators.find('\\') != std::string_view::npos && path.size() >= 2 && isAsciiLetter(path[0]) &&
      path[1] == ':') {
    return std::string(path.substr(0, 2));
  }
  return {};
}

std::string_view fileStemOf(std::string_view path, std::string_view separators) {
  std::string_view stem = path.substr(folderPrefixOf(path, separators).size());
  // The extension starts at the last dot; a name's leading dots are part of
  // the name (".名簿" has none).
  const std::size_t dot = stem.find_last_of('.');
  // For a name of dots alone the search gives npos, which is not below dot, so ".." stays whole;
  // "a.b.csv" gives "a.b".
  if (dot != std::string_view::npos && stem.find_first_not_of('.') < dot) stem = stem.substr(0, dot);
  return stem;
}

std::optional<ResultFormat> resultFormatOf(std::string_view path) {
  // The min keeps the start from wrapping below zero when the path has fewer than five bytes.
  std::string tail(path.substr(path.size() - std::min<std::size_t>(path.size(), 5)));
  for (char& c : tail) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  if (tail.ends_with(".csv")) return ResultFormat::csv;
  if (tail == ".xlsx") return ResultFormat::workbook;
  return std::nullopt;
}

std::string resultPathFor(std::string_view inputPath, int n, std::string_view separators,
                          std::string_view extension) {
  std::string path = folderPrefixOf(inputPath, separators);
  path.append(fileStemOf(inputPath, separators)).append("_学年");
  // The first choice, n = 1, carries no number.
  if (n >= 2) path.append(" (").append(std::to_string(n)).append(")");
  path.append(extension);
  return path;
}
