// Starting the copy of the program that holds the dialogue.
#pragma once

#include "app/platform.h"

// Runs this program's own executable with the single argument "--run" and
// returns when that copy has ended. A failed start, an unknown path
// included, is written to `err` as one line.
void relaunch(platform::ProcessServices& process, platform::OutputStream& err);
