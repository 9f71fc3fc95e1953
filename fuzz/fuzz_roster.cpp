// The roster conversion on arbitrary bytes with a fixed date of the run, read
// as a file is: through the decoder (UTF-8, UTF-16, code page 932, Excel's
// workbooks refused). The text the decoder delivers is valid UTF-8 and does
// not depend on the read sizes. When the conversion succeeds, the output read
// back as CSV has one row per row of that text and the header row, every cell
// stands unchanged in its row (the extra cells of a long row after エラー),
// and a row has a date or an error, never both.
//
// The first input byte picks the read size (1 to 32 bytes a read) and the
// column option (none, "1", "2" or a header text); the rest is the file.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "roster/csv.h"
#include "roster/roster.h"
#include "roster/text_decoder.h"
#include "fuzz_check.h"

namespace {

struct Input final : platform::InputStream {
  std::string_view data;
  std::size_t chunk = 1;
  platform::ReadResult read(char* buffer, std::size_t size) override {
    if (data.empty()) return {0, true, std::nullopt};
    const std::size_t n = std::min({size, chunk, data.size()});
    std::memcpy(buffer, data.data(), n);
    data.remove_prefix(n);
    return {n, false, std::nullopt};
  }
};

// What the conversion read, kept as it passed.
struct Tee final : platform::InputStream {
  platform::InputStream& source;
  std::string seen;
  explicit Tee(platform::InputStream& s) : source(s) {}
  platform::ReadResult read(char* buffer, std::size_t size) override {
    const platform::ReadResult r = source.read(buffer, size);
    if (!r.error) seen.append(buffer, r.count);
    return r;
  }
};

// The whole text of `raw` as the decoder gives it in reads of any size.
std::optional<std::string> decodeWhole(std::string_view raw) {
  Input in;
  in.data = raw;
  in.chunk = raw.size() + 1;
  DecodingInput decoded(in);
  std::string text;
  char buffer[4096];
  while (true) {
    const platform::ReadResult r = decoded.read(buffer, sizeof buffer);
    if (r.error) return std::nullopt;
    if (r.end) return text;
    text.append(buffer, r.count);
  }
}

struct Sink final : platform::OutputStream {
  std::string data;
  std::optional<std::string> write(std::string_view bytes) override {
    data.append(bytes);
    return std::nullopt;
  }
};

using Records = std::vector<std::vector<std::string>>;

// All records, or false when the text is no whole CSV.
bool readAll(std::string_view text, Records& records) {
  Input in;
  in.data = text;
  in.chunk = text.size() + 1;
  CsvReader reader(in);
  CsvRecord record;
  while (true) {
    const Result<bool> got = reader.next(record);
    if (!got) return false;
    if (!got.value()) return true;
    std::vector<std::string> fields;
    for (std::size_t i = 0; i < record.size(); ++i) fields.emplace_back(record[i]);
    records.push_back(std::move(fields));
  }
}

constexpr std::size_t kComputed = 2 + 19 + 2;  // 生年月日, 早生まれ, the years, 備考, エラー

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  Input in;
  in.chunk = 1 + (data[0] & 31);
  in.data = std::string_view(reinterpret_cast<const char*>(data) + 1, size - 1);
  const std::optional<std::string> whole = decodeWhole(in.data);
  DecodingInput decoded(in);
  Tee tee(decoded);
  RosterOptions options;
  switch (data[0] >> 5 & 3) {
    case 1: options.column = "1"; break;
    case 2: options.column = "2"; break;
    case 3: options.column = "生年月日"; break;
    default: break;
  }
  Sink sink;
  Result<RosterSummary> result = Error("");
  {
    BufferedOutput out(sink);
    result = convertRoster(tee, out, {2026, 12, 16}, options);
  }
  FUZZ_CHECK(isValidUtf8(tee.seen));
  // A workbook is refused at once, whatever the read size.
  FUZZ_CHECK(whole.has_value() || tee.seen.empty());
  if (whole) FUZZ_CHECK(std::string_view(*whole).starts_with(tee.seen));
  if (!result) {
    FUZZ_CHECK(!result.error().message().empty());
    return 0;
  }
  const RosterSummary& summary = result.value();
  FUZZ_CHECK(whole && tee.seen == *whole);  // a conversion reads to the end
  const std::string_view input = tee.seen;

  Records rows;
  FUZZ_CHECK(readAll(input, rows));
  Records written;
  FUZZ_CHECK(std::string_view(sink.data).starts_with("\xEF\xBB\xBF"));
  FUZZ_CHECK(readAll(std::string_view(sink.data).substr(3), written));
  FUZZ_CHECK(!written.empty());
  const std::size_t firstRow = summary.hasHeader ? 1 : 0;
  FUZZ_CHECK(written.size() == rows.size() - firstRow + 1);
  FUZZ_CHECK(summary.rows == written.size() - 1);

  const std::vector<std::string>& head = written[0];
  FUZZ_CHECK(head.size() > kComputed);
  const std::size_t width = head.size() - kComputed;
  FUZZ_CHECK(summary.dateColumn >= 1 && summary.dateColumn <= width);
  FUZZ_CHECK(head[width] == "生年月日" && head[width + kComputed - 1] == "エラー");
  if (summary.hasHeader) {
    FUZZ_CHECK(rows[0].size() <= width);
    for (std::size_t i = 0; i < width; ++i) FUZZ_CHECK(head[i] == (i < rows[0].size() ? rows[0][i] : ""));
  }

  std::size_t errors = 0;
  for (std::size_t r = firstRow; r < rows.size(); ++r) {
    const std::vector<std::string>& row = rows[r];
    const std::vector<std::string>& out = written[r - firstRow + 1];
    const std::size_t extra = row.size() > width ? row.size() - width : 0;
    FUZZ_CHECK(out.size() == width + kComputed + extra);
    for (std::size_t i = 0; i < width; ++i) FUZZ_CHECK(out[i] == (i < row.size() ? row[i] : ""));
    for (std::size_t i = 0; i < extra; ++i) FUZZ_CHECK(out[width + kComputed + i] == row[width + i]);
    const bool dated = !out[width].empty();
    const bool failed = !out[width + kComputed - 1].empty();
    FUZZ_CHECK(dated != failed);
    if (failed) {
      ++errors;
      for (std::size_t i = width + 1; i < width + kComputed - 1; ++i) FUZZ_CHECK(out[i].empty());
    }
  }
  FUZZ_CHECK(summary.rowsWithoutDate == errors);
  return 0;
}
