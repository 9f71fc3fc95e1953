// Every fast path of the roster's reading against the plain one, on the same
// bytes; the first difference fails.
// - CSV: the one-pass reading of simple records and the general reader give
//   the same records, lines, separator and errors; a record's runs copied as
//   they stand are the CSV that quoting each field gives; appendCsvField's
//   eight-bytes-a-step search quotes as the rule says.
// - Scans: the SSE2 kernels and the portable ones (where this build has SSE2)
//   mark the same bytes, stop at the same byte and count the same lines.
// - UTF-8: the block-wise check stops where a byte-by-byte reading of the
//   standard's well-formedness table (Unicode 15, Table 3-7, written out
//   below) finds the first byte that begins no whole sequence; its line count
//   is that of a byte-by-byte count.
//
// The first input byte picks the read size and the record limit of the CSV
// readings and where the text is split for the line count; the rest is the
// text.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "formats/csv.h"
#include "formats/scan.h"
#include "fuzz_check.h"
#include "tests/fakes.h"

namespace {

struct Reading {
  std::vector<std::vector<std::string>> records;
  std::vector<std::size_t> lines;
  std::vector<std::size_t> weights;
  std::optional<std::string> error;
  char separator = 0;

  bool operator==(const Reading&) const = default;
};

// The quoting rule of appendCsvField, byte by byte.
std::string quotedPlainly(std::string_view field) {
  bool quote = !field.empty() && (field.front() == ' ' || field.front() == '\t' || field.back() == ' ' ||
                                  field.back() == '\t');
  for (const char c : field) quote = quote || c == ',' || c == '"' || c == '\r' || c == '\n';
  if (!quote) return std::string(field);
  std::string out = "\"";
  for (const char c : field) {
    out.push_back(c);
    if (c == '"') out.push_back('"');
  }
  out.push_back('"');
  return out;
}

Reading readAll(std::string_view text, std::size_t chunk, std::size_t maxRecordBytes, bool onePass) {
  StringInput in{std::string(text), chunk};
  CsvReader reader(in, maxRecordBytes, onePass);
  Reading r;
  CsvRecord record;
  while (true) {
    const Result<bool> got = reader.next(record);
    if (!got) {
      r.error = got.error().message();
      break;
    }
    if (!got.value()) break;
    std::vector<std::string> fields;
    std::string plainly;
    for (std::size_t i = 0; i < record.size(); ++i) {
      fields.emplace_back(record[i]);
      if (i > 0) plainly.push_back(',');
      plainly += quotedPlainly(fields.back());
      std::string one;
      appendCsvField(one, fields.back());
      FUZZ_CHECK(one == quotedPlainly(fields.back()));
    }
    std::string copied;
    record.appendAsCsv(copied, 0, record.size());
    FUZZ_CHECK(copied == plainly);
    if (record.size() >= 2) {  // a run that starts past the first field
      std::string tail;
      record.appendAsCsv(tail, 1, record.size());
      FUZZ_CHECK(std::string_view(plainly).ends_with(tail));
    }
    r.records.push_back(std::move(fields));
    r.lines.push_back(record.line);
    r.weights.push_back(record.weight());
  }
  r.separator = reader.separator();
  return r;
}

// The length of the well-formed UTF-8 sequence at the start of s, or 0 when
// none begins there (an ill-formed byte, or a sequence cut off by the end).
// Table 3-7 of the Unicode Standard, row by row: the ranges of the first,
// second, third and fourth byte.
std::size_t wellFormedLength(std::string_view s) {
  struct Row {
    unsigned char lo[4];
    unsigned char hi[4];
    std::size_t length;
  };
  static constexpr Row kTable[] = {
      {{0x00}, {0x7F}, 1},
      {{0xC2, 0x80}, {0xDF, 0xBF}, 2},
      {{0xE0, 0xA0, 0x80}, {0xE0, 0xBF, 0xBF}, 3},
      {{0xE1, 0x80, 0x80}, {0xEC, 0xBF, 0xBF}, 3},
      {{0xED, 0x80, 0x80}, {0xED, 0x9F, 0xBF}, 3},
      {{0xEE, 0x80, 0x80}, {0xEF, 0xBF, 0xBF}, 3},
      {{0xF0, 0x90, 0x80, 0x80}, {0xF0, 0xBF, 0xBF, 0xBF}, 4},
      {{0xF1, 0x80, 0x80, 0x80}, {0xF3, 0xBF, 0xBF, 0xBF}, 4},
      {{0xF4, 0x80, 0x80, 0x80}, {0xF4, 0x8F, 0xBF, 0xBF}, 4},
  };
  for (const Row& row : kTable) {
    if (s.size() < row.length) continue;
    bool match = true;
    for (std::size_t i = 0; i < row.length; ++i) {
      const auto b = static_cast<unsigned char>(s[i]);
      match = match && b >= row.lo[i] && b <= row.hi[i];
    }
    if (match) return row.length;
  }
  return 0;
}

// Line breaks byte by byte: CR LF, LF and a lone CR end one line each.
std::uint64_t lineBreaks(std::string_view s) {
  std::uint64_t breaks = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\r' || (s[i] == '\n' && (i == 0 || s[i - 1] != '\r'))) ++breaks;
  }
  return breaks;
}

