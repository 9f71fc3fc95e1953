/*
 * Converts a CSV roster into a CSV that keeps the input's cells and adds the results beside them.
 * convertRoster() pairs a source that reads records with a writer that lays out rows, and hands
 * both to convertRecords(). The writer needs begin() first, as it sets the width that splits a
 * record: cells up to it go before the added columns, cells past it after エラー. A row longer than
 * the width therefore shifts no result column.
 */
#include "roster/csv_roster.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/decimal.h"
#include "calendar/birth_date.h"
#include "formats/csv.h"

namespace {

std::string_view cellOf(const CsvRecord& record, std::size_t i) { return i < record.size() ? record[i] : ""; }

// The rows as CSV for Excel, each put together in the output's own buffer:
// a roster's rows are most of what the program copies.
class CsvRosterWriter final : public RosterWriter {
public:
  explicit CsvRosterWriter(BufferedOutput& out) : out_(out) {}

  // A CSV's rows need no numbers: they follow one another.
  void begin(std::size_t width, std::size_t /*headerLine*/) override {
    width_ = width;
    out_.write(kExcelCsvSignature);
  }

  void header(const CsvRecord* header, const std::array<std::string, kRosterYearColumns>& years) override {
    line_.clear();
    for (std::size_t i = 0; i < width_; ++i) {
      if (i > 0) line_.push_back(',');
      if (header != nullptr) {
        appendCsvField(line_, cellOf(*header, i));
      } else {
        // Without a header row the input columns are named by position, 入力1, 入力2 and so on, or
        // plain 入力 when there is just one.
        line_.append("入力");
        if (width_ > 1) appendInt(line_, i + 1);
      }
    }
    line_.append(",生年月日,早生まれ");
    for (const std::string& heading : years) line_.append(",").append(heading);
    line_.append(",備考,エラー\r\n");
    out_.write(line_);
  }

  void passing(const CsvRecord& record) override {
    out_.writeBuilt([&](std::string& line) {
      appendKept(line, record);
      line.append(kAddedColumns, ',');
      appendFurther(line, record);
    });
  }

  void child(const CsvRecord& record, const ChildCells& cells) override {
    out_.writeBuilt([&](std::string& line) {
      appendKept(line, record);
      line.push_back(',');
      appendFormattedDate(line, cells.birth);
      line.push_back(',');
      if (cells.earlyBorn) line.append(kEarlyBornMark);
      line.append(gradeCells(cells));
      line.push_back(',');
      line.append(cells.note);
      line.push_back(',');  // no error
      appendFurther(line, record);
    });
  }

  void failed(const CsvRecord& record, std::string_view error) override {
    out_.writeBuilt([&](std::string& line) {
      appendKept(line, record);
      // The last of these commas opens the エラー column, where the message goes. That needs
      // kAddedColumns to be kRosterYearColumns plus four, for 生年月日, 早生まれ, 備考 and エラー.
      line.append(kAddedColumns, ',');
      appendCsvField(line, error);
      appendFurther(line, record);
    });
  }

  void end() override {}
  std::optional<std::string> failure() const override { return out_.failure(); }

private:
  // The first `width` cells, a shorter row filled with empty ones.
  void appendKept(std::string& line, const CsvRecord& record) const {
    record.appendAsCsv(line, 0, std::min(width_, record.size()));
    // At a width of 3, a record of two cells gets one more comma and a record of one cell gets
    // two. An empty record also gets two, since its first empty cell has no comma before it; hence
    // the max with 1.
    if (record.size() < width_) line.append(width_ - std::max<std::size_t>(record.size(), 1), ',');
  }

  // The cells past the header's width, after エラー, and the line's end.
  void appendFurther(std::string& line, const CsvRecord& record) const {
    for (std::size_t i = width_; i < record.size(); ++i) {
      line.push_back(',');
      appendCsvField(line, record, i);
    }
    line.append("\r\n");
  }

  // ",grade" for each year column, kept per cohort.
  const std::string& gradeCells(const ChildCells& cells) {
    // Cohorts share slots by remainder: 2020 and 2052 both land in slot 4 and replace each other,
    // so the stored cohort is checked before the text is reused. The unsigned cast keeps the index
    // in range for a negative cohort, and `filled` tells an unused slot from cohort 0. Reuse
    // relies on a cohort having the same grades throughout the run.
    Slot& slot = cache_[static_cast<std::uint64_t>(cells.cohort) % cache_.size()];
    if (slot.filled && slot.cohort == cells.cohort) return slot.text;
    slot.text.clear();
    for (const ChildCells::Year& year : *cells.years) {
      slot.text.push_back(',');
      appendCsvField(slot.text, year.grade);
    }
    slot.filled = true;
    slot.cohort = cells.cohort;
    return slot.text;
  }

  struct Slot {
    bool filled = false;
    std::int64_t cohort = 0;
    std::string text;
  };

  BufferedOutput& out_;
  std::size_t width_ = 0;
  std::string line_;
  std::array<Slot, 32> cache_;
};

// Reads the records of a CSV file.
class CsvSource final : public RecordSource {
public:
  explicit CsvSource(io::InputStream& utf8) : reader_(utf8) {}
  Result<bool, RosterFailure> next(CsvRecord& record) override {
    const Result<bool> got = reader_.next(record);
    if (!got) return RosterFailure{got.error(), std::nullopt, 0, std::nullopt};
    return got.value();
  }

private:
  CsvReader reader_;
};

}  // namespace

Result<RosterSummary, RosterFailure> convertRoster(io::InputStream& utf8, BufferedOutput& out, CivilDate today,
                                                   const RosterOptions& options) {
  CsvSource source(utf8);
  CsvRosterWriter writer(out);
  Result<RosterSummary, RosterFailure> converted = convertRecords(source, writer, today, options);
  // Flushed before the check, because bytes still in the buffer can fail on their way out. A
  // failed conversion keeps its own error; a write failure is reported here only after a
  // conversion that succeeded.
  out.flush();
  if (converted && out.failure()) {
    return RosterFailure{wrapError("結果を書き込めませんでした", Error(*out.failure())), std::nullopt, 0, std::nullopt};
  }
  return converted;
}
