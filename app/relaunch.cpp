#include "app/relaunch.h"

#include <string>

void relaunch(platform::ProcessServices& process, platform::OutputStream& err) {
  Result<std::string> path = process.executablePath();
  std::optional<std::string> failure;
  if (path) {
    failure = process.runCopy(path.value(), "--run");
  } else {
    // The empty path cannot be started; the reason is why the path is unknown.
    failure = path.error().message();
  }
  if (failure) {
    std::string line = "エラー: プロセスの再起動に失敗しました: ";
    line.append(*failure).push_back('\n');
    err.write(line);
  }
}
