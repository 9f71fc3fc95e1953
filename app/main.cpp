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
  prepareConsole();
  // The era-date pattern and the era table are constants, ready before main.

  const std::vector<std::string> args = platform::commandLineArguments(argc, argv);
  if (!args.empty() && args[0] == "--run") {
    runApp();
  } else {
    relaunch(platform::processServices(), platform::standardError());
  }
  return 0;
}
