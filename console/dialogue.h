// The interactive dialogue: the header, then one birth date per line, each
// answered with an error line or a grade report, until an exit word or the
// end of input.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "platform/console.h"
#include "platform/platform.h"
#include "calendar/civil_date.h"
#include "calendar/school_year.h"

struct DialogueStreams {
  io::InputStream& in;
  io::OutputStream& out;
  io::OutputStream& err;
};

// Storage kept from one report to the next. `line` lends its capacity only:
// every report writes what it reads. `tables` holds grade tables already
// laid out, one per cohort year (see gradeTable).
struct ReportStorage {
  struct Table {
    bool filled = false;
    std::int64_t cohort = 0;
    std::int64_t presentSchoolYear = 0;
    std::string text;  // as written to the console; empty when there are no rows
  };
  std::string line;
  // Slot: the cohort year modulo 32, so that the 20 cohorts around the present
  // school year that a register holds never share one.
  std::array<Table, 32> tables;
};

// The grade table of one report, `rows` (from buildGradeRows) in columns as
// wide as their widest cell, highlighted rows in bright red, appended to
// `out` as the console writes it (ConsoleWriter::printColored).
void layOutGradeTable(const ConsoleWriter& console, std::span<const lineData> rows, std::string& out);

// The laid-out grade table of `birth` in `presentSchoolYear`, empty when the
// child is past 高校3年生. Laid out once per cohort year and kept in
// `storage`, which must serve one `console` only.
std::string_view gradeTable(const ConsoleWriter& console, CivilDate birth, std::int64_t presentSchoolYear,
                            ReportStorage& storage);

// The dialogue over the given streams, with `start` as the one clock reading
// that serves the whole run. Returns the exit status: 0 after an exit word or
// the end of input; 1 when reading failed (after the farewell line, the
// read-error line on `err`) or when a write to `out` failed: then nothing
// more is read or written to `out`, and `err` gets the write-error line.
int runDialogue(const DialogueStreams& streams, const CivilDateTime& start, const ConsoleState& state,
                platform::ConsoleServices& console);

// The dialogue over the process's standard streams and clock; its exit status.
int runApp();

// The line on standard error for output that could not be written, with the
// platform's description of the failure.
std::string writeErrorLine(std::string_view reason);
