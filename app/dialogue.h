// The interactive dialogue: the header, then one birth date per line, each
// answered with an error line or a grade report, until an exit word or the
// end of input.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <vector>

#include "app/console.h"
#include "app/platform.h"
#include "calendar/civil_date.h"
#include "calendar/school_year.h"

struct DialogueStreams {
  platform::InputStream& in;
  platform::OutputStream& out;
  platform::OutputStream& err;
};

// Storage kept from one report to the next, so that a long batch of reports
// allocates nothing after the first few. Only capacity carries over: every
// report writes what it reads.
struct ReportStorage {
  struct Widths {
    std::size_t offset, year, grade;
  };
  std::vector<lineData> rows;
  std::vector<Widths> cellWidths;
  std::string line;
};

// The grade table of one report: `rows` (from buildGradeRows) in columns as
// wide as their widest cell, highlighted rows in bright red.
void printGradeTable(ConsoleWriter& console, std::span<const lineData> rows, ReportStorage& storage);

// The dialogue over the given streams, with `start` as the one clock reading
// that serves the whole run.
void runDialogue(const DialogueStreams& streams, const CivilDateTime& start, const ConsoleState& state,
                 platform::ConsoleServices& console);

// The dialogue over the process's standard streams and clock.
void runApp();
