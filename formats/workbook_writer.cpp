/*
 * Writes an .xlsx workbook as a zip, one sheet at a time, from rows handed over in ascending
 * order. Between beginSheet() and endSheet(), row() turns cells into XML, tracking column widths,
 * used range, CRC and size; endSheet() then builds the XML that goes before and after the rows and
 * writes the sheet's zip entry. addStyle() and row() share one table of cell formats, which
 * finish() writes as styles.xml along with the workbook part and the relationships, so finish()
 * comes last. The first failure is kept, and the later steps return it without doing anything
 * more.
 */
#include "formats/workbook_writer.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <limits>
#include <map>
#include <utility>

#include "base/decimal.h"
#include "formats/zip_format.h"
#include "formats/xml_text.h"
#include "formats/zip_reader.h"
#include "text/display_width.h"
#include "text/unicode.h"
#include "text/utf8.h"

namespace workbook {

namespace {

using namespace std::string_view_literals;

using zip::kDeflated;
using zip::kMaxClassicEntries;
using zip::kMaxClassicSize;
using zip::kStored;
// Rows are compressed in pieces of about this many bytes of XML.
constexpr std::size_t kRowPiece = std::size_t{256} << 10;
// The limit covers the whole name, including a " (2)" added to make it unique.
constexpr std::size_t kMaxSheetName = 31;  // UTF-16 units

constexpr std::string_view kXmlDeclaration = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";
constexpr std::string_view kMainNamespace = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
constexpr std::string_view kRelationshipNamespace =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships";


// "$A$1:$C$9" after the sheet's quoted name, as a defined name refers to it.
void appendAbsoluteRange(std::string& out, std::string_view sheet, const CellRange& r) {
  // An apostrophe inside a quoted sheet name is doubled, so O'Neil becomes 'O''Neil'!. The XML
  // escaping comes afterwards, on the finished reference.
  std::string quoted = "'";
  for (const char c : sheet) {
    if (c == '\'') quoted.push_back('\'');
    quoted.push_back(c);
  }
  quoted.append("'!");
  appendXml(out, quoted, false);
  // Rows and columns count from 0 and both corners are inclusive: {0, 0, 8, 2} gives $A$1:$C$9.
  // The flag puts the colon before the second corner.
  for (const auto& [row, column, colon] : {std::tuple{r.firstRow, r.firstColumn, false},
                                           std::tuple{r.lastRow, r.lastColumn, true}}) {
    if (colon) out.push_back(':');
    out.push_back('$');
    appendColumnName(out, column);
    out.push_back('$');
    appendInt(out, std::uint64_t{row} + 1);
  }
}

// Eight upper-case hex digits, as styles.xml writes a colour (FFE3EFFB).
void appendHex(std::string& out, std::uint32_t value) {
  constexpr std::string_view kDigits = "0123456789ABCDEF";
  // The highest four bits go first and leading zeros are kept, so 0x00FF0000 gives 00FF0000 and
  // the length is fixed at eight.
  for (int shift = 28; shift >= 0; shift -= 4) out.push_back(kDigits[(value >> shift) & 0xF]);
}


// A cell marked as a number whose text fails this test is written by row() as text.
bool isNumberLiteral(std::string_view s) { return parseNumber(s).has_value(); }

// The match is exact, case included. An error cell with other text becomes a text cell, as t="e"
// is kept for values Excel knows.
bool isErrorValue(std::string_view s) {
  constexpr std::array<std::string_view, 8> kErrors = {"#NULL!", "#DIV/0!", "#VALUE!", "#REF!",
                                                       "#NAME?", "#NUM!",   "#N/A",    "#GETTING_DATA"};
  return std::find(kErrors.begin(), kErrors.end(), s) != kErrors.end();
}

// Case matters here: "true" gives nullopt, and row() then writes the cell as text.
std::optional<bool> booleanValue(std::string_view s) {
  if (s == "TRUE" || s == "1") return true;
  if (s == "FALSE" || s == "0") return false;
  return std::nullopt;
}


// Excel's rules for a sheet name, applied as the header says.
std::string validSheetName(std::string_view name, std::size_t position, const std::vector<std::string>& taken) {
  // One element per character, already replaced where needed, so that the cuts below cannot split
  // a UTF-8 sequence.
  std::vector<std::string> characters;
  std::size_t units = 0;
  for (std::size_t i = 0; i < name.size();) {
    const text::Decoded d = decodeCharacter(name, i);
    i += d.length;
    std::string c;
    if (!d.valid) {
      // U+FFFD stands in for bytes that do not decode, keeping the part valid UTF-8.
      c = "\xEF\xBF\xBD";
    } else if (d.codePoint < 0x20 || d.codePoint == 0x7F || d.codePoint == 0xFFFE || d.codePoint == 0xFFFF ||
               std::u32string_view(U"[]:*?/\\").find(d.codePoint) != std::u32string_view::npos) {
      c = "_";
    } else {
      text::appendUtf8(c, d.codePoint);
    }
    // A character above U+FFFF is a surrogate pair in UTF-16 and counts twice. After 30 letters an
    // emoji would make 32 units, so the name ends before it.
    const std::size_t width = d.valid && d.codePoint > 0xFFFF ? 2 : 1;
    if (units + width > kMaxSheetName) break;
    units += width;
    characters.push_back(std::move(c));
  }
  // Excel refuses an apostrophe at either end of a name. This runs after the cut to length,
  // because the cut can leave an inner apostrophe at the end.
  if (!characters.empty() && characters.front() == "'") characters.front() = "_";
  if (!characters.empty() && characters.back() == "'") characters.back() = "_";
  std::string base;
  for (const std::string& c : characters) base.append(c);
  // `characters` stays empty in this case, and the suffix loop below uses that to tell that it
  // must build on `base`.
  if (base.empty()) {
    base = "Sheet";
    appendInt(base, position + 1);
  }
  // Excel reserves this name in any case. The underscore goes into `base` but not into
  // `characters`, so a second "History" becomes "History (2)", which is allowed as it stands.
  if (text::toLower(base) == "history") base.push_back('_');

  // Excel takes names that differ only in case as the same, so "DATA" collides with "Data".
  auto isTaken = [&](const std::string& candidate) {
    const std::string folded = text::toLower(candidate);
    return std::any_of(taken.begin(), taken.end(), [&](const std::string& t) { return text::toLower(t) == folded; });
  };
  std::string result = base;
  // Counting starts at 2: with "Data" taken the next is "Data (2)", then "Data (3)". Each round is
  // rebuilt from the uncut characters, so suffixes do not pile up.
  for (std::size_t n = 2; isTaken(result); ++n) {
    std::string suffix = " (";
    appendInt(suffix, n);
    suffix.push_back(')');
    // Cut the base by whole characters until the suffix fits.
    std::size_t keep = characters.size();
    // Four UTF-8 bytes mean a surrogate pair, hence two units. The suffix is ASCII, so its byte
    // count is its unit count: a name of 31 letters keeps 27 before " (2)".
    auto unitsOf = [&](std::size_t count) {
      std::size_t u = 0;
      for (std::size_t k = 0; k < count; ++k) u += characters[k].size() == 4 ? 2 : 1;
      return u;
    };
    while (keep > 0 && unitsOf(keep) + suffix.size() > kMaxSheetName) --keep;
    result.clear();
    if (characters.empty()) {
      result = base;
    } else {
      for (std::size_t k = 0; k < keep; ++k) result.append(characters[k]);
    }
    result.append(suffix);
  }
  return result;
}

// For calls that break the writer's protocol: steps out of order, rows or columns not ascending,
// an unknown style, a malformed range.
Error orderError(std::string_view what) {
  return Error("ブックを書き出す手順が正しくありません（" + std::string(what) + "）");
}

}  // namespace

// `part` goes into the messages about a single entry; those about the whole archive leave it out,
// so finish() can pass an empty name when closing the zip.
Error zipError(const zip::WriteFailure& failure, std::string_view part) {
  switch (failure.problem) {
    case zip::WriteProblem::entryTooLarge:
      return Error("ブックの部品「" + std::string(part) + "」が大きすぎて書き出せません（.xlsx の1つの部品は 4 GiB まで）");
    case zip::WriteProblem::archiveTooLarge:
      return Error("書き出すブックが大きすぎます（.xlsx は 4 GiB まで）");
    case zip::WriteProblem::wrongSize:
      return Error("ブックの部品「" + std::string(part) + "」の大きさが記録と合わず、書き出せません");
    case zip::WriteProblem::writeFailed:
      break;
  }
  return Error("ブックを書き込めません: " + failure.message);
}

// The whole-day serial Excel stores for a date, or nullopt for a date that does not exist or lies
// outside 1900 to 9999; row() writes such a date as text.
std::optional<double> serialFromDate(CivilDate date) {
  // The month is tested first, so daysInMonth() is asked about months 1 to 12 only.
  if (date.month < 1 || date.month > 12 || date.day < 1 || date.day > daysInMonth(date.year, date.month)) {
    return std::nullopt;
  }
  // 1 January 1900 gives 1, 28 February 1900 gives 59 and 1 March 1900 gives 61. Serial 60,
  // Excel's nonexistent 29 February, is not produced.
  if (date < CivilDate{1900, 1, 1} || date > CivilDate{9999, 12, 31}) return std::nullopt;
  const std::int64_t days = daysFromCivil(date.year, date.month, date.day);
  // Before March 1900 Excel counts from 31 December 1899; from then on its
  // 29 February 1900 puts it a day ahead.
  const std::int64_t epoch = date < CivilDate{1900, 3, 1} ? daysFromCivil(1899, 12, 31) : daysFromCivil(1899, 12, 30);
  return static_cast<double>(days - epoch);
}

// What finish() still needs of a sheet once its entry is in the zip. It sits in sheets_ at the
// same index as the sheet's name in names_.
struct WorkbookWriter::SheetDone {
  Visibility visibility = Visibility::visible;
  std::optional<CellRange> filter;
};

// The looks asked for and the cell formats, fills and number formats of
// styles.xml that they make, each in the order of first use.
struct WorkbookWriter::Styles {
  static constexpr std::uint32_t kFirstCodeId = 164;  // the first id of a workbook's own number format
  static constexpr std::uint32_t kFirstFill = 2;      // after the two fills Excel requires

