// Starting the copy of the program that holds the dialogue.
#pragma once

#include "app/platform.h"

// Starts this program's own executable with the single argument "--run".
// A failure, an unknown path included, is written to `err` as one line.
void relaunch(platform::ProcessServices& process, platform::OutputStream& err);
