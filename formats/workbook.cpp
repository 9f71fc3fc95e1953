#include "formats/workbook.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <iterator>
#include <map>
#include <queue>
#include <tuple>
#include <utility>

#include "base/decimal.h"
#include "formats/file_kind.h"
#include "formats/workbook_parts.h"
#include "formats/xml_reader.h"
#include "text/quote.h"
#include "text/utf8.h"

namespace workbook {

namespace {

// The namespaces read: SpreadsheetML's own, the relationships' (each in its
// transitional and strict spelling) and the package's relationships'.
constexpr std::string_view kMainTransitional = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
constexpr std::string_view kMainStrict = "http://purl.oclc.org/ooxml/spreadsheetml/main";
constexpr std::string_view kRelationshipsTransitional =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
constexpr std::string_view kRelationshipsStrict = "http://purl.oclc.org/ooxml/officeDocument/relationships";
constexpr std::string_view kPackageRelationships = "http://schemas.openxmlformats.org/package/2006/relationships";
constexpr std::string_view kMarkupCompatibility = "http://schemas.openxmlformats.org/markup-compatibility/2006";

bool isOurs(std::string_view uri) {
  return uri == kMainTransitional || uri == kMainStrict || uri == kRelationshipsTransitional ||
         uri == kRelationshipsStrict || uri == kPackageRelationships;
}

// A part's events as an application that knows only our namespaces reads
// them: an element of any other namespace (ignorable or not: an extension
// is all such an element can be here) and an extLst are skipped with what
// they hold; of an mc:AlternateContent, the first Choice whose Requires
// names only our namespaces is read, else its Fallback, and the rest is
// skipped. What is delivered is an element of ours, its text, the end or
// an error.
class PartEvents {
public:
  explicit PartEvents(xml::Reader& reader) : reader_(reader) {}

  xml::Reader::Event next() {
    for (;;) {
      const xml::Reader::Event e = reader_.next();
      if (e == xml::Reader::Event::startElement) {
        const std::string_view uri = reader_.namespaceUri();
        const std::string_view local = reader_.localName();
        if (uri == kMarkupCompatibility) {
          if (local == "AlternateContent") {
            alternates_.push_back(Alternate{reader_.depth(), false});
            continue;
          }
          if (inAlternate() && (local == "Choice" || local == "Fallback") && !alternates_.back().chosen &&
              (local == "Fallback" || understood(reader_.attribute("Requires").value_or("")))) {
            alternates_.back().chosen = true;  // its content is read as the parent's
            continue;
          }
        } else if (isOurs(uri) && local != "extLst" && !inAlternate()) {
          return e;
        }
        if (!reader_.skipElement()) return xml::Reader::Event::error;
        continue;
      }
      if (e == xml::Reader::Event::endElement && reader_.namespaceUri() == kMarkupCompatibility) {
        // The end of the branch read, or of the AlternateContent.
        if (!alternates_.empty() && reader_.depth() + 1 == alternates_.back().depth) alternates_.pop_back();
        continue;
      }
      return e;
    }
  }

  std::string_view localName() const { return reader_.localName(); }

private:
  struct Alternate {
    std::size_t depth;  // of the AlternateContent element
    bool chosen;        // a branch was taken
  };

  // Directly inside an AlternateContent, where only its branches belong.
  bool inAlternate() const { return !alternates_.empty() && reader_.depth() == alternates_.back().depth + 1; }

  // Whether every prefix `prefixes` lists names a namespace of ours.
  bool understood(std::string_view prefixes) const {
    bool any = false;
    while (!prefixes.empty()) {
      const std::size_t space = prefixes.find_first_of(" \t\r\n");
      const std::string_view prefix = prefixes.substr(0, space);
      prefixes.remove_prefix(space == std::string_view::npos ? prefixes.size() : space + 1);
      if (prefix.empty()) continue;
      const std::optional<std::string_view> uri = reader_.resolvePrefix(prefix);
      if (!uri || !isOurs(*uri)) return false;
      any = true;
    }
    return any;
  }