  // A cell format of styles.xml.
  struct Xf {
    bool bold = false;
    std::uint32_t fill = 0;  // ARGB, 0 for none
    std::uint32_t numFmt = 0;
    // The ordering makes a format usable as the key of xfIndexes, and the equality that comes with
    // it is what addStyle() compares by.
    auto operator<=>(const Xf&) const = default;
  };
  struct Look {
    Xf xf;
    // Display columns a date cell counts for in its column's width. It does not reach styles.xml,
    // so two looks that differ in this alone share one cell format.
    std::uint32_t dateWidth = 10;
  };

  // The plain look is id 0 and the plain format index 0 before anything is added. xfs starts with
  // the same plain format, so the map and the vector agree from the outset.
  Styles() {
    looks.push_back(Look{});
    xfIndexes.emplace(Xf{}, 0);
  }

  // A code of a look's gets an id of its own; a code kept from a source
  // gets one apart from the looks' codes, even when the two read the same,
  // as the results have always had them.
  std::uint32_t numFmtId(const NumberFormat& format, bool kept) {
    // Without a code the format is a built-in one, and its id needs no entry in styles.xml.
    if (format.code.empty()) return format.id;
    // A code first used by a look may get 164; the same code kept from a source then gets 165, and
    // `codes` lists it twice.
    auto& ids = kept ? keptCodeIds : codeIds;
    auto found = ids.find(format.code);
    if (found == ids.end()) {
      // Both maps draw ids from the length of `codes`, so the code at position i has id
      // kFirstCodeId + i, which finish() relies on. The views in `codes` point at map keys, and
      // these stay in place as a std::map grows.
      found = ids.emplace(std::string(format.code), kFirstCodeId + static_cast<std::uint32_t>(codes.size())).first;
      codes.push_back(found->first);
    }
    return found->second;
  }

