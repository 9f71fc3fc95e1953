#include "roster/result_file.h"

namespace {

// Choices tried before giving up: the names of a folder that fills up run out
// some time, and a file system that reports every name as taken would loop.
constexpr int kMaxChoices = 9999;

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

std::string resultPathFor(std::string_view inputPath, int n, std::string_view separators) {
  const std::string folder = folderPrefixOf(inputPath, separators);
  std::string_view stem = inputPath.substr(folder.size());
  // The extension starts at the last dot; a name's leading dots are part of
  // the name (".名簿" has none).
  const std::size_t dot = stem.find_last_of('.');
  if (dot != std::string_view::npos && stem.find_first_not_of('.') < dot) stem = stem.substr(0, dot);
  std::string path = folder;
  path.append(stem).append("_学年");
  if (n >= 2) path.append(" (").append(std::to_string(n)).append(")");
  path.append(".csv");
  return path;
}

Result<std::unique_ptr<platform::NewFile>> createBeside(const std::string& inputPath) {
  const std::string folder = folderPrefixOf(inputPath);
  Result<std::unique_ptr<platform::NewFile>> file = platform::createNewFile(folder);
  if (!file) {
    // The folder as users name it: "dir", not "dir/"; "/" and "C:\" stay.
    std::string shown = folder.empty() ? std::string(".") : folder;
    if (shown.size() > 1 && platform::kPathSeparators.find(shown.back()) != std::string_view::npos &&
        shown[shown.size() - 2] != ':') {
      shown.pop_back();
    }
    return wrapError("「" + shown + "」に結果のファイルを作れません", file.error());
  }
  return file;
}

Result<std::string> publishBeside(platform::NewFile& file, const std::string& inputPath) {
  for (int n = 1; n <= kMaxChoices; ++n) {
    std::string path = resultPathFor(inputPath, n);
    std::string error;
    switch (file.publish(path, error)) {
      case platform::Publication::published: return path;
      case platform::Publication::nameTaken: break;
      case platform::Publication::failed: return wrapError("「" + path + "」を保存できません", Error(error));
    }
  }
  return Error("「" + resultPathFor(inputPath, 1) + "」と同じ名前のファイルが多すぎて、保存する名前を決められません");
}
