// The interactive dialogue: the header, then one birth date per line, each
// answered with an error line or a grade report, until an exit word or the
// end of input.
#pragma once

#include "app/console.h"
#include "app/platform.h"
#include "calendar/civil_date.h"

struct DialogueStreams {
  platform::InputStream& in;
  platform::OutputStream& out;
  platform::OutputStream& err;
};

// The dialogue over the given streams, with `start` as the one clock reading
// that serves the whole run.
void runDialogue(const DialogueStreams& streams, const CivilDateTime& start, const ConsoleState& state,
                 platform::ConsoleServices& console);

// The dialogue over the process's standard streams and clock.
void runApp();
