// The roster conversion from standard input to standard output, with the date
// of the run given as YYYY MM DD (default 2026 12 16): the work of a roster
// run without the command line around it, for timing and peak memory.
#include <charconv>
#include <cstdio>
#include <string_view>

#include "platform/platform.h"
#include "roster/csv_roster.h"
#include "roster/roster.h"
#include "platform/streams.h"

int main(int argc, char** argv) {
  CivilDate today{2026, 12, 16};
  if (argc == 4) {
    std::from_chars(argv[1], argv[1] + std::string_view(argv[1]).size(), today.year);
    std::from_chars(argv[2], argv[2] + std::string_view(argv[2]).size(), today.month);
    std::from_chars(argv[3], argv[3] + std::string_view(argv[3]).size(), today.day);
  }
  BufferedOutput out(platform::standardOutput());
  const Result<RosterSummary, RosterFailure> r = convertRoster(platform::standardInput(), out, today, {});
  if (!r) {
    std::fprintf(stderr, "%s\n", r.error().error.message().c_str());
    return 1;
  }
  std::fprintf(stderr, "%zu rows, %zu without a date\n", r.value().rows, r.value().rowsWithoutDate);
  return 0;
}
