#include "console/relaunch.h"

#include <string>

int relaunch(platform::ProcessServices& process, platform::OutputStream& err,
             const std::function<int()>& holdDialogue) {
  const Result<std::string> path = process.executablePath();
  if (!path) return holdDialogue();
  const Result<int> status = process.runCopy(path.value(), "--run");
  if (status) return status.value();
  std::string line = "エラー: プロセスの再起動に失敗しました: ";
  line.append(status.error().message()).push_back('\n');
  err.write(line);
  return 1;
}
