// The roster conversion on arbitrary bytes with a fixed date of the run, read
// as a file is: through the decoder (UTF-8, UTF-16, code page 932, Excel's
// workbooks refused). The text the decoder delivers is valid UTF-8 and does
// not depend on the read sizes. When the conversion succeeds, the output read
// back as CSV has one row per row of that text, and a row of headings first
// when the roster has no header; every cell stands unchanged in its row (the
// extra cells of a long row after エラー). The added headings stand on the
// header row the summary names. Every other row has its date (the one its
// date cell or cells read as), or an error, or, when it is above the header,
// the part headings under a merged heading or blank, nothing added; the
// summary counts the first two, and of the dated rows those out of the table.
// Without the option, a header's date cell is never written like a date and
// never names someone else (保護者, 父, 母, 親, parent). Advice for a dropped
// file never names --column.
//
// The first input byte picks the read size (1 to 32 bytes a read), the
// column option (none, "1", "2" or a header text) and, without it, whether
// --column could be given; the rest is the file.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "calendar/birth_date.h"
#include "calendar/roster_date.h"
#include "calendar/school_year.h"
#include "formats/csv.h"
#include "roster/csv_roster.h"
#include "roster/roster.h"
#include "platform/platform.h"
#include "formats/text_decoder.h"
#include "text/unicode.h"
#include "fuzz_check.h"
#include "tests/fakes.h"