  xml::Reader& reader_;
  std::vector<Alternate> alternates_;
};

// The relationship id of an element (r:id), whatever prefix the document
// gives the relationships namespace.
std::optional<std::string_view> relationshipId(const xml::Reader& reader) {
  if (auto id = reader.attribute(kRelationshipsTransitional, "id")) return id;
  return reader.attribute(kRelationshipsStrict, "id");
}

// Relationship types, matched by their last segment: the transitional and
// the strict schema spell the same types under different roots.
constexpr std::string_view kOfficeDocument = "/officeDocument";
constexpr std::string_view kWorksheet = "/worksheet";
constexpr std::string_view kSharedStrings = "/sharedStrings";
constexpr std::string_view kStyles = "/styles";

// The parts read whole (the package's and the workbook's relationships, the
// workbook's list of sheets, the styles) stay a few MiB under Excel's own
// limits (64,000 cell formats, 1,024 fonts, sheets named in 31 characters);
// the sheets and the shared strings, which grow with the data, are read as
// they are inflated.
constexpr std::uint64_t kMaxWholePart = std::uint64_t{64} << 20;

// Excel's cell holds at most 32,767 characters, each at most 4 bytes of
// UTF-8 (a value's escapes may stand for fewer): a longer one is no cell's.
constexpr std::size_t kMaxCellBytes = std::size_t{32'767} * 4;
constexpr std::string_view kCellTooLong = "セルの文字が長すぎます（Excel のセルは 32,767 文字まで）";

bool endsWith(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string lowerAscii(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = lower(c);
  return out;
}

bool startsWithIgnoringCase(std::string_view s, std::string_view prefix) {
  if (s.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    if (lower(s[i]) != prefix[i]) return false;
  }
  return true;
}

WorkbookError malformedXml(const std::string& part, const xml::Reader& reader) {
  return workbookError(WorkbookProblem::malformedXml,
                       "ブックの部品 " + text::quoteFileText(part) + " の XML が正しくありません: " + reader.errorMessage());
}

WorkbookError malformed(const std::string& part, std::string_view what) {
  return workbookError(WorkbookProblem::malformedWorkbook,
                       "ブックの部品 " + text::quoteFileText(part) + " が正しくありません: " + std::string(what));
}

std::string decimal(std::uint64_t n) {
  std::string s;
  appendInt(s, n);
  return s;
}

}  // namespace

std::string_view folderOf(std::string_view part) {
  const std::size_t slash = part.rfind('/');
  return slash == std::string_view::npos ? std::string_view() : part.substr(0, slash + 1);
}

std::string resolveTarget(std::string_view sourceFolder, std::string_view target) {
  std::string joined = target.substr(0, 1) == "/" ? std::string(target.substr(1))
                                                  : std::string(sourceFolder) + std::string(target);
  std::vector<std::string_view> segments;
  std::string_view rest = joined;
  while (!rest.empty()) {
    const std::size_t slash = rest.find('/');
    const std::string_view segment = rest.substr(0, slash);
    if (segment == "..") {
      if (!segments.empty()) segments.pop_back();
    } else if (!segment.empty() && segment != ".") {
      segments.push_back(segment);
    }
    if (slash == std::string_view::npos) break;
    rest.remove_prefix(slash + 1);
  }
  std::string out;
  for (const std::string_view segment : segments) {
    if (!out.empty()) out.push_back('/');
    out.append(segment);
  }
  return out;
}

WorkbookResult<std::vector<Relationship>> parseRelationships(const std::string& part, std::string_view xmlText,
                                                            std::string_view sourceFolder) {
  std::vector<Relationship> out;
  xml::Reader reader(xmlText);
  PartEvents events(reader);
  for (;;) {
    const xml::Reader::Event e = events.next();
    if (e == xml::Reader::Event::error) return malformedXml(part, reader);
    if (e == xml::Reader::Event::end) break;
    if (e != xml::Reader::Event::startElement || reader.localName() != "Relationship") continue;
    if (reader.attribute("TargetMode").value_or("") == "External") continue;
    Relationship r;
    r.id = std::string(reader.attribute("Id").value_or(""));
    r.type = std::string(reader.attribute("Type").value_or(""));
    r.target = resolveTarget(sourceFolder, reader.attribute("Target").value_or(""));
    out.push_back(std::move(r));
  }
  return out;
}

std::string relationshipsPartOf(std::string_view part) {
  const std::string_view folder = folderOf(part);
  return std::string(folder) + "_rels/" + std::string(part.substr(folder.size())) + ".rels";
}

namespace {

// Excel writes characters XML cannot hold as _xHHHH_ (UTF-16 code units),
// and a literal "_x" followed so as _x005F_.
std::string decodeEscapes(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  auto unitAt = [&](std::size_t i) -> std::optional<std::uint32_t> {
    if (s.size() - i < 7 || s[i] != '_' || s[i + 1] != 'x' || s[i + 6] != '_') return std::nullopt;
    std::uint32_t value = 0;
    const auto r = std::from_chars(s.data() + i + 2, s.data() + i + 6, value, 16);
    if (r.ec != std::errc() || r.ptr != s.data() + i + 6) return std::nullopt;
    return value;
  };
  for (std::size_t i = 0; i < s.size();) {
    const std::optional<std::uint32_t> unit = s[i] == '_' ? unitAt(i) : std::nullopt;
    if (!unit) {
      out.push_back(s[i++]);
      continue;
    }
    i += 7;
    char32_t c = *unit;
    if (c >= 0xD800 && c <= 0xDBFF) {
      const std::optional<std::uint32_t> low = i < s.size() ? unitAt(i) : std::nullopt;
      if (low && *low >= 0xDC00 && *low <= 0xDFFF) {
        c = 0x10000 + ((c - 0xD800) << 10) + (*low - 0xDC00);
        i += 7;
      } else {
        c = 0xFFFD;
      }
    } else if (c >= 0xDC00 && c <= 0xDFFF) {
      c = 0xFFFD;
    }
    text::appendUtf8(out, c);
  }
  return out;
}

// An xsd:boolean attribute that says true.
bool isTrue(std::optional<std::string_view> value) { return value == "1" || value == "true"; }

std::string isoDate(const CivilDate& d) {
  std::string out;
  if (d.year < 1000) out.append(d.year < 10 ? "000" : d.year < 100 ? "00" : "0");
  appendInt(out, d.year);
  out.push_back('-');
  if (d.month < 10) out.push_back('0');
  appendInt(out, d.month);
  out.push_back('-');
  if (d.day < 10) out.push_back('0');
  appendInt(out, d.day);
  return out;
}

// YYYY-MM-DD at the start of an ISO 8601 date cell (t="d").
std::optional<CivilDate> parseIsoDate(std::string_view s) {
  if (s.size() < 10 || s[4] != '-' || s[7] != '-' || (s.size() > 10 && s[10] != 'T')) return std::nullopt;
  int y = 0, m = 0, d = 0;
  for (auto [from, length, value] : {std::tuple{0, 4, &y}, std::tuple{5, 2, &m}, std::tuple{8, 2, &d}}) {
    const char* first = s.data() + from;
    const auto r = std::from_chars(first, first + length, *value);
    if (r.ec != std::errc() || r.ptr != first + length) return std::nullopt;
  }
  // Excel's dates run from 1900 to 9999; an earlier year is text to it, and
  // so to us.
  if (y < 1900 || m < 1 || m > 12 || d < 1 || d > daysInMonth(y, m)) return std::nullopt;
  return CivilDate{y, m, d};
}

void finishDate(Cell& cell, double serial, bool date1904) {
  cell.number = serial;
  cell.date = dateFromSerial(serial, date1904);
  if (cell.date) {
    cell.kind = CellKind::date;
    cell.text = isoDate(*cell.date);
  } else if (!date1904 && serial >= 60 && serial < 61) {
    cell.kind = CellKind::date;
    cell.text = "1900-02-29";  // what Excel shows; no such day was
  }
}

// A zip entry as the XML reader's source; it keeps the entry's failure.
class EntrySource final : public xml::Source {
public:
  explicit EntrySource(zip::EntryReader entry) : entry_(std::move(entry)) {}
  Status more(std::string& buffer) override {
    WorkbookResult<bool> read = entry_.read(buffer);
    if (!read) {
      error_ = read.error();
      return Status::failed;
    }
    return read.value() ? Status::appended : Status::ended;
  }
  const std::optional<WorkbookError>& error() const { return error_; }

private:
  zip::EntryReader entry_;
  std::optional<WorkbookError> error_;
};

}  // namespace

std::optional<CivilDate> dateFromSerial(double serial, bool date1904) {
  // Excel shows a time to the millisecond, rounded: 0.99999999 of a day is the next day.
  const double days = std::floor(serial + 0.5 / 86'400'000);
  const double last = date1904 ? 2'957'003 : 2'958'465;  // 9999-12-31
  if (!(days >= (date1904 ? 0 : 1)) || days > last) return std::nullopt;
  const auto n = static_cast<std::int64_t>(days);
  if (date1904) return civilFromDays(daysFromCivil(1904, 1, 1) + n);
  if (n == 60) return std::nullopt;
  // Serial 1 is 1 January 1900; from serial 61 (1 March) on Excel counts its 29 February.
  return civilFromDays(daysFromCivil(1899, 12, 31) + n - (n > 60 ? 1 : 0));
}

std::optional<double> parseNumber(std::string_view s) {
  std::size_t i = 0;
  auto digits = [&] {
    const std::size_t start = i;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
    return i > start;
  };
  if (i < s.size() && (s[i] == '-' || s[i] == '+')) ++i;
  const bool whole = digits();
  bool fraction = false;
  if (i < s.size() && s[i] == '.') {
    ++i;
    fraction = digits();
  }
  if (!whole && !fraction) return std::nullopt;
  if (i < s.size() && (s[i] == 'E' || s[i] == 'e')) {
    ++i;
    if (i < s.size() && (s[i] == '-' || s[i] == '+')) ++i;
    if (!digits()) return std::nullopt;
  }
  if (i != s.size() || s.size() > 400) return std::nullopt;
  // strtod in the C locale, which this program never changes: std::from_chars
  // for double is missing from some standard libraries the page is built with.
  char buffer[401];
  std::copy(s.begin(), s.end(), buffer);
  buffer[s.size()] = '\0';
  const double value = std::strtod(buffer, nullptr);
  if (!std::isfinite(value)) return std::nullopt;
  return value;
}

void appendGeneralNumber(std::string& out, double value) {
  if (value == 0 || !std::isfinite(value)) {
    out.push_back('0');
    return;
  }
  // 15 significant digits, rounded: a double whose shortest text is shorter
  // rounds to that text, with zeros after it that are dropped below. printf
  // in the C locale, which this program never changes.
  char buffer[40];
  const int n = std::snprintf(buffer, sizeof buffer, "%.14e", value);
  const std::string_view text(buffer, n > 0 ? static_cast<std::size_t>(n) : 0);
  const std::size_t e = text.find('e');
  if (e == std::string_view::npos) {
    out.push_back('0');
    return;
  }
  const bool negative = text.front() == '-';
  std::string digits;
  for (const char c : text.substr(0, e)) {
    if (c >= '0' && c <= '9') digits.push_back(c);
  }
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
  int exponent = 0;
  std::from_chars(text.data() + e + (text[e + 1] == '+' ? 2 : 1), text.data() + text.size(), exponent);
  if (negative) out.push_back('-');
  if (exponent >= 15 || exponent < -9) {
    out.push_back(digits.front());
    if (digits.size() > 1) out.append(".").append(digits, 1);
    out.append(exponent < 0 ? "E-" : "E+");
    const int magnitude = exponent < 0 ? -exponent : exponent;
    if (magnitude < 10) out.push_back('0');
    appendInt(out, magnitude);
  } else if (exponent < 0) {
    out.append("0.").append(static_cast<std::size_t>(-exponent - 1), '0').append(digits);
  } else {
    const auto whole = static_cast<std::size_t>(exponent) + 1;
    if (digits.size() <= whole) {
      out.append(digits).append(whole - digits.size(), '0');
    } else {
      out.append(digits, 0, whole).append(".").append(digits, whole);
    }
  }
}

bool isBuiltInDateFormat(std::uint32_t id) {
  return (id >= 14 && id <= 22) || (id >= 27 && id <= 36) || (id >= 45 && id <= 47) || (id >= 50 && id <= 58);
}

bool isDateFormatCode(std::string_view code) {
  for (std::size_t i = 0; i < code.size(); ++i) {
    const char c = code[i];
    if (c == '"') {
      const std::size_t close = code.find('"', i + 1);
      if (close == std::string_view::npos) return false;
      i = close;
    } else if (c == '[') {
      const std::size_t close = code.find(']', i + 1);
      if (close == std::string_view::npos) return false;
      i = close;
    } else if (c == '\\' || c == '_' || c == '*') {
      ++i;  // an escaped character, a space as wide as one, a fill character
    } else if ((c == 'E' || c == 'e') && i + 1 < code.size() && (code[i + 1] == '+' || code[i + 1] == '-')) {
      ++i;  // scientific notation
    } else if (startsWithIgnoringCase(code.substr(i), "general")) {
      i += 6;
    } else {
      const char l = lower(c);
      if (l == 'y' || l == 'm' || l == 'd' || l == 'g' || l == 'e') return true;
    }
  }
  return false;
}

std::optional<CellPosition> parseCellReference(std::string_view reference) {
  std::size_t i = 0;
  std::uint32_t column = 0;
  while (i < reference.size() && reference[i] >= 'A' && reference[i] <= 'Z' && i < 3) {
    column = column * 26 + static_cast<std::uint32_t>(reference[i] - 'A' + 1);
    ++i;
  }
  if (i == 0 || column > kMaxColumns) return std::nullopt;
  std::uint32_t row = 0;
  const auto r = std::from_chars(reference.data() + i, reference.data() + reference.size(), row);
  if (r.ec != std::errc() || r.ptr != reference.data() + reference.size() || reference[i] == '0' || row == 0 ||
      row > kMaxRows) {
    return std::nullopt;
  }
  return CellPosition{row - 1, column - 1};
}

WorkbookResult<std::string> Workbook::readPart(const std::string& name, bool required) {
  const zip::Entry* entry = archive_.find(name);
  if (entry == nullptr) {
    if (required) return malformed(name, "この部品がありません");
    return std::string();
  }
  return archive_.read(*entry, *inflater_, kMaxWholePart);
}

namespace {

// A zip that holds another kind of document than a workbook, told by its
// parts: what it is and what to do. Nullopt for anything else, a workbook
// among them.
std::optional<WorkbookError> otherDocument(zip::Archive& archive, const Inflater& inflater) {
  const auto other = [](FileKind kind, std::string_view what) {
    return notWorkbookError(WorkbookProblem::notWorkbook, kind, std::string(what) + "で、Excel のブックではありません");
  };
  if (archive.entries().empty()) return other(FileKind::emptyZip, "中身のない zip ファイル");
  // An OpenDocument file names its kind in its first part, "mimetype".
  if (const zip::Entry* mimetype = archive.find("mimetype")) {
    WorkbookResult<std::string> type = archive.read(*mimetype, inflater, 256);
    if (type && type.value().rfind("application/vnd.oasis.opendocument.spreadsheet", 0) == 0) {
      return other(FileKind::ods, "OpenDocument のスプレッドシート（.ods）");
    }
    if (type && type.value().rfind("application/vnd.oasis.opendocument.", 0) == 0) {
      return other(FileKind::openDocument, "OpenDocument の文書");
    }
  }
  // Numbers (and Apple's other iWork programs) keep the document in Index/.
  if (archive.find("Index/Document.iwa") != nullptr) return other(FileKind::numbers, "Apple の Numbers のファイル");
  const auto holdsFolder = [&](std::string_view folder) {
    return std::any_of(archive.entries().begin(), archive.entries().end(),
                       [&](const zip::Entry& e) { return startsWithIgnoringCase(e.name, folder); });
  };
  if (!holdsFolder("xl/")) {
    if (holdsFolder("word/")) return other(FileKind::docx, "Word の文書（.docx）");
    if (holdsFolder("ppt/")) return other(FileKind::pptx, "PowerPoint のプレゼンテーション（.pptx）");
  }
  return std::nullopt;
}

}  // namespace

WorkbookResult<Workbook> Workbook::open(io::RandomAccessInput& file, const Inflater& inflater,
                                        std::uint64_t inflateBudget) {
  WorkbookResult<zip::Archive> archive = zip::Archive::open(file, inflateBudget);
  if (!archive) return archive.error();
  Workbook book(std::move(archive.value()), inflater);
  if (auto other = otherDocument(book.archive_, inflater)) return *other;

  // The package's relationships name the workbook part.
  std::string mainPart;
  {
    const WorkbookResult<std::string> rels = book.readPart("_rels/.rels", false);
    if (!rels) return rels.error();
    // Without the package's relationships, the workbook part where Excel puts it.
    const auto list = parseRelationships("_rels/.rels", rels.value().empty() ? "<none/>" : rels.value(), "");
    if (!list) return list.error();
    for (const Relationship& r : list.value()) {
      if (endsWith(r.type, kOfficeDocument)) mainPart = r.target;
    }
  }
  if (mainPart.empty()) mainPart = "xl/workbook.xml";
  const auto binaryAdvice = [] {
    return notWorkbookError(WorkbookProblem::binaryWorkbook, FileKind::xlsb, "Excel バイナリ ブック（.xlsb）で、読めません");
  };
  if (endsWith(mainPart, ".bin")) return binaryAdvice();
  if (book.archive_.find(mainPart) == nullptr) {
    if (book.archive_.find("xl/workbook.bin") != nullptr) return binaryAdvice();
    return workbookError(WorkbookProblem::notWorkbook,
                         "zip ファイルですが、Excel のブックではありません（ブックの本体 xl/workbook.xml がありません）");
  }

  // The workbook part: the sheets in order, and the date system.
  struct Listed {
    SheetInfo info;
    std::string id;
  };
  std::vector<Listed> listed;
  {
    const WorkbookResult<std::string> part = book.readPart(mainPart, true);
    if (!part) return part.error();
    xml::Reader reader(part.value());
    PartEvents events(reader);
    for (;;) {
      const xml::Reader::Event e = events.next();
      if (e == xml::Reader::Event::error) return malformedXml(mainPart, reader);
      if (e == xml::Reader::Event::end) break;
      if (e != xml::Reader::Event::startElement) continue;
      const std::string_view local = reader.localName();
      if (local == "workbookPr") {
        book.date1904_ = isTrue(reader.attribute("date1904"));
      } else if (local == "sheet") {
        Listed s;
        s.info.name = std::string(reader.attribute("name").value_or(""));
        const std::string_view state = reader.attribute("state").value_or("visible");
        s.info.visibility = state == "hidden"       ? Visibility::hidden
                            : state == "veryHidden" ? Visibility::veryHidden
                                                    : Visibility::visible;
        s.id = std::string(relationshipId(reader).value_or(""));
        listed.push_back(std::move(s));
      }
    }
  }

  // The workbook's relationships: where each sheet, the shared strings and the styles are.
  std::string sharedStringsPart;
  std::string stylesPart;
  {
    const std::string relsPart = relationshipsPartOf(mainPart);
    const WorkbookResult<std::string> rels = book.readPart(relsPart, true);
    if (!rels) return rels.error();
    const auto list = parseRelationships(relsPart, rels.value(), folderOf(mainPart));
    if (!list) return list.error();
    for (const Relationship& r : list.value()) {
      if (endsWith(r.type, kSharedStrings)) sharedStringsPart = r.target;
      if (endsWith(r.type, kStyles)) stylesPart = r.target;
    }
    for (Listed& s : listed) {
      const auto found = std::find_if(list.value().begin(), list.value().end(),
                                      [&](const Relationship& r) { return r.id == s.id; });
      if (found == list.value().end()) {
        return malformed(mainPart, "シート「" + text::quoteFileText(s.info.name) + "」の部品が見つかりません");
      }
      s.info.part = found->target;
      s.info.isWorksheet = endsWith(found->type, kWorksheet);
      book.sheets_.push_back(std::move(s.info));
    }
    // Each sheet has a part of its own: a part listed again would be read
    // again, as often as the list says, for nothing.
    std::map<std::string, std::size_t> parts;  // by the part's name in lower case: its sheet
    for (std::size_t i = 0; i < book.sheets_.size(); ++i) {
      const auto [at, fresh] = parts.emplace(lowerAscii(book.sheets_[i].part), i);
      if (!fresh) {
        return malformed(mainPart, "シート「" + text::quoteFileText(book.sheets_[at->second].name) + "」と「" +
                                       text::quoteFileText(book.sheets_[i].name) + "」が同じ部品 " +
                                       text::quoteFileText(book.sheets_[i].part) + " を指しています");
      }
    }
  }

  // A part the relationships name must be there: without it the cells that
  // point into it, or their formats, would be read wrong.
  const std::string relsPart = relationshipsPartOf(mainPart);
  for (const std::string* named : {&sharedStringsPart, &stylesPart}) {
    if (!named->empty() && book.archive_.find(*named) == nullptr) {
      return workbookError(WorkbookProblem::damaged, "ブックが壊れています: 部品 " + text::quoteFileText(*named) +
                                                         " がありません（" + text::quoteFileText(relsPart) +
                                                         " に書かれている部品です）");
    }
  }

  if (const zip::Entry* entry = sharedStringsPart.empty() ? nullptr : book.archive_.find(sharedStringsPart)) {
    // Read as it is inflated: memory follows the strings, not the part.
    WorkbookResult<zip::EntryReader> opened = book.archive_.openEntry(*entry, *book.inflater_);
    if (!opened) return opened.error();
    EntrySource source(std::move(opened.value()));
    xml::Reader reader(source);
    PartEvents events(reader);
    std::string current;
    bool inItem = false;
    int inPhonetic = 0;  // inside <rPh>: furigana, not part of the text
    bool inText = false;
    for (;;) {
      const xml::Reader::Event e = events.next();
      if (e == xml::Reader::Event::error) {
        if (reader.sourceFailed() && source.error()) return *source.error();
        return malformedXml(sharedStringsPart, reader);
      }
      if (e == xml::Reader::Event::end) break;
      const std::string_view local = reader.localName();
      if (e == xml::Reader::Event::startElement) {
        if (local == "si") {
          inItem = true;
          current.clear();
        } else if (local == "rPh") {
          ++inPhonetic;
        } else if (local == "t") {
          inText = inItem && inPhonetic == 0;
        }
      } else if (e == xml::Reader::Event::endElement) {
        if (local == "si") {
          inItem = false;
          book.sharedStrings_.push_back(decodeEscapes(current));
        } else if (local == "rPh") {
          --inPhonetic;
        } else if (local == "t") {
          inText = false;
        }
      } else if (e == xml::Reader::Event::text && inText) {
        current.append(reader.text());
        if (current.size() > kMaxCellBytes) return malformed(sharedStringsPart, kCellTooLong);
      }
    }
  }

  // The main part's content type tells a workbook with macros, or a
  // template, whose copy Excel opens only under its own extension.
  if (const zip::Entry* types = book.archive_.find("[Content_Types].xml")) {
    if (WorkbookResult<std::string> text = book.archive_.read(*types, inflater, kMaxWholePart)) {
      constexpr std::pair<std::string_view, std::string_view> kKinds[] = {
          {"sheet.macroEnabled.main+xml", ".xlsm"},
          {"template.macroEnabled.main+xml", ".xltm"},
          {"spreadsheetml.template.main+xml", ".xltx"},
      };
      for (const auto& [type, extension] : kKinds) {
        if (text.value().find(type) != std::string::npos) book.extension_ = extension;
      }
    }
  }
  book.stylesPart_ = stylesPart;
  book.mainPart_ = mainPart;
  if (!stylesPart.empty()) {
    const WorkbookResult<std::string> part = book.readPart(stylesPart, false);
    if (!part) return part.error();
    xml::Reader reader(part.value());
    PartEvents events(reader);
    std::map<std::uint32_t, std::size_t> custom;  // numFmtId: its code in formatCodes_
    std::vector<std::uint32_t> formats;          // of each cell format, in order
    // Only the workbook's list of formats and of cell formats count: a
    // differential format (dxf) has a numFmt of its own too.
    bool inNumFmts = false;
    bool inCellXfs = false;
    for (;;) {
      const xml::Reader::Event e = events.next();
      if (e == xml::Reader::Event::error) return malformedXml(stylesPart, reader);
      if (e == xml::Reader::Event::end) break;
      const std::string_view local = reader.localName();
      if (e == xml::Reader::Event::endElement) {
        if (local == "cellXfs") inCellXfs = false;
        if (local == "numFmts") inNumFmts = false;
      }
      if (e != xml::Reader::Event::startElement) continue;
      if (local == "cellXfs") {
        inCellXfs = true;
      } else if (local == "numFmts") {
        inNumFmts = true;
      } else if ((local == "numFmt" && inNumFmts) || (local == "xf" && inCellXfs)) {
        std::uint32_t id = 0;
        const std::string_view text = reader.attribute("numFmtId").value_or("0");
        const auto r = std::from_chars(text.data(), text.data() + text.size(), id);
        if (r.ec != std::errc() || r.ptr != text.data() + text.size()) {
          return malformed(stylesPart, "数値の書式の番号「" + text::quoteFileText(text) + "」が正しくありません");
        }
        if (local == "numFmt") {
          custom[id] = book.formatCodes_.size();
          book.formatCodes_.emplace_back(reader.attribute("formatCode").value_or(""));
        } else {
          formats.push_back(id);
        }
      }
    }
    // formatCodes_ is whole: the views into it stay put from here on.
    book.cellStyles_.reserve(formats.size());
    for (const std::uint32_t id : formats) {
      CellStyle style;
      style.format.id = id;
      if (const auto found = custom.find(id); found != custom.end()) {
        style.format.code = book.formatCodes_[found->second];
        style.date = isDateFormatCode(style.format.code);
      } else {
        style.date = isBuiltInDateFormat(id);
      }
      book.cellStyles_.push_back(style);
    }
  }
  return book;
}

namespace {

// "C1:XFD1048576".
std::string rangeName(const CellRange& range) {
  std::string out;
  for (const auto& [row, column] : {std::pair{range.firstRow, range.firstColumn}, std::pair{range.lastRow, range.lastColumn}}) {
    if (!out.empty()) out.push_back(':');
    char letters[3];
    std::size_t count = 0;
    for (std::uint32_t c = column + 1; c > 0; c = (c - 1) / 26) letters[count++] = static_cast<char>('A' + (c - 1) % 26);
    while (count > 0) out.push_back(letters[--count]);
    appendInt(out, std::uint64_t{row} + 1);
  }
  return out;
}

// Two merged areas that share a cell, which Excel never writes; nullopt when
// none do. A sweep down the rows: the areas open at a row never overlap one
// another, so a new one need only be held to its neighbours by column.
std::optional<std::pair<CellRange, CellRange>> overlappingRanges(std::vector<CellRange> ranges) {
  std::sort(ranges.begin(), ranges.end(),
            [](const CellRange& a, const CellRange& b) { return a.firstRow < b.firstRow; });
  std::map<std::uint32_t, std::size_t> open;  // by first column: the area, in ranges
  // The open areas by their last row, first to close on top: (last row, first column).
  std::priority_queue<std::pair<std::uint32_t, std::uint32_t>, std::vector<std::pair<std::uint32_t, std::uint32_t>>,
                      std::greater<>>
      closing;
  for (std::size_t i = 0; i < ranges.size(); ++i) {
    const CellRange& r = ranges[i];
    for (; !closing.empty() && closing.top().first < r.firstRow; closing.pop()) open.erase(closing.top().second);
    auto next = open.lower_bound(r.firstColumn);
    if (next != open.end() && ranges[next->second].firstColumn <= r.lastColumn) {
      return std::pair{ranges[next->second], r};
    }
    if (next != open.begin() && ranges[std::prev(next)->second].lastColumn >= r.firstColumn) {
      return std::pair{ranges[std::prev(next)->second], r};
    }
    open.emplace(r.firstColumn, i);
    closing.emplace(r.lastRow, r.firstColumn);
  }
  return std::nullopt;
}

enum class CellType { number, sharedString, inlineString, formulaString, boolean, error, date, other };

CellType cellTypeOf(std::string_view t) {
  if (t == "n") return CellType::number;
  if (t == "s") return CellType::sharedString;
  if (t == "inlineStr") return CellType::inlineString;
  if (t == "str") return CellType::formulaString;
  if (t == "b") return CellType::boolean;
  if (t == "e") return CellType::error;
  if (t == "d") return CellType::date;
  return CellType::other;
}

// Text as decodeEscapes gives it, into `out`'s storage.
void assignDecoded(std::string& out, std::string_view s) {
  if (s.find("_x") == std::string_view::npos) {
    out.assign(s);
  } else {
    out = decodeEscapes(s);
  }
}

}  // namespace

struct SheetReader::State {
  State(const Workbook& book, std::string part, zip::EntryReader entry)
      : book(book), name(std::move(part)), source(std::move(entry)), reader(source), events(reader) {}

  const Workbook& book;
  std::string name;
  EntrySource source;
  xml::Reader reader;
  PartEvents events;
  bool worksheet = true;
  bool done = false;
  std::int64_t lastRow = -1;
  std::vector<CellRange> merged;
  std::vector<ColumnSpan> hiddenColumns;
  std::optional<std::uint32_t> statedColumns;
  std::string value;
  std::string badType;
};

SheetReader::SheetReader(std::unique_ptr<State> state) : state_(std::move(state)) {}
SheetReader::~SheetReader() = default;

const std::vector<CellRange>& SheetReader::merged() const { return state_->merged; }

const std::vector<ColumnSpan>& SheetReader::hiddenColumns() const { return state_->hiddenColumns; }

std::optional<std::uint32_t> SheetReader::statedColumns() const { return state_->statedColumns; }

WorkbookResult<std::unique_ptr<SheetRows>> Workbook::openSheet(std::size_t index) {
  const SheetInfo& info = sheets_[index];
  zip::EntryReader entry;
  if (info.isWorksheet) {
    const zip::Entry* found = archive_.find(info.part);
    if (found == nullptr) return malformed(info.part, "この部品がありません");
    WorkbookResult<zip::EntryReader> opened = archive_.openEntry(*found, *inflater_);
    if (!opened) return opened.error();
    entry = std::move(opened.value());
  }
  auto state = std::make_unique<SheetReader::State>(*this, info.part, std::move(entry));
  state->worksheet = info.isWorksheet;
  return std::unique_ptr<SheetRows>(new SheetReader(std::move(state)));
}

WorkbookResult<bool> SheetReader::next(Row& row) {
  State& st = *state_;
  if (!st.worksheet || st.done) return false;
  const Workbook& book = st.book;
  const std::string& name = st.name;
  xml::Reader& reader = st.reader;
  std::string& value = st.value;

  // A failure of the entry's own comes first, as when the part was read
  // whole before its XML; then a byte XML forbids anywhere in it.
  auto settle = [&](WorkbookError error, bool xmlError) -> WorkbookError {
    st.done = true;
    if (!reader.sourceFailed() && !reader.readToEnd() && !reader.sourceFailed() && !xmlError) {
      error = malformedXml(name, reader);
    }
    if (reader.sourceFailed() && st.source.error()) return *st.source.error();
    return error;
  };
  auto badCell = [&](std::string_view what) { return settle(malformed(name, what), false); };

  bool inRow = false;
  std::int64_t lastColumn = -1;
  bool sorted = true;  // the row's cells came in column order
  std::size_t used = 0;  // cells of row.cells filled
  // The cell being read.
  Cell* cell = nullptr;
  CellType type = CellType::number;
  std::uint32_t style = 0;
  bool hasValue = false;
  bool inValue = false;
  bool inInline = false;
  int inPhonetic = 0;
  bool inText = false;

  for (;;) {
    const xml::Reader::Event e = st.events.next();
    if (e == xml::Reader::Event::error) {
      if (reader.sourceFailed() && st.source.error()) {
        st.done = true;
        return *st.source.error();
      }
      return settle(malformedXml(name, reader), true);
    }
    if (e == xml::Reader::Event::end) break;
    if (e == xml::Reader::Event::text) {
      if (inValue || inText) {
        value.append(reader.text());
        if (value.size() > kMaxCellBytes) return badCell(kCellTooLong);
      }
      continue;
    }
    const std::string_view local = reader.localName();
    if (e == xml::Reader::Event::startElement) {
      if (local == "c" && inRow) {
        hasValue = false;
        value.clear();
        std::int64_t column = lastColumn + 1;
        if (const auto r = reader.attribute("r")) {
          const std::optional<CellPosition> p = parseCellReference(*r);
          if (!p || p->row != row.index) return badCell("セル番地「" + text::quoteFileText(*r) + "」が正しくありません");
          column = p->column;
        }
        if (column >= static_cast<std::int64_t>(kMaxColumns)) return badCell("列が多すぎます");
        if (column <= lastColumn) sorted = false;
        lastColumn = column;
        // The row's cells are reused, and their texts' storage with them.
        if (used == row.cells.size()) row.cells.emplace_back();
        cell = &row.cells[used];
        cell->column = static_cast<std::uint32_t>(column);
        cell->kind = CellKind::text;
        cell->formula = false;
        cell->text.clear();
        cell->number = 0;
        cell->date.reset();
        const std::string_view t = reader.attribute("t").value_or("n");
        type = cellTypeOf(t);
        if (type == CellType::other) st.badType.assign(t);
        style = 0;
        if (const auto sAttr = reader.attribute("s")) {
          const auto parsed = std::from_chars(sAttr->data(), sAttr->data() + sAttr->size(), style);
          if (parsed.ec != std::errc() || parsed.ptr != sAttr->data() + sAttr->size()) {
            return badCell("セルの書式の番号「" + text::quoteFileText(*sAttr) + "」が正しくありません");
          }
        }
        cell->format = style < book.cellStyles_.size() ? book.cellStyles_[style].format : NumberFormat{};
      } else if (cell != nullptr && local == "v") {
        inValue = true;
        hasValue = true;
      } else if (cell != nullptr && local == "f") {
        cell->formula = true;
      } else if (cell != nullptr && local == "is") {
        inInline = true;
        hasValue = true;
      } else if (inInline && local == "rPh") {
        ++inPhonetic;
      } else if (inInline && local == "t") {
        inText = inPhonetic == 0;
      } else if (local == "row") {
        std::int64_t index = st.lastRow + 1;
        if (const auto r = reader.attribute("r")) {
          std::uint32_t n = 0;
          const auto parsed = std::from_chars(r->data(), r->data() + r->size(), n);
          if (parsed.ec != std::errc() || parsed.ptr != r->data() + r->size() || n == 0 || n > kMaxRows) {
            return badCell("行番号「" + text::quoteFileText(*r) + "」が正しくありません");
          }
          index = static_cast<std::int64_t>(n) - 1;
        }
        if (index <= st.lastRow) {
          return badCell("行 " + decimal(static_cast<std::uint64_t>(index) + 1) + " が順に並んでいません");
        }
        if (index >= static_cast<std::int64_t>(kMaxRows)) return badCell("行が多すぎます");
        st.lastRow = index;
        lastColumn = -1;
        sorted = true;
        row.index = static_cast<std::uint32_t>(index);
        row.hidden = isTrue(reader.attribute("hidden"));
        used = 0;
        inRow = true;
      } else if (local == "col") {
        // A column's look: only whether it is hidden is kept. A range out
        // of the grid is cut to it, one that makes no sense left out.
        std::uint32_t first = 0, last = 0;
        const auto number = [](std::optional<std::string_view> text, std::uint32_t& n) {
          if (!text) return false;
          const auto r = std::from_chars(text->data(), text->data() + text->size(), n);
          return r.ec == std::errc() && r.ptr == text->data() + text->size() && n > 0;
        };
        if (isTrue(reader.attribute("hidden")) && number(reader.attribute("min"), first) &&
            number(reader.attribute("max"), last) && first <= last && first <= kMaxColumns) {
          st.hiddenColumns.push_back(ColumnSpan{first - 1, std::min(last, kMaxColumns) - 1});
        }
      } else if (local == "dimension") {
        const std::string_view ref = reader.attribute("ref").value_or("");
        const std::size_t colon = ref.find(':');
        if (const auto last = parseCellReference(colon == std::string_view::npos ? ref : ref.substr(colon + 1))) {
          st.statedColumns = last->column + 1;
        }
      } else if (local == "mergeCell") {
        const std::string_view ref = reader.attribute("ref").value_or("");
        const std::size_t colon = ref.find(':');
        const auto first = parseCellReference(ref.substr(0, colon));
        const auto last = colon == std::string_view::npos ? first : parseCellReference(ref.substr(colon + 1));
        if (!first || !last || last->row < first->row || last->column < first->column) {
          return badCell("結合セルの範囲「" + text::quoteFileText(ref) + "」が正しくありません");
        }
        st.merged.push_back(CellRange{first->row, first->column, last->row, last->column});
      }
      continue;
    }
    // endElement
    if (local == "v") {
      inValue = false;
    } else if (local == "is") {
      inInline = false;
    } else if (local == "rPh" && inInline) {
      --inPhonetic;
    } else if (local == "t") {
      inText = false;
    } else if (local == "row") {
      inRow = false;
      row.cells.resize(used);
      if (used == 0) {
        if (row.hidden) return true;
        continue;
      }
      if (!sorted) {
        // Each column once, the last cell written for it standing.
        std::stable_sort(row.cells.begin(), row.cells.end(),
                         [](const Cell& a, const Cell& b) { return a.column < b.column; });
        std::vector<Cell> unique;
        for (Cell& c : row.cells) {
          if (!unique.empty() && unique.back().column == c.column) unique.pop_back();
          unique.push_back(std::move(c));
        }
        row.cells = std::move(unique);
      }
      return true;
    } else if (local == "c" && cell != nullptr) {
      Cell& c = *cell;
      cell = nullptr;
      if (!hasValue) continue;  // a formatted blank, or a formula without its value
      switch (type) {
        case CellType::sharedString: {
          std::uint32_t n = 0;
          const auto parsed = std::from_chars(value.data(), value.data() + value.size(), n);
          if (parsed.ec != std::errc() || parsed.ptr != value.data() + value.size() || n >= book.sharedStrings_.size()) {
            return badCell("共有文字列の番号「" + text::quoteFileText(value) + "」がありません");
          }
          c.kind = CellKind::text;
          c.text.assign(book.sharedStrings_[n]);
          break;
        }
        case CellType::inlineString:
        case CellType::formulaString:
          c.kind = CellKind::text;
          assignDecoded(c.text, value);
          break;
        case CellType::boolean:
          if (value != "0" && value != "1") return badCell("真偽値「" + text::quoteFileText(value) + "」が正しくありません");
          c.kind = CellKind::boolean;
          c.number = value == "1" ? 1 : 0;
          c.text.assign(value == "1" ? "TRUE" : "FALSE");
          break;
        case CellType::error:
          c.kind = CellKind::error;
          c.text.assign(value);
          break;
        case CellType::date:
          c.date = parseIsoDate(value);
          c.kind = c.date ? CellKind::date : CellKind::text;
          if (c.date) {
            c.text = isoDate(*c.date);
          } else {
            c.text.assign(value);
          }
          break;
        case CellType::number: {
          if (value.empty()) continue;
          const std::optional<double> number = parseNumber(value);
          if (!number) return badCell("数値「" + text::quoteFileText(value) + "」が正しくありません");
          c.kind = CellKind::number;
          c.number = *number;
          c.text.assign(value);
          if (style < book.cellStyles_.size() && book.cellStyles_[style].date) finishDate(c, *number, book.date1904_);
          break;
        }
        case CellType::other:
          return badCell("セルの型「" + text::quoteFileText(st.badType) + "」が正しくありません");
      }
      ++used;
    }
  }
  st.done = true;
  if (const std::optional<std::pair<CellRange, CellRange>> both = overlappingRanges(st.merged)) {
    return malformed(name, "結合セルの範囲「" + rangeName(both->first) + "」と「" + rangeName(both->second) +
                               "」が重なっています（Excel では作れない結合で、ブックが壊れています）");
  }
  return false;
}

}  // namespace workbook
