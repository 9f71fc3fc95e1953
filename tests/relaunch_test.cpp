/*
 * Checks how relaunch turns the start of a second copy of the program into an exit status, with a
 * FakeProcess that starts nothing and a StringOutput that catches the error line. Given a path,
 * relaunch starts the copy with --run and passes its status on; without one it calls the callback.
 */
#include "console/relaunch.h"

#include <gtest/gtest.h>

#include <string>

#include "fakes.h"

namespace {

struct FakeProcess final : platform::ProcessServices {
  Result<std::string> path = std::string("/usr/bin/permina");
  Result<int> copy = 0;
  std::string started;  // "path argument" of the copy started
  Result<std::string> executablePath() override { return path; }
  Result<int> runCopy(const std::string& p, std::string_view argument) override {
    // Recorded before the result is returned, so a failed start leaves its trace too, as the
    // /gone/permina case expects.
    started = p + " " + std::string(argument);
    return copy;
  }
};

// The copy's status is the process's; a failed start is one line and 1;
// without the program's own path the dialogue runs here.
TEST(Relaunch, Outcomes) {
  const struct {
    Result<std::string> path;
    Result<int> copy;
    int status;
    std::string started;
    bool dialogueHere;
    std::string err;
  } cases[] = {
      {std::string("/usr/bin/permina"), 0, 0, "/usr/bin/permina --run", false, ""},
      {std::string("/usr/bin/permina"), 1, 1, "/usr/bin/permina --run", false, ""},
      {std::string("/usr/bin/permina"), 3, 3, "/usr/bin/permina --run", false, ""},
      {std::string("/gone/permina"), Error("ファイルが見つかりません (errno 2)"), 1, "/gone/permina --run", false,
       "エラー: プロセスの再起動に失敗しました: ファイルが見つかりません (errno 2)\n"},
      {Error("実行ファイルのパスを取得できません"), 0, 7, "", true, ""},
  };
  for (const auto& c : cases) {
    FakeProcess process;
    process.path = c.path;
    process.copy = c.copy;
    StringOutput err;
    bool dialogueHere = false;
    const int status = relaunch(process, err, [&] {
      dialogueHere = true;
      // No copy in the table returns 7, so that status can only come from this callback.
      return 7;
    });
    EXPECT_EQ(status, c.status) << c.started;
    EXPECT_EQ(process.started, c.started);
    EXPECT_EQ(dialogueHere, c.dialogueHere) << c.started;
    EXPECT_EQ(err.data, c.err);
  }
}

}  // namespace
