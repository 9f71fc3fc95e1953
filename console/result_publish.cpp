#include "console/result_publish.h"

#include "roster/result_file.h"

namespace {

// Choices tried before giving up: the names of a folder that fills up run out
// some time, and a file system that reports every name as taken would loop.
constexpr int kMaxChoices = 9999;

}  // namespace

Result<std::unique_ptr<platform::NewFile>> createBeside(const std::string& inputPath) {
  const std::string folder = folderPrefixOf(inputPath, platform::kPathSeparators);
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

Result<std::string> publishBeside(platform::NewFile& file, const std::string& inputPath, std::string_view extension) {
  for (int n = 1; n <= kMaxChoices; ++n) {
    std::string path = resultPathFor(inputPath, n, platform::kPathSeparators, extension);
    std::string error;
    switch (file.publish(path, error)) {
      case platform::Publication::published: return path;
      case platform::Publication::nameTaken: break;
      case platform::Publication::failed: return wrapError("「" + path + "」を保存できません", Error(error));
    }
  }
  return Error("「" + resultPathFor(inputPath, 1, platform::kPathSeparators, extension) + "」と同じ名前のファイルが多すぎて、保存する名前を決められません");
}

Error resultExistsError(const std::string& path) {
  return Error("「" + path + "」はすでにあります。上書きはしないので、別の名前を指定してください");
}

Result<std::string> publishAs(platform::NewFile& file, const std::string& path) {
  std::string error;
  switch (file.publish(path, error)) {
    case platform::Publication::published: return path;
    case platform::Publication::nameTaken: return resultExistsError(path);
    case platform::Publication::failed: break;
  }
  return wrapError("「" + path + "」を保存できません", Error(error));
}
