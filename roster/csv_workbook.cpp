#include "roster/csv_workbook.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "formats/csv.h"
#include "roster/workbook_roster.h"

namespace {

// The records of a CSV file, and the row each stands on: a quoted field may
// hold line breaks, so a record's line is not its row.
class NumberedCsv final : public RecordSource {
public:
  explicit NumberedCsv(io::InputStream& utf8) : reader_(utf8) {}

  Result<bool, RosterFailure> next(CsvRecord& record) override {
    const Result<bool> got = reader_.next(record);
    if (!got) return RosterFailure{got.error(), std::nullopt, 0, std::nullopt};
    if (got.value()) {
      // The look-ahead's records are written after all of them are read;
      // the later ones each as soon as it is read.
      if (lines_.size() < kRosterLookAheadRecords) lines_.push_back(record.line);
      ++count_;
    }
    return got.value();
  }

  // The row (from 0) of the record on `line`: one of the look-ahead, or the
  // last one read.
  std::uint32_t rowOf(std::size_t line) const {
    const auto found = std::lower_bound(lines_.begin(), lines_.end(), line);
    const std::uint64_t row = found != lines_.end() && *found == line
                                  ? static_cast<std::uint64_t>(found - lines_.begin())
                                  : count_ - 1;
    // Past Excel's last row the writer refuses it; the room above keeps the
    // row of a headings line added in front from wrapping round.
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(row, std::numeric_limits<std::uint32_t>::max() - 1));
  }

private:
  CsvReader reader_;
  std::vector<std::size_t> lines_;  // ascending
  std::uint64_t count_ = 0;
};

}  // namespace

Result<RosterSummary, RosterFailure> convertCsvToWorkbook(io::InputStream& utf8, workbook::WorkbookWriter& writer,
                                                          std::string_view sheetName, CivilDate today,
                                                          const RosterOptions& options) {
  NumberedCsv records(utf8);
  SheetOutcome sheet;
  sheet.name = std::string(sheetName);
  const std::unique_ptr<RosterWriter> rows =
      newRecordSheetWriter(writer, sheet, [&records](std::size_t line) { return records.rowOf(line); });
  Result<RosterSummary, RosterFailure> converted = convertRecords(records, *rows, today, options);
  if (!converted) return converted;
  if (std::optional<Error> e = writer.finish()) {
    return RosterFailure{wrapError("結果を書き込めませんでした", std::move(*e)), std::nullopt, 0, std::nullopt};
  }
  return converted;
}
