// Entry point: with the first argument "--run" the process holds the
// dialogue; otherwise it runs a copy of itself with "--run" on the same
// console and standard streams, and ends when the copy has ended. Exit
// status 0 either way.
#include <string>
#include <vector>

#include "app/console.h"
#include "app/dialogue.h"
#include "app/platform.h"
#include "app/relaunch.h"

int main(int argc, char** argv) {
  platform::startProcess();
  // Also in the process that only starts the copy: there it switches a
  // Windows 10 console to escape-sequence processing before the copy starts,
  // so the copy finds it on and writes its colors as escape sequences, not
  // through the attribute writer. Keep it ahead of the relaunch.
  prepareConsole();

  const std::vector<std::string> args = platform::commandLineArguments(argc, argv);
  if (!args.empty() && args[0] == "--run") {
    runApp();
  } else {
    relaunch(platform::processServices(), platform::standardError());
  }
  return 0;
}
