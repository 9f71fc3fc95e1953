// Starting the copy of the program that holds the dialogue.
#pragma once

#include <functional>

#include "platform/platform.h"

// Runs this program's own executable with the single argument "--run" and
// returns the copy's exit status once it has ended. When the program's own
// path cannot be found (a POSIX system without /proc), `holdDialogue` runs
// in this process instead and its status is returned: the user sees the
// same dialogue. A start that fails is written to `err` as one line and
// gives status 1.
int relaunch(platform::ProcessServices& process, io::OutputStream& err,
             const std::function<int()>& holdDialogue);
