// Where the time of one report goes: reading the typed date, building the
// rows, measuring and laying out the table, and a whole dialogue in memory
// (no system calls), each on its own.
#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/console.h"
#include "console/dialogue.h"
#include "platform/platform.h"
#include "platform/streams.h"
#include "calendar/birth_date.h"
#include "calendar/school_year.h"
#include "tests/fakes.h"
#include "text/display_width.h"

namespace {

// Together these fix the date for every benchmark here: 1 June 2025 lies in school year 2025,
// which starts in April. Row counts, and so the timings, stay the same whatever day the benchmarks
// run. Change one and the other must follow, along with the row counts noted at kBirths.
constexpr std::int64_t kPresentSchoolYear = 2025;
const CivilDateTime kStart{{2025, 6, 1}, 9, 0, 0};

// ---- parseDate ----------------------------------------------------------

void BM_ParseDate(benchmark::State& state, std::string_view line) {
  // Setup before this loop is not timed. Destroying each Result is, so a rejected line also pays
  // for releasing its error message.
  for (auto _ : state) {
    Result<CivilDate> date = parseDate(line);
    benchmark::DoNotOptimize(date);
  }
}
// Reiwa 2 is 2020, so the western, R2, r2 and 令和2 cases all spell 15 May 2020, and differences
// between their times come from the notation alone.
BENCHMARK_CAPTURE(BM_ParseDate, western, std::string_view("2020.5.15"));
BENCHMARK_CAPTURE(BM_ParseDate, western_padded, std::string_view("2020.05.15"));
BENCHMARK_CAPTURE(BM_ParseDate, era_letter, std::string_view("R2.5.15"));
BENCHMARK_CAPTURE(BM_ParseDate, era_lower_case, std::string_view("r2.5.15"));
BENCHMARK_CAPTURE(BM_ParseDate, era_kanji, std::string_view("令和2.5.15"));
BENCHMARK_CAPTURE(BM_ParseDate, era_heisei, std::string_view("H31.4.1"));
BENCHMARK_CAPTURE(BM_ParseDate, ideographic_space, std::string_view("\u3000R2.5.15"));
BENCHMARK_CAPTURE(BM_ParseDate, rejected_separator, std::string_view("2020/5/15"));
BENCHMARK_CAPTURE(BM_ParseDate, rejected_no_such_day, std::string_view("2021.2.29"));
// Heisei 31 is 2019 and the era ended on 30 April, so this is the first day past it; H31.4.1 above
// still lies inside.
BENCHMARK_CAPTURE(BM_ParseDate, rejected_out_of_era, std::string_view("H31.5.1"));
BENCHMARK_CAPTURE(BM_ParseDate, rejected_empty, std::string_view(""));

// ---- buildGradeRows and the table layout --------------------------------

// Births giving 18, 14, 7 and 1 rows in school year 2025.
constexpr CivilDate kBirths[] = {{2025, 5, 1}, {2020, 5, 15}, {2013, 10, 3}, {2007, 5, 15}};

// The argument is an index into kBirths, not a row count: names read rows:0 to rows:3, and the
// label set by labelRows gives the real count.
void rowArgs(benchmark::internal::Benchmark* b) {
  b->ArgName("rows");
  for (std::size_t i = 0; i < std::size(kBirths); ++i) b->Arg(static_cast<std::int64_t>(i));
}

CivilDate birthOf(const benchmark::State& state) { return kBirths[static_cast<std::size_t>(state.range(0))]; }

// Call after the timing loop, when the iteration count is final. One item is one whole table, so
// the item rate is not rows per second.
void labelRows(benchmark::State& state, std::size_t rows) {
  state.SetLabel(std::to_string(rows) + " rows");
  state.SetItemsProcessed(state.iterations());
}

void BM_BuildGradeRows(benchmark::State& state) {
  const CivilDate birth = birthOf(state);
  std::size_t count = 0;
  for (auto _ : state) {
    std::vector<lineData> rows = buildGradeRows(birth, kPresentSchoolYear);
    count = rows.size();
    benchmark::DoNotOptimize(rows.data());
  }
  labelRows(state, count);
}
BENCHMARK(BM_BuildGradeRows)->Apply(rowArgs);

// Rows and the laid-out table, as a report of a new cohort makes them.
void BM_LayOutGradeTable(benchmark::State& state) {
  const CivilDate birth = birthOf(state);
  // Declared before the BufferedOutput, whose destructor flushes into it, so the sink must be
  // destroyed later.
  CountingOutput sink;
  FakeConsole console;
  const ConsoleState consoleState;
  BufferedOutput out(sink);
  const ConsoleWriter writer(out, consoleState, console);
  std::string table;
  std::size_t count = 0;
  for (auto _ : state) {
    const std::vector<lineData> rows = buildGradeRows(birth, kPresentSchoolYear);
    count = rows.size();
    // Clearing keeps the string's capacity, so after the first pass the table's growth is no
    // longer timed, while the rows are still built anew.
    table.clear();
    layOutGradeTable(writer, rows, table);
    benchmark::DoNotOptimize(table.data());
  }
  labelRows(state, count);
}
BENCHMARK(BM_LayOutGradeTable)->Apply(rowArgs);

// The table of a cohort met before, as most reports of a batch find it.
void BM_GradeTableOfKnownCohort(benchmark::State& state) {
  const CivilDate birth = birthOf(state);
  CountingOutput sink;
  FakeConsole console;
  const ConsoleState consoleState;
  BufferedOutput out(sink);
  const ConsoleWriter writer(out, consoleState, console);
  // Kept outside the loop so that what one report stores is there for the next; inside it, each
  // pass would meet the cohort for the first time.
  ReportStorage storage;
  for (auto _ : state) {
    benchmark::DoNotOptimize(gradeTable(writer, birth, kPresentSchoolYear, storage).data());
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_GradeTableOfKnownCohort)->Apply(rowArgs);

// ---- displayWidth -------------------------------------------------------

void BM_DisplayWidth(benchmark::State& state, std::string_view text, bool eastAsian) {
  for (auto _ : state) {
    benchmark::DoNotOptimize(text::displayWidth(text, eastAsian));
  }
  // The rate counts UTF-8 bytes, not columns: 【10年後】 is 14 bytes, four characters of 3 and two
  // digits.
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}
BENCHMARK_CAPTURE(BM_DisplayWidth, offset_cell, std::string_view("【10年後】"), false);
BENCHMARK_CAPTURE(BM_DisplayWidth, year_cell, std::string_view("2028年度（令和10年度）"), false);
BENCHMARK_CAPTURE(BM_DisplayWidth, year_cell_east_asian, std::string_view("2028年度（令和10年度）"), true);
BENCHMARK_CAPTURE(BM_DisplayWidth, grade_cell, std::string_view("満3歳（2歳児クラス）"), false);
BENCHMARK_CAPTURE(BM_DisplayWidth, ascii, std::string_view("2020.5.15"), false);
// Marks, joiners and emoji: the general grapheme-cluster rules.
BENCHMARK_CAPTURE(BM_DisplayWidth, clusters,
                  std::string_view("e\u0301 \U0001f468\u200d\U0001f469\u200d\U0001f467 \u0915\u094d\u0937"),
                  false);

// ---- A whole dialogue ---------------------------------------------------

// Lines as a register holds them, about one in ten rejected.
constexpr std::string_view kBatchLines[] = {
    "2020.5.15", "R2.5.15",   "r3.4.15",   "令和2.5.15", "H31.4.1",    "2015.04.14", "h27.4.22",
    "2011.10.13", "2024.10.17", "R5.5.17",  "2019.03.09", "H21.6.30",  "2023.02.08", "2018/3/22",
    "2009.1.9",  "平成24.2.4", "2007.08.14", "r6.6.14",   "2017.12.26", "2021.2.29",
};

void BM_Dialogue(benchmark::State& state) {
  std::string input;
  const std::size_t lines = 1000;
  // The 20 sample lines repeat 50 times, giving 100 rejected lines in 1000. None is an exit word,
  // so the dialogue runs to the end of input.
  for (std::size_t i = 0; i < lines; ++i) input.append(kBatchLines[i % std::size(kBatchLines)]).push_back('\n');
  FakeConsole console;
  const ConsoleState consoleState;
  StringInput in(input);
  std::size_t bytes = 0;
  for (auto _ : state) {
    // Rewinds the shared input; without this, each pass after the first would find it already at
    // its end.
    in.pos = 0;
    // New counters for each pass, so the label's byte count covers one dialogue and leaves out
    // what went to err.
    CountingOutput out;
    CountingOutput err;
    runDialogue({in, out, err}, kStart, consoleState, console);
    bytes = out.bytes;
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(lines));
  state.SetLabel(std::to_string(lines) + " lines, " + std::to_string(bytes) + " bytes out");
}
BENCHMARK(BM_Dialogue)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
