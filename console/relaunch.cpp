/*
 * Finds the executable, then runs its copy; only a failure of the first step falls back to
 * `holdDialogue`.
 */
#include "console/relaunch.h"

#include <string>

#include "base/error.h"

int relaunch(platform::ProcessServices& process, io::OutputStream& err,
             const std::function<int()>& holdDialogue) {
  const Result<std::string> path = process.executablePath();
  if (!path) return holdDialogue();
  const Result<int> status = process.runCopy(path.value(), "--run");
  // A copy that itself ends with 1 returns the same status as a failed start.
  if (status) return status.value();
  std::string line = errorLine("プロセスの再起動に失敗しました: " + status.error().message());
  line.push_back('\n');
  (void)err.write(line);  // standard error is the last place to tell: status 1 stands
  return 1;
}
