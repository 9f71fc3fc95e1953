// CSV as RFC 4180 writes it and as spreadsheets save it: a streamed reader of
// records over UTF-8 input, and the quoting of one field for output.
//
// Reading rules:
// - Fields are separated by a comma, or by a tab when the first record holds
//   tabs and no commas outside quotes (Excel's "Unicode テキスト").
// - A record ends at CR LF, LF or a lone CR (old Mac files). An empty line is
//   a record of one empty field: a blank row of a one-column sheet is saved
//   that way. After the last line break the input holds no further record.
// - A field that starts with a quote is quoted: separators, CR and LF inside
//   are kept exactly, "" is one quote. Text after its closing quote, up to the
//   next separator, is appended as it stands (as Excel and Python read it).
//   A quote elsewhere in an unquoted field is an ordinary character.
// - A record may hold at most maxRecordBytes bytes (field bytes plus one per
//   field) and kMaxFields fields; a longer one, a quote never closed and a
//   failed read end the reading with an Error that names the line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/byte_stream.h"
#include "base/error.h"
#include "formats/scan.h"

class CsvRecord {
public:
  // The line of the input on which the record starts, from 1.
  std::size_t line = 0;

  std::size_t size() const { return ends_.size(); }
  std::string_view operator[](std::size_t i) const { return joined(i, i + 1); }
  // Bytes of field text plus one per field: what the record limit counts.
  std::size_t weight() const { return ends_.empty() ? 0 : text_.size() + 1; }

  // Appends fields [first, last) to `out` as CSV, a comma between two, each
  // as appendCsvField writes it; first <= last <= size(). A run of fields
  // that reading found to need no quotes is copied as it stands, not looked
  // at again: a roster's cells are most of what the program copies.
  void appendAsCsv(std::string& out, std::size_t first, std::size_t last) const;

  // A record built field by field, for rows that come from elsewhere (a
  // workbook's sheet): cleared, then each field appended in order.
  void clear() {
    text_.clear();
    ends_.clear();
    separator_ = ',';
  }
  void appendField(std::string_view field);

private:
  friend class CsvReader;
  static constexpr std::uint32_t kSpecial = std::uint32_t{1} << 31;  // records stay far below 2 GiB

  // False when reading showed that field i holds no comma, quote, CR or LF.
  bool isSpecial(std::size_t i) const { return (ends_[i] & kSpecial) != 0; }
  // Whether field i is written as it stands, found without looking at its
  // bytes again where reading found nothing in it that needs quotes.
  bool isPlain(std::size_t i) const;
  // Fields [first, last) as they stand in the record, with the reader's
  // separator between two of them; first < last <= size().
  std::string_view joined(std::size_t first, std::size_t last) const {
    const std::size_t begin = first == 0 ? 0 : (ends_[first - 1] & ~kSpecial) + 1;
    return std::string_view(text_.data() + begin, (ends_[last - 1] & ~kSpecial) - begin);
  }

  // The fields' bytes with one byte, the separator, between two fields, so
  // that a record without quotes is its line as it stands.
  std::string text_;
  std::vector<std::uint32_t> ends_;  // where each field ends in text_, kSpecial added
  char separator_ = ',';
};

// The scans the CSV reading runs in this build: the vector ones wherever the
// target has them (the page's test checks that the page does).
scan::Kernel csvScanKernel();

class CsvReader {
public:
  static constexpr std::size_t kMaxRecordBytes = std::size_t{1} << 20;  // 1 MiB
  static constexpr std::size_t kBufferSize = 64 * 1024;
  // Excel's last column is XFD, the 16,384th: no sheet saves a wider row.
  static constexpr std::size_t kMaxFields = 16384;

  // With onePass false, every record is read by the general reading alone
  // (the fuzz target fuzz_fast_paths compares the two).
  explicit CsvReader(io::InputStream& input, std::size_t maxRecordBytes = kMaxRecordBytes,
                     bool onePass = true);

  // Reads the next record into `record`, whose storage is reused: true when
  // there was one, false at the end of the input. After an Error, and after
  // the end, every call returns the same again.
  [[nodiscard]] Result<bool> next(CsvRecord& record);

  // ',' or '\t'; decided on the first call of next(). The records know it
  // themselves; for tests.
  char separator() const { return separator_; }

private:
  bool fill();  // more bytes behind end_; false at the end or on failure
  // The common record, taken in one pass: whole in the buffer, its quoted
  // fields without quotes or line breaks inside. False, with the record
  // empty and nothing consumed, for any other, which next() reads in full.
  bool takeSimpleRecord(CsvRecord& record);
  int peek();   // the next byte, or -1 when no more can be had
  void decideSeparator();
  Error fail(Error error);

  io::InputStream& input_;
  std::size_t maxRecordBytes_;
  std::unique_ptr<char[]> buffer_;
  std::size_t pos_ = 0;
  std::size_t end_ = 0;
  bool atEnd_ = false;   // the input has no more bytes
  bool decided_ = false;
  bool onePass_ = true;
  char separator_ = ',';
  scan::LineCount lines_;  // up to the byte at pos_
  std::unique_ptr<Error> failure_;
};

// Appends `field` as one CSV field: in quotes, with each quote doubled, when it
// holds a comma, a quote, CR or LF, or begins or ends with a space or tab (some
// readers trim unquoted spaces); unchanged otherwise.
void appendCsvField(std::string& out, std::string_view field);

// What a CSV file for Excel starts with: U+FEFF in UTF-8, without which Excel
// opens UTF-8 as the system's code page.
inline constexpr std::string_view kExcelCsvSignature = "\xEF\xBB\xBF";
// The same as appendCsvField(out, record[i]): record.appendAsCsv(out, i, i + 1).
inline void appendCsvField(std::string& out, const CsvRecord& record, std::size_t i) {
  record.appendAsCsv(out, i, i + 1);
}