void checkCsv(std::string_view text, std::uint8_t config) {
  // Reads of 1 to 8 bytes or all at once; limits small enough to be met.
  const std::size_t chunk = (config & 7) == 0 ? text.size() + 1 : (config & 7);
  const std::size_t limits[] = {CsvReader::kMaxRecordBytes, 5, 17, 64};
  const std::size_t limit = limits[config >> 3 & 3];
  const Reading general = readAll(text, chunk, limit, false);
  FUZZ_CHECK(readAll(text, chunk, limit, true) == general);
  // Read whole at once, as a file in the buffer is: the one pass takes most.
  FUZZ_CHECK(readAll(text, text.size() + 1, limit, true) == readAll(text, text.size() + 1, limit, false));
}

void checkStopMasks(std::string_view text) {
  if constexpr (scan::kHaveSse2) {
    for (const char separator : {',', '\t', text.empty() ? ';' : text[0]}) {
      for (std::size_t i = 0; i + 16 <= text.size(); ++i) {
        const char* p = text.data() + i;
        const std::uint32_t mask = scan::csvStopMask<scan::Kernel::sse2>(p, separator);
        FUZZ_CHECK(mask == scan::csvStopMask<scan::Kernel::portable>(p, separator));
      }
    }
  }
  for (std::size_t i = 0; i + 16 <= text.size(); ++i) {
    const std::uint32_t mask = scan::csvStopMask<scan::Kernel::portable>(text.data() + i, ',');
    for (std::size_t k = 0; k < 16; ++k) {
      const char c = text[i + k];
      const bool stop = c == ',' || c == '"' || c == '\r' || c == '\n';
      FUZZ_CHECK(((mask >> k & 1) != 0) == stop);
    }
  }
}

void checkUtf8(std::string_view text, std::size_t split) {
  const auto* b = reinterpret_cast<const unsigned char*>(text.data());
  // From the start, and from a later byte as the decoder goes on after a
  // piece it delivered.
  for (const std::size_t from : {std::size_t{0}, split}) {
    std::size_t want = from;
    while (want < text.size()) {
      const std::size_t n = wellFormedLength(text.substr(want));
      if (n == 0) break;
      want += n;
    }
    const std::uint64_t breaks = lineBreaks(text.substr(from, want - from));

    scan::LineCount portable;
    FUZZ_CHECK(scan::skipValidUtf8<scan::Kernel::portable>(b, from, text.size(), portable) == want);
    FUZZ_CHECK(portable.line() == breaks + 1);
    if constexpr (scan::kHaveSse2) {
      scan::LineCount sse2;
      FUZZ_CHECK(scan::skipValidUtf8<scan::Kernel::sse2>(b, from, text.size(), sse2) == want);
      FUZZ_CHECK(sse2.line() == breaks + 1);
    }
  }
}

void checkLineCount(std::string_view text, std::size_t split) {
  // In two pieces, the first byte by byte or in one step; in blocks of 16 by
  // their masks, the rest by bytes.
  const char* p = text.data();
  scan::LineCount pieces;
  pieces.add(p, p + split);
  pieces.add(p + split, p + text.size());
  scan::LineCount bytes;
  for (std::size_t i = 0; i < split; ++i) bytes.add(p[i]);
  bytes.add(p + split, p + text.size());
  scan::LineCount blocks;
  std::size_t i = 0;
  for (; i + 16 <= text.size(); i += 16) {
    std::uint32_t cr = 0;
    std::uint32_t lf = 0;
    for (std::uint32_t k = 0; k < 16; ++k) {
      cr |= static_cast<std::uint32_t>(p[i + k] == '\r') << k;
      lf |= static_cast<std::uint32_t>(p[i + k] == '\n') << k;
    }
    blocks.addBlock(cr, lf);
  }
  blocks.add(p + i, p + text.size());
  const std::uint64_t want = lineBreaks(text) + 1;
  FUZZ_CHECK(pieces.line() == want);
  FUZZ_CHECK(bytes.line() == want);
  FUZZ_CHECK(blocks.line() == want);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const std::uint8_t config = data[0];
  const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
  const std::size_t split = text.empty() ? 0 : (config * 7u) % (text.size() + 1);
  checkCsv(text, config);
  checkStopMasks(text);
  checkUtf8(text, split);
  checkLineCount(text, split);
  return 0;
}