namespace {

// What the conversion read, kept as it passed.
struct Tee final : io::InputStream {
  io::InputStream& source;
  std::string seen;
  explicit Tee(io::InputStream& s) : source(s) {}
  io::ReadResult read(char* buffer, std::size_t size) override {
    const io::ReadResult r = source.read(buffer, size);
    if (!r.error) seen.append(buffer, r.count);
    return r;
  }
};

// The whole text of `raw` as the decoder gives it in reads of any size.
std::optional<std::string> decodeWhole(std::string_view raw) {
  StringInput in{std::string(raw), raw.size() + 1};
  DecodingInput decoded(in, platform::cp932Converter());
  std::string text;
  char buffer[4096];
  while (true) {
    const io::ReadResult r = decoded.read(buffer, sizeof buffer);
    if (r.error) return std::nullopt;
    if (r.end) return text;
    text.append(buffer, r.count);
  }
}

struct Sink final : io::OutputStream {
  std::string data;
  std::optional<std::string> write(std::string_view bytes) override {
    data.append(bytes);
    return std::nullopt;
  }
};

using Records = std::vector<std::vector<std::string>>;

// All records, or false when the text is no whole CSV; `lines` gets the line
// each starts on.
bool readAll(std::string_view text, Records& records, std::vector<std::size_t>* lines = nullptr) {
  StringInput in{std::string(text), text.size() + 1};
  CsvReader reader(in);
  CsvRecord record;
  while (true) {
    const Result<bool> got = reader.next(record);
    if (!got) return false;
    if (!got.value()) return true;
    std::vector<std::string> fields;
    for (std::size_t i = 0; i < record.size(); ++i) fields.emplace_back(record[i]);
    records.push_back(std::move(fields));
    if (lines) lines->push_back(record.line);
  }
}

constexpr std::size_t kComputed = 2 + 19 + 2;  // 生年月日, 早生まれ, the years, 備考, エラー

bool isBlankRow(const std::vector<std::string>& row) {
  return std::all_of(row.begin(), row.end(), [](const std::string& cell) { return text::trimWhiteSpace(cell).empty(); });
}

std::string_view cellOf(const std::vector<std::string>& row, std::size_t i) {
  return i < row.size() ? std::string_view(row[i]) : std::string_view();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  StringInput in{std::string(reinterpret_cast<const char*>(data) + 1, size - 1), std::size_t{1} + (data[0] & 31)};
  const std::optional<std::string> whole = decodeWhole(in.data);
  DecodingInput decoded(in, platform::cp932Converter());
  Tee tee(decoded);
  RosterOptions options;
  switch (data[0] >> 5 & 3) {
    case 1: options.column = "1"; break;
    case 2: options.column = "2"; break;
    case 3: options.column = "生年月日"; break;
    default:
      break;
  }
  Sink sink;
  Result<RosterSummary, RosterFailure> result = RosterFailure{Error(""), std::nullopt, 0, std::nullopt};
  {
    BufferedOutput out(sink);
    result = convertRoster(tee, out, {2026, 12, 16}, options);
  }
  FUZZ_CHECK(isValidUtf8(tee.seen));
  // A workbook is refused at once, whatever the read size.
  FUZZ_CHECK(whole.has_value() || tee.seen.empty());
  if (whole) FUZZ_CHECK(std::string_view(*whole).starts_with(tee.seen));
  if (!result) {
    const RosterFailure& failure = result.error();
    FUZZ_CHECK(!failure.error.message().empty());
    // The core states facts: advice, naming a front door's ways, is the front
    // door's. (A message may quote a cell that says so itself.)
    FUZZ_CHECK(failure.error.message().find("--column") == std::string::npos ||
               tee.seen.find("--column") != std::string::npos);
    FUZZ_CHECK(!failure.columnProblem || failure.exampleColumn >= 1);
    return 0;
  }
  const RosterSummary& summary = result.value();
  FUZZ_CHECK(whole && tee.seen == *whole);  // a conversion reads to the end
  const std::string_view input = tee.seen;

  Records rows;
  std::vector<std::size_t> lines;
  FUZZ_CHECK(readAll(input, rows, &lines));
  Records written;
  FUZZ_CHECK(std::string_view(sink.data).starts_with("\xEF\xBB\xBF"));
  FUZZ_CHECK(readAll(std::string_view(sink.data).substr(3), written));
  FUZZ_CHECK(!written.empty());
  FUZZ_CHECK(summary.hasHeader == (summary.headerLine != 0));
  const std::size_t added = summary.hasHeader ? 0 : 1;  // the row of headings of its own
  FUZZ_CHECK(written.size() == rows.size() + added);
  std::size_t headerRow = 0;
  if (summary.hasHeader) {
    while (headerRow < rows.size() && lines[headerRow] != summary.headerLine) ++headerRow;
    FUZZ_CHECK(headerRow < rows.size());
  }
  const std::size_t parts = summary.dateColumnCount;
  const bool split = parts > 1;
  FUZZ_CHECK(parts == 1 || parts == 3 || parts == 4);
  // Each heading at most 100 bytes and …; three or four of them joined by ・.
  FUZZ_CHECK(isValidUtf8(summary.dateHeading) && summary.dateHeading.size() <= parts * 103 + (parts - 1) * 3);
  FUZZ_CHECK(summary.hasHeader || summary.dateHeading.empty());
  for (const char c : summary.dateHeading) FUZZ_CHECK(static_cast<unsigned char>(c) >= 0x20 && c != 0x7F);

  const std::vector<std::string>& head = written[summary.hasHeader ? headerRow : 0];
  FUZZ_CHECK(head.size() > kComputed);
  const std::size_t width = head.size() - kComputed;
  const std::size_t dateColumn = summary.dateColumn - 1;
  FUZZ_CHECK(summary.dateColumn >= 1 && dateColumn + summary.dateColumnCount <= width);
  FUZZ_CHECK(head[width] == "生年月日" && head[width + kComputed - 1] == "エラー");
  if (summary.hasHeader) {
    FUZZ_CHECK(rows[headerRow].size() <= width);
    if (!options.column && !split) FUZZ_CHECK(!looksLikeRosterDate(cellOf(rows[headerRow], dateColumn)));
    if (!options.column) {
      std::string heading(cellOf(rows[headerRow], dateColumn));
      for (char& c : heading) c = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
      for (const std::string_view word : {"保護者", "父", "母", "親", "parent"}) {
        FUZZ_CHECK(heading.find(word) == std::string::npos);
      }
    }
  }
  const std::int64_t present = getCurrentFiscalYear({2026, 12, 16});
  FUZZ_CHECK(summary.presentSchoolYear == present);
  std::size_t past = 0;
  std::size_t late = 0;

  std::size_t children = 0;
  std::size_t errors = 0;
  for (std::size_t r = 0; r < rows.size(); ++r) {
    const std::vector<std::string>& row = rows[r];
    const std::vector<std::string>& out = written[r + added];
    const std::size_t extra = row.size() > width ? row.size() - width : 0;
    FUZZ_CHECK(out.size() == width + kComputed + extra);
    for (std::size_t i = 0; i < width; ++i) FUZZ_CHECK(out[i] == (i < row.size() ? row[i] : ""));
    for (std::size_t i = 0; i < extra; ++i) FUZZ_CHECK(out[width + kComputed + i] == row[width + i]);
    if (summary.hasHeader && r == headerRow) continue;
    const bool dated = !out[width].empty();
    const bool failed = !out[width + kComputed - 1].empty();
    FUZZ_CHECK(!(dated && failed));
    if (!dated && !failed) {
      // Nothing added: above the header, the part headings, or blank.
      const bool above = summary.hasHeader && r < headerRow;
      const bool partHeadings = summary.hasHeader && (split || options.column) && r == headerRow + 1;
      FUZZ_CHECK(above || partHeadings || isBlankRow(row));
      for (std::size_t i = width; i < width + kComputed; ++i) FUZZ_CHECK(out[i].empty());
      continue;
    }
    FUZZ_CHECK(!summary.hasHeader || r > headerRow);
    ++children;
    if (failed) {
      ++errors;
      FUZZ_CHECK(!isBlankRow(row));
      for (std::size_t i = width; i < width + kComputed - 1; ++i) FUZZ_CHECK(out[i].empty());
      continue;
    }
    const std::string_view c0 = cellOf(row, dateColumn), c1 = cellOf(row, dateColumn + 1),
                           c2 = cellOf(row, dateColumn + 2);
    const Result<CivilDate> birth = parts == 4   ? parseRosterDateParts(c0, c1, c2, cellOf(row, dateColumn + 3))
                                    : parts == 3 ? parseRosterDateParts(c0, c1, c2)
                                                 : parseRosterDate(c0);
    FUZZ_CHECK(birth && out[width] == formatDate(birth.value()));
    const std::int64_t cohort = getFiscalYearForPerson(birth.value());
    past += cohort < present - 18 ? 1 : 0;
    late += cohort > present + 17 ? 1 : 0;
  }
  FUZZ_CHECK(summary.rowsPastTable == past && summary.rowsAfterTable == late);
  FUZZ_CHECK(summary.rows == children);
  FUZZ_CHECK(summary.rowsWithoutDate == errors);
  FUZZ_CHECK(summary.linesWithoutDate.size() == std::min(errors, RosterSummary::kListedLines));
  return 0;
}