  // Finds a cell format or adds it, and returns its position in cellXfs, the number a cell's s
  // attribute holds. A new colour is noted here too, so the formats in xfs have their fills listed
  // by the time finish() asks for them.
  std::size_t xfIndex(const Xf& xf) {
    if (xf.fill != 0 && std::find(fills.begin(), fills.end(), xf.fill) == fills.end()) fills.push_back(xf.fill);
    const auto [at, added] = xfIndexes.emplace(xf, xfs.size());
    if (added) xfs.push_back(xf);
    return at->second;
  }

  // The first colour gets 2, the next 3. The colour must have come through xfIndex(), which put it
  // in `fills`.
  std::uint32_t fillId(std::uint32_t colour) const {
    if (colour == 0) return 0;
    return kFirstFill + static_cast<std::uint32_t>(std::find(fills.begin(), fills.end(), colour) - fills.begin());
  }

  std::vector<Look> looks;                                  // by StyleId
  std::map<std::string, std::uint32_t, std::less<>> codeIds;      // a look's code: its numFmtId
  std::map<std::string, std::uint32_t, std::less<>> keptCodeIds;  // a kept code: its numFmtId
  std::vector<std::string_view> codes;                      // the codes by numFmtId, from kFirstCodeId
  std::map<Xf, std::size_t> xfIndexes;
  std::vector<Xf> xfs = {Xf{}};      // by cell format; the first is the plain one
  std::vector<std::uint32_t> fills;  // the colours, by fill from kFirstFill
};

// Asking for the same look again returns the same id. An id is a position in `looks`, which only
// grows, so ids handed out stay valid.
StyleId WorkbookWriter::addStyle(const CellLook& look) {
  Styles& st = *styles_;
  const Styles::Look wanted{Styles::Xf{look.bold, look.fill, st.numFmtId(look.format, false)}, look.dateWidth};
  // Made a cell format now, so that the cell formats follow the looks' order.
  st.xfIndex(wanted.xf);
  for (std::size_t i = 0; i < st.looks.size(); ++i) {
    if (st.looks[i].xf == wanted.xf && st.looks[i].dateWidth == wanted.dateWidth) return static_cast<StyleId>(i);
  }
  st.looks.push_back(wanted);
  return static_cast<StyleId>(st.looks.size() - 1);
}

// The state of the sheet between beginSheet() and endSheet() or abandonSheet(). The rows are held
// here until the end because the XML before them needs the used range and the column widths, known
// once the last row is in.
struct WorkbookWriter::OpenSheet {
  SheetOptions options;
  std::unique_ptr<DeflateStream> stream;  // nullptr: stored
  std::string xml;                        // rows not yet compressed; all of them when stored
  std::string compressed;
  std::uint32_t crc = 0;                  // of the rows' XML so far
  std::uint64_t size = 0;                 // bytes of the rows' XML so far
  std::int64_t lastIndex = -1;            // the last row given
  std::optional<CellRange> used;          // rows and columns with cells
  std::vector<std::uint32_t> widths;      // by column: the widest text's display columns
  std::vector<CellRange> merged;
};

// A null deflater means that every part is stored uncompressed, and a sheet's rows then stay in
// memory as plain XML until endSheet().
WorkbookWriter::WorkbookWriter(io::OutputStream& out, const Deflater* deflater)
    : deflater_(deflater), zip_(out), styles_(std::make_unique<Styles>()) {}

// Defined here because a unique_ptr can destroy Styles and OpenSheet only where they are complete
// types.
WorkbookWriter::~WorkbookWriter() = default;

// Keeps the error as well as returning it. The sheet steps and finish() test failed_ before
// anything else, so a caller that ignores one failure gets it again from the next step.
std::optional<Error> WorkbookWriter::fail(Error error) {
  failed_ = std::move(error);
  return failed_;
}

// `crc` and `size` describe the uncompressed XML whichever method is used; `pieces` are the
// entry's data as stored, joined in order.
std::optional<Error> WorkbookWriter::writeEntry(std::string_view name, std::uint16_t method, std::uint32_t crc,
                                                std::uint64_t size, std::span<const std::string_view> pieces) {
  const std::optional<zip::WriteFailure> failure = zip_.add(name, method, crc, size, pieces);
  return failure ? fail(zipError(*failure, name)) : std::nullopt;
}

// For the parts finish() builds whole in memory. The CRC is taken of the plain XML before
// compression, and the stream is closed with its final block in one call.
std::optional<Error> WorkbookWriter::writePart(std::string_view name, std::string_view xml) {
  const std::uint32_t crc = zip::crc32(0, xml);
  if (deflater_ == nullptr) {
    const std::string_view pieces[] = {xml};
    return writeEntry(name, kStored, crc, xml.size(), pieces);
  }
  std::unique_ptr<DeflateStream> stream = deflater_->start();
  if (!stream) return fail(Error("ブックを圧縮できません（メモリーが足りません）"));
  std::string compressed;
  if (std::optional<std::string> problem = stream->deflate(xml, true, compressed)) {
    return fail(Error("ブックを圧縮できません: " + *problem));
  }
  const std::string_view pieces[] = {compressed};
  return writeEntry(name, kDeflated, crc, xml.size(), pieces);
}

std::optional<Error> WorkbookWriter::beginSheet(SheetOptions options) {
  if (failed_) return failed_;
  if (sheet_ || finished_) return fail(orderError("シートの途中か、書き終えたあとにシートを始めました"));
  // The 1 is this sheet and the 5 are the parts finish() adds: content types, two relationships
  // parts, the workbook and the styles.
  if (sheets_.size() + 1 + 5 > kMaxClassicEntries) return fail(Error("シートが多すぎて、ブックに書き出せません"));
  if (options.headerRow && *options.headerRow >= kMaxRows) {
    return fail(Error("行が多すぎて、ブックに書き出せません（Excel のシートは 1,048,576 行まで）"));
  }
  // The cap keeps the filter's last column, filterColumns - 1, inside the sheet.
  options.filterColumns = std::min(options.filterColumns, kMaxColumns);
  auto sheet = std::make_unique<OpenSheet>();
  if (deflater_ != nullptr) {
    sheet->stream = deflater_->start();
    if (!sheet->stream) return fail(Error("ブックを圧縮できません（メモリーが足りません）"));
  }
  // The name is claimed when the sheet begins, so the next one is checked against it. Until
  // endSheet() names_ is one longer than sheets_; abandonSheet() takes the name back.
  options.name = validSheetName(options.name, names_.size(), names_);
  names_.push_back(options.name);
  sheet->options = std::move(options);
  sheet_ = std::move(sheet);
  return std::nullopt;
}

// Hands the buffered rows to the sheet's stream. With `last` the data ends on a byte boundary but
// without a final block, so that the tail can follow it. A stored sheet has no stream and keeps
// its XML for endSheet().
std::optional<Error> WorkbookWriter::flushRows(bool last) {
  OpenSheet& s = *sheet_;
  if (!s.stream) return std::nullopt;
  const std::optional<std::string> problem =
      last ? s.stream->deflate(s.xml, false, s.compressed) : s.stream->write(s.xml, s.compressed);
  if (problem) return fail(Error("ブックを圧縮できません: " + *problem));
  // The text can go, as row() has already counted it into the sheet's CRC and size.
  s.xml.clear();
  return std::nullopt;
}

// Adds one row; indexes count from 0, must ascend and may leave gaps. A failure partway leaves an
// unfinished row in the buffer, but it is not written out, as the recorded error stops the later
// steps.
std::optional<Error> WorkbookWriter::row(std::uint32_t index, std::span<const OutCell> cells, bool hidden) {
  if (failed_) return failed_;
  if (!sheet_) return fail(orderError("シートの外に行を書きました"));
  OpenSheet& s = *sheet_;
  if (index >= kMaxRows) return fail(Error("行が多すぎて、ブックに書き出せません（Excel のシートは 1,048,576 行まで）"));
  // lastIndex starts at -1, so row 0 passes; the signed 64-bit comparison makes that work. A
  // repeated index is refused as well.
  if (static_cast<std::int64_t>(index) <= s.lastIndex) return fail(orderError("行の順序が逆です"));
  s.lastIndex = index;
  // A visible row without cells needs no XML, yet its index counts for the order. A hidden one is
  // written even when empty, to carry its hidden attribute.
  if (cells.empty() && !hidden) return std::nullopt;

  const bool isHeader = s.options.headerRow == index;
  // The buffer may hold earlier rows, so this marks where the current row's bytes begin for the
  // CRC and size below.
  const std::size_t before = s.xml.size();
  std::string& x = s.xml;
  x.append("<row r=\""sv);
  appendInt(x, std::uint64_t{index} + 1);
  x.append(hidden ? "\" hidden=\"1\">"sv : "\">"sv);
  std::int64_t previousColumn = -1;
  for (const OutCell& cell : cells) {
    if (cell.column >= kMaxColumns) {
      return fail(Error("列が多すぎて、ブックに書き出せません（Excel のシートは 16,384 列まで）"));
    }
    if (static_cast<std::int64_t>(cell.column) <= previousColumn) return fail(orderError("列の順序が逆です"));
    previousColumn = cell.column;

    // A style must be an id from addStyle() or the plain look, as it indexes `looks` directly.
    if (cell.style >= styles_->looks.size()) return fail(orderError("知らない書式のセルです"));
    const Styles::Look& look = styles_->looks[cell.style];
    std::uint32_t width = 0;
    x.append("<c r=\""sv);
    appendCell(x, index, cell.column);
    x.push_back('"');
    // The look's cell format: bold in the header row when plain, the kept
    // number format in place of its own, and a date's own format as told at OutCell.
    auto styleAttribute = [&](bool date, bool dateAsText) {
      Styles::Xf xf = look.xf;
      if (isHeader && cell.style == kPlainStyle) xf.bold = true;
      if (!cell.format.general()) {
        xf.numFmt = styles_->numFmtId(cell.format, true);
      } else if (date && xf.numFmt == 0) {
        // Without a date format the cell would show its bare serial, 45292 for 1 January 2024.
        xf.numFmt = styles_->numFmtId(NumberFormat{0, kDateFormatCode}, false);
      } else if (dateAsText) {
        // The date could not become a serial and is written as text, so the look's number format
        // is dropped; a kept format, handled first, stays.
        xf.numFmt = 0;
      }
      // This can add a format that no look has, such as bold for a plain heading, which is why
      // styles.xml is written after the last sheet.
      const std::size_t formatIndex = styles_->xfIndex(xf);
      // Index 0 is what a cell without an s attribute has, so plain cells leave it out.
      if (formatIndex == 0) return;
      x.append(" s=\""sv);
      appendInt(x, formatIndex);
      x.push_back('"');
    };
    // Stays empty for a date cell with no date or one outside Excel's range; such a cell falls
    // through to the text branch.
    const std::optional<double> serial =
        cell.kind == CellKind::date && cell.date ? serialFromDate(*cell.date) : std::nullopt;
    const std::optional<bool> boolean = cell.kind == CellKind::boolean ? booleanValue(cell.text) : std::nullopt;
    if (serial) {
      styleAttribute(true, false);
      x.append("><v>"sv);
      // The fraction is the time of day: noon on 1 January 2024 gives 45292.5. A fraction of 0, or
      // one outside the range, leaves the whole day.
      if (cell.dayFraction > 0 && cell.dayFraction < 1) {
        // 17 significant digits give the same double back; printf in the
        // C locale, which this program never changes.
        char digits[32];
        const int n = std::snprintf(digits, sizeof digits, "%.17g", *serial + cell.dayFraction);
        x.append(digits, static_cast<std::size_t>(n));
      } else {
        appendInt(x, static_cast<std::int64_t>(*serial));
      }
      x.append("</v></c>"sv);
      width = look.dateWidth;
    } else if (cell.kind == CellKind::number && isNumberLiteral(cell.text)) {
      styleAttribute(false, false);
      x.append("><v>"sv);
      // The digits go out as given, without passing through a double, so none are lost. A leading
      // plus is cut off: "+12.50" is written as 12.50.
      x.append(cell.text.substr(cell.text.front() == '+' ? 1 : 0));
      x.append("</v></c>"sv);
      width = static_cast<std::uint32_t>(cell.text.size());
    } else if (boolean) {
      styleAttribute(false, false);
      x.append(*boolean ? " t=\"b\"><v>1</v></c>"sv : " t=\"b\"><v>0</v></c>"sv);
      // The length of FALSE, used for TRUE as well.
      width = 5;
    } else if (cell.kind == CellKind::error && isErrorValue(cell.text)) {
      styleAttribute(false, false);
      x.append(" t=\"e\"><v>"sv);
      appendXml(x, cell.text, false);
      x.append("</v></c>"sv);
      width = static_cast<std::uint32_t>(cell.text.size());
    } else {
      // Text cells, and also cells whose text does not fit their kind, such as a number that does
      // not parse: they keep their text rather than being dropped or failing the workbook.
      styleAttribute(false, cell.kind == CellKind::date);
      const std::string_view t = cell.text;
      const auto isSpace = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
      // Without xml:space="preserve" a reader may strip white space at the ends of the text.
      const bool preserve = !t.empty() && (isSpace(t.front()) || isSpace(t.back()));
      x.append(preserve ? " t=\"inlineStr\"><is><t xml:space=\"preserve\">"sv : " t=\"inlineStr\"><is><t>"sv);
      appendXml(x, t, false);
      x.append("</t></is></c>"sv);
      width = textWidth(t);
    }
    // Room for the autofilter's button beside a heading. A title or note
    // above the header row runs on over the empty cells to its right, so it
    // does not widen its column.
    if (isHeader && cell.column < s.options.filterColumns) width += 2;
    if (s.options.headerRow && index < *s.options.headerRow) width = 0;
    if (s.widths.size() <= cell.column) s.widths.resize(cell.column + 1, 0);
    s.widths[cell.column] = std::max(s.widths[cell.column], width);
  }
  x.append("</row>"sv);

  if (!cells.empty()) {
    // Columns ascend within a row, so the first and last cells are its extent; rows ascend too, so
    // the used range keeps its first row and just moves its last.
    const CellRange here{index, cells.front().column, index, cells.back().column};
    if (!s.used) {
      s.used = here;
    } else {
      s.used->lastRow = index;
      s.used->firstColumn = std::min(s.used->firstColumn, here.firstColumn);
      s.used->lastColumn = std::max(s.used->lastColumn, here.lastColumn);
    }
  }
  const std::string_view added = std::string_view(x).substr(before);
  // Must come before the flush, which empties the buffer that `added` looks into.
  s.crc = zip::crc32(s.crc, added);
  s.size += added.size();
  // Tests the rows alone, so an oversized sheet stops while its rows arrive rather than at
  // endSheet().
  if (s.size > kMaxClassicSize) {
    return fail(Error("シート「" + s.options.name + "」が大きすぎて、ブックに書き出せません（.xlsx の1つの部品は 4 GiB まで）"));
  }
  if (s.stream && s.xml.size() >= kRowPiece) return flushRows(false);
  return std::nullopt;
}

// Ranges add up over several calls, in the order given; the corners are inclusive and count from
// 0. One malformed range fails the whole workbook.
std::optional<Error> WorkbookWriter::merged(std::vector<CellRange> ranges) {
  if (failed_) return failed_;
  if (!sheet_) return fail(orderError("シートの外に結合したセルを書きました"));
  for (const CellRange& r : ranges) {
    if (r.firstRow > r.lastRow || r.firstColumn > r.lastColumn || r.lastRow >= kMaxRows ||
        r.lastColumn >= kMaxColumns) {
      return fail(orderError("結合したセルの範囲が正しくありません"));
    }
    // A single cell is no merge; Excel repairs a workbook that has one.
    if (r.firstRow != r.lastRow || r.firstColumn != r.lastColumn) sheet_->merged.push_back(r);
  }
  return std::nullopt;
}

// Replaces the spans given to beginSheet(), unlike merged(), which adds. The spans must be in
// ascending order and apart from one another, since endSheet() walks them once from front to back.
std::optional<Error> WorkbookWriter::hideColumns(std::vector<ColumnSpan> columns) {
  if (failed_) return failed_;
  if (!sheet_) return fail(orderError("シートの外で列を隠しました"));
  sheet_->options.hiddenColumns = std::move(columns);
  return std::nullopt;
}

std::optional<Error> WorkbookWriter::endSheet() {
  if (failed_) return failed_;
  if (!sheet_) return fail(orderError("始めていないシートを終えました"));
  // The last rows must be in s.compressed before the entry is put together below.
  if (auto e = flushRows(true)) return e;
  OpenSheet& s = *sheet_;
  const std::size_t number = sheets_.size() + 1;
  const SheetOptions& o = s.options;
  SheetDone done;
  done.visibility = o.visibility;
  if (o.headerRow && o.filterColumns > 0) {
    // The filter reaches at least the header row, even if no cell was written that far down. With
    // the header in row 2, the last cells in row 9 and three filter columns it is A3:C10.
    const std::uint32_t last = s.used ? std::max(s.used->lastRow, *o.headerRow) : *o.headerRow;
    done.filter = CellRange{*o.headerRow, 0, last, o.filterColumns - 1};
  }
  // The first visible sheet is the one Excel opens on.
  const bool selected =
      o.visibility == Visibility::visible &&
      std::none_of(sheets_.begin(), sheets_.end(), [](const SheetDone& d) { return d.visibility == Visibility::visible; });

  std::string head(kXmlDeclaration);
  head.append("<worksheet xmlns=\"").append(kMainNamespace).append("\" xmlns:r=\"").append(kRelationshipNamespace);
  head.append("\"><dimension ref=\"");
  appendRange(head, s.used ? CellRange{0, 0, s.used->lastRow, s.used->lastColumn} : CellRange{});
  head.append("\"/><sheetViews><sheetView");
  if (selected) head.append(" tabSelected=\"1\"");
  head.append(" workbookViewId=\"0\"");
  // Freezes everything down to the header row: header row 0 gives ySplit 1 and A2 as the first
  // cell below. A header in the sheet's last row has nothing below it to scroll, so there is no
  // pane.
  if (o.headerRow && *o.headerRow + 1 < kMaxRows) {
    const std::uint32_t below = *o.headerRow + 1;
    head.append("><pane ySplit=\"");
    appendInt(head, below);
    head.append("\" topLeftCell=\"");
    appendCell(head, below, 0);
    head.append("\" activePane=\"bottomLeft\" state=\"frozen\"/><selection pane=\"bottomLeft\" activeCell=\"");
    appendCell(head, below, 0);
    head.append("\" sqref=\"");
    appendCell(head, below, 0);
    head.append("\"/></sheetView>");
  } else {
    head.append("/>");
  }
  head.append("</sheetViews>");
  // An empty cols element is not valid, so it is left out when no column has a width or is hidden.
  if (std::any_of(s.widths.begin(), s.widths.end(), [](std::uint32_t w) { return w > 0; }) ||
      !o.hiddenColumns.empty()) {
    head.append("<cols>");
    // A column with text gets its width; a hidden one without keeps Excel's
    // standard width for when it is shown again. Hidden columns past the
    // last with text go as one range each.
    auto hidden = o.hiddenColumns.begin();
    // `hidden` only moves forward, so this must be asked about columns in rising order; the loop
    // after the columns with text goes on from where it stopped.
    const auto isHidden = [&](std::size_t c) {
      while (hidden != o.hiddenColumns.end() && hidden->last < c) ++hidden;
      return hidden != o.hiddenColumns.end() && hidden->first <= c;
    };
    // `first` and `last` count from 0 and are inclusive; the attributes count from 1.
    const auto appendCol = [&](std::size_t first, std::size_t last, std::uint32_t width, bool hide) {
      head.append("<col min=\"");
      appendInt(head, first + 1);
      head.append("\" max=\"");
      appendInt(head, last + 1);
      head.append("\" width=\"");
      appendInt(head, width);
      head.append(hide ? "\" hidden=\"1\" customWidth=\"1\"/>" : "\" customWidth=\"1\"/>");
    };
    constexpr std::uint32_t kStandardWidth = 9;
    // A visible column without text gets no col element and so Excel's default width. One whose
    // widest text takes 10 columns gets 11, up to kMaxColumnWidth.
    for (std::size_t c = 0; c < s.widths.size(); ++c) {
      const bool hide = isHidden(c);
      if (s.widths[c] == 0 && !hide) continue;
      // Half a character of margin on each side, as Excel's own autofit leaves.
      appendCol(c, c, s.widths[c] == 0 ? kStandardWidth : std::min(s.widths[c] + 1, kMaxColumnWidth), hide);
    }
    for (; hidden != o.hiddenColumns.end(); ++hidden) {
      // A span may begin among the columns already written. With five of those and a span from 3
      // to 9, columns 3 and 4 went out singly above and 5 to 9 go out here as min 6, max 10.
      const std::size_t first = std::max<std::size_t>(hidden->first, s.widths.size());
      if (first <= hidden->last) appendCol(first, hidden->last, kStandardWidth, true);
    }
    head.append("</cols>");
  }
  head.append("<sheetData>");

  // The schema fixes the order after the rows: autoFilter comes before mergeCells.
  std::string tail = "</sheetData>";
  if (done.filter) {
    tail.append("<autoFilter ref=\"");
    appendRange(tail, *done.filter);
    tail.append("\"/>");
  }
  if (!s.merged.empty()) {
    tail.append("<mergeCells count=\"");
    appendInt(tail, s.merged.size());
    tail.append("\">");
    for (const CellRange& r : s.merged) {
      tail.append("<mergeCell ref=\"");
      appendRange(tail, r);
      tail.append("\"/>");
    }
    tail.append("</mergeCells>");
  }
  tail.append("</worksheet>");

  // The number counts finished sheets, so an abandoned sheet leaves no gap and the names match
  // those finish() lists.
  std::string name = "xl/worksheets/sheet";
  appendInt(name, number);
  name.append(".xml");
  const std::uint64_t size = head.size() + s.size + tail.size();
  // The rows' text may be gone by now, so the CRC of the whole part is combined from those of
  // head, rows and tail; each combination needs the length of the piece being added.
  const std::uint32_t crc =
      zip::crc32Combine(zip::crc32Combine(zip::crc32(0, head), s.crc, s.size), zip::crc32(0, tail), tail.size());
  std::optional<Error> written;
  if (!s.stream) {
    const std::string_view pieces[] = {head, s.xml, tail};
    written = writeEntry(name, kStored, crc, size, pieces);
  } else {
    // Three streams in one: the head and the rows end on a sync flush, the
    // tail with the final block.
    std::string headCompressed, tailCompressed;
    for (auto [xml, end, target] : {std::tuple{std::string_view(head), false, &headCompressed},
                                    std::tuple{std::string_view(tail), true, &tailCompressed}}) {
      // A fresh stream has no earlier text to refer back to, so the head can be compressed after
      // the rows and still stand before them.
      std::unique_ptr<DeflateStream> stream = deflater_->start();
      if (!stream) return fail(Error("ブックを圧縮できません（メモリーが足りません）"));
      if (std::optional<std::string> problem = stream->deflate(xml, end, *target)) {
        return fail(Error("ブックを圧縮できません: " + *problem));
      }
    }
    const std::string_view pieces[] = {headCompressed, s.compressed, tailCompressed};
    written = writeEntry(name, kDeflated, crc, size, pieces);
  }
  if (written) return written;
  // Done after the entry is written, so that sheets_ lists just the sheets that are in the zip.
  sheets_.push_back(done);
  sheet_.reset();
  return std::nullopt;
}

// Nothing of an open sheet has reached the zip yet, so dropping it leaves no trace there and frees
// its name. Cell formats that its rows added stay in the styles.
std::optional<Error> WorkbookWriter::abandonSheet() {
  if (failed_) return failed_;
  if (!sheet_) return fail(orderError("始めていないシートを取りやめました"));
  sheet_.reset();
  names_.pop_back();
  return std::nullopt;
}

std::optional<Error> WorkbookWriter::finish() {
  if (failed_) return failed_;
  if (sheet_ || finished_) return fail(orderError("シートの途中か、書き終えたあとに書き終えました"));
  // A workbook must have at least one sheet, so an empty one is added through the ordinary steps.
  if (sheets_.empty()) {
    if (auto e = beginSheet({})) return e;
    if (auto e = endSheet()) return e;
  }
  const std::size_t count = sheets_.size();
  auto firstVisible = std::find_if(sheets_.begin(), sheets_.end(),
                                   [](const SheetDone& d) { return d.visibility == Visibility::visible; });
  // Excel needs one visible sheet. The state is written in workbook.xml alone, so it can still
  // change although the sheet's own part is done.
  if (firstVisible == sheets_.end()) {
    sheets_.front().visibility = Visibility::visible;
    firstVisible = sheets_.begin();
  }
  const std::size_t active = static_cast<std::size_t>(firstVisible - sheets_.begin());

  std::string types(kXmlDeclaration);
  types.append(
      "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
      "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
      "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
      "<Override PartName=\"/xl/workbook.xml\" "
      "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml\"/>"
      "<Override PartName=\"/xl/styles.xml\" "
      "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml\"/>");
  // The numbers follow endSheet(), which names the parts sheet1.xml onwards.
  for (std::size_t i = 1; i <= count; ++i) {
    types.append("<Override PartName=\"/xl/worksheets/sheet");
    appendInt(types, i);
    types.append(".xml\" ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml\"/>");
  }
  types.append("</Types>");

  std::string rootRels(kXmlDeclaration);
  rootRels.append(
      "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
      "<Relationship Id=\"rId1\" "
      "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument\" "
      "Target=\"xl/workbook.xml\"/></Relationships>");

  std::string book(kXmlDeclaration);
  book.append("<workbook xmlns=\"").append(kMainNamespace).append("\" xmlns:r=\"").append(kRelationshipNamespace);
  book.append("\"><bookViews><workbookView");
  // Both attributes default to 0, so they are needed only when hidden sheets come before the first
  // visible one.
  if (active > 0) {
    book.append(" firstSheet=\"");
    appendInt(book, active);
    book.append("\" activeTab=\"");
    appendInt(book, active);
    book.push_back('"');
  }
  book.append("/></bookViews><sheets>");
  for (std::size_t i = 0; i < count; ++i) {
    book.append("<sheet name=\"");
    appendXml(book, names_[i], true);
    book.append("\" sheetId=\"");
    appendInt(book, i + 1);
    book.push_back('"');
    if (sheets_[i].visibility == Visibility::hidden) book.append(" state=\"hidden\"");
    if (sheets_[i].visibility == Visibility::veryHidden) book.append(" state=\"veryHidden\"");
    // The id must agree with the relationships below, where rId1 to rId`count` are the sheets in
    // the same order.
    book.append(" r:id=\"rId");
    appendInt(book, i + 1);
    book.append("\"/>");
  }
  book.append("</sheets>");
  bool anyFilter = false;
  for (std::size_t i = 0; i < count; ++i) {
    if (!sheets_[i].filter) continue;
    // Opened at the first filter found, as an empty definedNames element is not valid.
    if (!anyFilter) book.append("<definedNames>");
    anyFilter = true;
    // Excel keeps an autofilter's range under this hidden name as well. localSheetId is the
    // sheet's position from 0, unlike sheetId, which starts at 1 here.
    book.append("<definedName name=\"_xlnm._FilterDatabase\" localSheetId=\"");
    appendInt(book, i);
    book.append("\" hidden=\"1\">");
    appendAbsoluteRange(book, names_[i], *sheets_[i].filter);
    book.append("</definedName>");
  }
  if (anyFilter) book.append("</definedNames>");
  book.append("</workbook>");

  std::string bookRels(kXmlDeclaration);
  bookRels.append("<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">");
  // The round past the sheets is the styles part: with three sheets it gets rId4.
  for (std::size_t i = 1; i <= count + 1; ++i) {
    bookRels.append("<Relationship Id=\"rId");
    appendInt(bookRels, i);
    if (i <= count) {
      bookRels.append("\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet\" "
                      "Target=\"worksheets/sheet");
      appendInt(bookRels, i);
      bookRels.append(".xml\"/>");
    } else {
      bookRels.append("\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles\" "
                      "Target=\"styles.xml\"/>");
    }
  }
  bookRels.append("</Relationships>");

  // Fonts: regular, bold. Fills: the two Excel requires, then the looks'
  // colours. The number formats and cell formats in the order of first use.
  const Styles& st = *styles_;
  std::string styles(kXmlDeclaration);
  styles.append("<styleSheet xmlns=\"").append(kMainNamespace).append("\">");
  if (!st.codes.empty()) {
    styles.append("<numFmts count=\"");
    appendInt(styles, st.codes.size());
    styles.append("\">");
    for (std::size_t i = 0; i < st.codes.size(); ++i) {
      styles.append("<numFmt numFmtId=\"");
      // Repeats the numbering of numFmtId(), so the ids the cell formats hold find their codes.
      appendInt(styles, Styles::kFirstCodeId + i);
      styles.append("\" formatCode=\"");
      appendXml(styles, st.codes[i], true);
      styles.append("\"/>");
    }
    styles.append("</numFmts>");
  }
  styles.append(
      "<fonts count=\"2\">"
      "<font><sz val=\"11\"/><name val=\"游ゴシック\"/><family val=\"3\"/><charset val=\"128\"/></font>"
      "<font><b/><sz val=\"11\"/><name val=\"游ゴシック\"/><family val=\"3\"/><charset val=\"128\"/></font>"
      "</fonts>"
      "<fills count=\"");
  appendInt(styles, Styles::kFirstFill + st.fills.size());
  styles.append(
      "\"><fill><patternFill patternType=\"none\"/></fill>"
      "<fill><patternFill patternType=\"gray125\"/></fill>");
  for (const std::uint32_t colour : st.fills) {
    styles.append("<fill><patternFill patternType=\"solid\"><fgColor rgb=\"");
    appendHex(styles, colour);
    styles.append("\"/><bgColor indexed=\"64\"/></patternFill></fill>");
  }
  styles.append(
      "</fills>"
      "<borders count=\"1\"><border><left/><right/><top/><bottom/><diagonal/></border></borders>"
      "<cellStyleXfs count=\"1\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\"/></cellStyleXfs>"
      "<cellXfs count=\"");
  appendInt(styles, st.xfs.size());
  styles.append("\">");
  // The order must stay that of xfs, since the cells already written refer to these formats by
  // position.
  for (const Styles::Xf& xf : st.xfs) {
    const std::uint32_t fill = st.fillId(xf.fill);
    styles.append("<xf numFmtId=\"");
    appendInt(styles, xf.numFmt);
    styles.append("\" fontId=\"");
    appendInt(styles, xf.bold ? 1 : 0);
    styles.append("\" fillId=\"");
    appendInt(styles, fill);
    styles.append("\" borderId=\"0\" xfId=\"0\"");
    if (xf.numFmt != 0) styles.append(" applyNumberFormat=\"1\"");
    if (xf.bold) styles.append(" applyFont=\"1\"");
    if (fill != 0) styles.append(" applyFill=\"1\"");
    styles.append("/>");
  }
  styles.append(
      "</cellXfs><cellStyles count=\"1\"><cellStyle name=\"Normal\" xfId=\"0\" builtinId=\"0\"/></cellStyles>"
      "</styleSheet>");

  // These follow the sheets in the zip, as their content depends on them; readers find entries
  // through the zip's directory, not by their order.
  for (const auto& [name, xml] : {std::pair{std::string_view("[Content_Types].xml"), std::string_view(types)},
                                  std::pair{std::string_view("_rels/.rels"), std::string_view(rootRels)},
                                  std::pair{std::string_view("xl/workbook.xml"), std::string_view(book)},
                                  std::pair{std::string_view("xl/_rels/workbook.xml.rels"), std::string_view(bookRels)},
                                  std::pair{std::string_view("xl/styles.xml"), std::string_view(styles)}}) {
    if (auto e = writePart(name, xml)) return e;
  }

  // Closes the archive. finished_ is set only on success, and from then on beginSheet() and
  // finish() are refused.
  if (const std::optional<zip::WriteFailure> failure = zip_.finish()) return fail(zipError(*failure, {}));
  finished_ = true;
  return std::nullopt;
}

}  // namespace workbook
