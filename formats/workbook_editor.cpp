// The user's workbook written again with cells added. Each part is copied
// as it is stored, in its place, but for what must change: the worksheet
// parts of the sheets given cells, the styles (looks appended after the
// user's, so that no index of theirs moves) and a table that holds the
// cells' rows (widened over them). A sheet is edited as bytes, in step
// with its rows as the roster reads them: every byte of the user's stays as
// written, the added cells go before each row's end, and its head (the used
// range, the panes, the columns' widths) is written last, as compressed
// data of its own in front of the rest.
#include <algorithm>
#include <charconv>
#include <deque>
#include <cmath>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "base/decimal.h"
#include "formats/raw_xml.h"
#include "formats/workbook.h"
#include "formats/workbook_parts.h"
#include "formats/workbook_writer.h"
#include "formats/xml_text.h"
#include "formats/zip_format.h"
#include "formats/zip_writer.h"
#include "text/quote.h"

namespace workbook {

namespace {

using namespace std::string_view_literals;
using rawxml::Tag;

// Written XML is compressed in pieces of about this many bytes.
constexpr std::size_t kPiece = std::size_t{256} << 10;
// The bytes read and copied are let go once this many have gathered.
constexpr std::size_t kKeep = std::size_t{1} << 20;
// The most a part read whole to be edited (styles, a table) may hold.
constexpr std::uint64_t kMaxEditedPart = std::uint64_t{64} << 20;
// The first number format id a workbook may give a code of its own.
constexpr std::uint32_t kFirstCustomFormat = 164;
// Days from 1900-01-01's serial count to 1904-01-01's (serial 0 of the 1904 system).
constexpr double k1904Offset = 1462;

// The two strings go into the workbook when finish() adds a styles part of its own: the content
// type into [Content_Types].xml, the relationship type into the main part's relationships. A
// workbook that has a styles part uses neither.
constexpr std::string_view kStylesType = "application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml";
constexpr std::string_view kStylesRelationship =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles";
// What a workbook without a styles part has: Excel's defaults.
constexpr std::string_view kDefaultStyles =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
    "<styleSheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
    "<fonts count=\"1\"><font><sz val=\"11\"/><name val=\"Calibri\"/><family val=\"2\"/></font></fonts>"
    "<fills count=\"2\"><fill><patternFill patternType=\"none\"/></fill><fill><patternFill patternType=\"gray125\"/></fill></fills>"
    "<borders count=\"1\"><border><left/><right/><top/><bottom/><diagonal/></border></borders>"
    "<cellStyleXfs count=\"1\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\"/></cellStyleXfs>"
    "<cellXfs count=\"1\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\"/></cellXfs>"
    "<cellStyles count=\"1\"><cellStyle name=\"Normal\" xfId=\"0\" builtinId=\"0\"/></cellStyles>"
    "</styleSheet>";

WorkbookError damagedPart(std::string_view part, std::string_view what) {
  return workbookError(WorkbookProblem::malformedXml,
                       "ブックの部品 " + text::quoteFileText(part) + " の XML が正しくありません: " + std::string(what));
}

WorkbookError writeFailure(const Error& error) {
  return workbookError(WorkbookProblem::writeFailed, "結果を書き込めませんでした: " + error.message());
}

// The whole text must be the number: from_chars stops at the first character that is no digit, and
// the check of r.ptr then refuses the rest. So "12" gives 12, while "", "-1", " 5", "5x" and
// "4294967296" (one past the 32-bit range) give nullopt.
std::optional<std::uint32_t> number(std::string_view text) {
  std::uint32_t n = 0;
  const auto r = std::from_chars(text.data(), text.data() + text.size(), n);
  if (r.ec != std::errc() || r.ptr != text.data() + text.size()) return std::nullopt;
  return n;
}

std::string decimal(std::uint64_t n) {
  std::string s;
  appendInt(s, n);
  return s;
}

// Bytes outside A to Z come back as they are, so the UTF-8 bytes of Japanese names are compared
// exactly.
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Whether two names are the same to Excel, which tells ASCII letters apart
// from no case.
bool sameName(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return lower(x) == lower(y); });
}

// A range reference "A1:E20" (or one cell "A1").
std::optional<CellRange> parseRange(std::string_view ref) {
  // Without a colon, substr(0, npos) is the whole text and the one cell serves as both corners.
  // "A1:E20" gives rows 0 to 19 and columns 0 to 4; one corner that can't be read makes the whole
  // range nullopt.
  const std::size_t colon = ref.find(':');
  const std::optional<CellPosition> first = parseCellReference(ref.substr(0, colon));
  const std::optional<CellPosition> last =
      colon == std::string_view::npos ? first : parseCellReference(ref.substr(colon + 1));
  if (!first || !last) return std::nullopt;
  return CellRange{first->row, first->column, last->row, last->column};
}

std::string rangeText(const CellRange& range) {
  std::string s;
  appendRange(s, range);
  return s;
}

// A part being written: compressed as it comes when there is a deflater,
// its CRC-32 and size counted.
struct PartData {
  // The CRC and size are those of the uncompressed bytes even when the pieces hold compressed
  // ones, as a zip entry records them. The pieces are written one after the other as the data of
  // one entry; an edited sheet has two, its head and the rest.
  std::uint16_t method = zip::kStored;
  std::uint32_t crc = 0;
  std::uint64_t size = 0;
  std::vector<std::string> pieces;
};

// A part written whole.
WorkbookResult<PartData> wholePart(std::string_view xml, const Deflater* deflater) {
  PartData part;
  // Taken from the XML before compression, whichever way the part is then stored.
  part.crc = zip::crc32(0, xml);
  part.size = xml.size();
  if (deflater == nullptr) {
    part.pieces.emplace_back(xml);
    return part;
  }
  std::unique_ptr<DeflateStream> stream = deflater->start();
  if (!stream) return writeFailure(Error("ブックを圧縮できません（メモリーが足りません）"));
  std::string compressed;
  // The `true` ends the deflate stream here, since the whole part goes through in this one call.
  // endSheet() passes false for a sheet's head, which another stream follows.
  if (std::optional<std::string> problem = stream->deflate(xml, true, compressed)) {
    return writeFailure(Error("ブックを圧縮できません: " + *problem));
  }
  part.method = zip::kDeflated;
  part.pieces.push_back(std::move(compressed));
  return part;
}

// The elements of a part read whole, found by their tags: each child of
// the root by its local name, and each child's own children.
struct Element {
  Tag open;                 // its start or empty tag
  std::size_t close = 0;    // where its end tag starts (its content's end); open.end for an empty one
  std::size_t end = 0;      // past its end tag
  std::vector<std::pair<std::size_t, std::size_t>> children;  // each child element's bytes
};

struct Outline {
  Tag root;
  std::string prefix;  // of the root's name, which the elements added take
  std::map<std::string, Element, std::less<>> top;  // the first of each local name
  std::size_t rootClose = 0;
};

// Walks the tags once, counting depth: 1 is inside the root, 2 inside one of its children, 3
// inside a child's child. Offsets in the result point into `doc`, which must stay unchanged while
// they are used. Gives nullopt when the tags run out before the root closes or when the first tag
// is an end tag.
std::optional<Outline> outline(std::string_view doc) {
  Outline o;
  std::size_t depth = 0;
  Element* current = nullptr;
  std::size_t childStart = 0;
  bool rootSeen = false;
  for (std::size_t pos = 0;;) {
    const std::optional<Tag> tag = rawxml::nextTag(doc, pos);
    if (!tag) return std::nullopt;
    pos = tag->end;
    if (!rootSeen) {
      if (tag->kind == Tag::Kind::end) return std::nullopt;
      o.root = *tag;
      o.prefix = std::string(tag->prefix());
      rootSeen = true;
      // An empty root has no end tag, so rootClose is the end of its one tag. A caller that wants
      // to insert content must check the root's kind first, as finish() does.
      if (tag->kind == Tag::Kind::empty) {
        o.rootClose = tag->end;
        return o;
      }
      depth = 1;
      continue;
    }
    if (tag->kind == Tag::Kind::end) {
      if (depth == 1) {
        o.rootClose = tag->begin;
        return o;
      }
      // At depth 2 an end tag closes a child of the root, at depth 3 a child's own child. Anything
      // deeper changes the depth alone and stays inside the bytes of the child that holds it.
      if (depth == 2 && current != nullptr) {
        current->close = tag->begin;
        current->end = tag->end;
        current = nullptr;
      } else if (depth == 3 && current != nullptr) {
        current->children.emplace_back(childStart, tag->end);
      }
      --depth;
      continue;
    }
    if (depth == 1) {
      current = nullptr;
      // A child of the root counts when it has the root's prefix, so an extension's element with
      // the same local name doesn't take its place. For a repeated name try_emplace adds nothing
      // and `current` stays null, which keeps the second element's children out of the first one's
      // list.
      if (tag->prefix() == o.prefix) {
        auto [found, added] = o.top.try_emplace(std::string(tag->localName()));
        if (added) current = &found->second;
      }
      if (current != nullptr) {
        current->open = *tag;
        // Holds for an empty element as it is; for a start tag both values are replaced when its
        // end tag is met at depth 2.
        current->close = tag->end;
        current->end = tag->end;
      }
    } else if (depth == 2 && current != nullptr) {
      if (tag->kind == Tag::Kind::empty) {
        current->children.emplace_back(tag->begin, tag->end);
      } else {
        childStart = tag->begin;
      }
    }
    if (tag->kind == Tag::Kind::start) ++depth;
  }
}

// Edits of a part read whole: each replaces bytes [begin, end) with `text`.
struct Edit {
  std::size_t begin = 0;
  std::size_t end = 0;
  std::string text;
};

std::string applied(std::string_view doc, std::vector<Edit> edits) {
  // The edits must not overlap, as each copies the bytes from the end of the one before. Sorting
  // stably matters where several begin at the same offset: insertions there come out in the order
  // they were added, and an insertion added before a replacement lands in front of it.
  std::stable_sort(edits.begin(), edits.end(), [](const Edit& a, const Edit& b) { return a.begin < b.begin; });
  std::string out;
  std::size_t at = 0;
  for (const Edit& e : edits) {
    out.append(doc.substr(at, e.begin - at)).append(e.text);
    at = e.end;
  }
  out.append(doc.substr(at));
  return out;
}

// An element's start tag with its count attribute set to `count`, when it
// states one.
std::string counted(std::string_view tag, std::size_t count) {
  // A part that leaves the count out is left without one, so nothing is stated that the user's
  // file didn't state.
  if (!rawxml::attribute(tag, "count")) return std::string(tag);
  return rawxml::withAttribute(tag, "count", decimal(count));
}

}  // namespace

// A look the editor gives added cells: a cell format appended to styles.xml.
struct AddedXf {
  std::uint32_t base = 0;  // the user's cell format it starts from
  bool bold = false;
  // As eight hexadecimal digits of an rgb attribute, 0xFFFFFF00 giving "FFFFFF00"; 0 means no
  // fill.
  std::uint32_t fill = 0;
  std::string format;  // a date's number format code; empty for none
  // styleOf() finds a look already numbered by this comparison, and emitCells() compares with a
  // default AddedXf to learn that a cell needs no s attribute. A field added here takes part in
  // both.
  friend bool operator==(const AddedXf&, const AddedXf&) = default;
};

// A table of the sheet's, and whether it holds the added columns.
struct TableEdit {
  // Its index in the archive's entries, and so in parts_.
  std::size_t entry = 0;
  std::string xml;
  CellRange range;
  std::vector<std::string> names;  // its columns' names, references replaced
  // Decided in beginSheet() from the table's range and the plan. A table that doesn't grow is
  // still kept in the list, so that endSheet() can release its part to be copied.
  bool grows = false;
};

// Writes the new zip in the order of the source's entries while sheets are edited between start()
// and finish(). A sheet goes through beginSheet(), addRow() with rising row numbers and
// endSheet(), or through keepSheet(). Looks are numbered as cells are written, but the styles part
// can be built only in finish(), when they are all known. The workbook and the output stream are
// held by reference and must outlive the editor.
class XlsxEditor final : public SpreadsheetEditor {
public:
  XlsxEditor(Workbook& book, io::OutputStream& out, const Deflater* deflater)
      : book_(book), zip_(out), deflater_(deflater) {}

  std::optional<WorkbookError> start();

  std::optional<WorkbookError> beginSheet(const SheetPlan& plan) override;
  std::optional<WorkbookError> addRow(std::uint32_t row, std::span<const AddedCell> cells) override;
  std::optional<WorkbookError> endSheet() override;
  // Drops the sheet's edit but leaves its part and tables waiting, so flush() gets no further than
  // the first of them until the sheet is kept, edited anew or the workbook finished. Looks its
  // cells were given stay in xfs_, since later numbers count on their places.
  void abandonSheet() override { sheet_.reset(); }
  std::optional<WorkbookError> keepSheet(std::size_t sheet) override;
  std::optional<WorkbookError> finish() override;

private:
  // A part with `copy` goes out as it is stored, `replaced` writes its own data, and `waiting`
  // holds back itself and every part after it until a decision is made.
  enum class Fate { copy, waiting, replaced };
  struct Part {
    Fate fate = Fate::copy;
    PartData data;
  };
  struct SheetEdit;

  // The first error stays: later calls return it and write nothing more, because the zip may have
  // stopped in the middle of an entry. Returns the kept error, so callers can end with `return
  // fail(...)`.
  std::optional<WorkbookError> fail(WorkbookError error) {
    if (!failed_) failed_ = std::move(error);
    return failed_;
  }
  // Works by the entry's address, so `entry` must be a reference into the archive's own vector,
  // not a copy of an entry.
  std::size_t entryIndex(const zip::Entry& entry) const {
    return static_cast<std::size_t>(&entry - book_.archive_.entries().data());
  }
  WorkbookResult<std::string> readWhole(const zip::Entry& entry) {
    return book_.archive_.read(entry, *book_.inflater_, kMaxEditedPart);
  }
  // Writes the parts decided, in their order, up to the first still waiting.
  std::optional<WorkbookError> flush();
  std::optional<WorkbookError> copyEntry(const zip::Entry& entry);
  std::optional<WorkbookError> writeEntry(std::string_view name, const PartData& data);
  std::uint32_t styleOf(const AddedXf& xf);
  WorkbookResult<std::string> editedStyles();

  // Sheet editing, at the sheet's bytes.
  std::optional<WorkbookError> nextTag(Tag& tag);
  std::optional<WorkbookError> emit(std::string_view xml);
  std::optional<WorkbookError> copyTo(std::size_t end);
  std::optional<WorkbookError> copyRowRest(bool header);
  std::optional<WorkbookError> emitCells(std::uint32_t row, std::span<const AddedCell> cells);
  std::string editedHead();

  Workbook& book_;
  zip::ZipWriter zip_;
  const Deflater* deflater_;
  std::vector<Part> parts_;  // by the source's entries
  // Parts before this index are in the zip already; changing the fate of one of them has no
  // effect.
  std::size_t written_ = 0;  // of parts_
  std::vector<std::vector<std::size_t>> tablesOf_;  // each sheet's tables, by entry
  std::optional<std::size_t> stylesEntry_;
  // Kept from start() to finish(), because the counts taken from it in start() must match the text
  // the looks are appended to.
  std::string styles_;  // the styles part's text, or the defaults when there is none
  // Counted from the elements themselves, not from the count attribute, which may be missing or
  // wrong.
  std::uint32_t xfCount_ = 0;  // the user's cell formats
  std::vector<AddedXf> xfs_;
  std::unique_ptr<SheetEdit> sheet_;
  std::optional<WorkbookError> failed_;
};

// One sheet between beginSheet() and endSheet(). Bytes are read into `buffer`, passed on by
// copyTo() and go to `head` until sheetData is met, then through emit() into `xml` and on to
// `compressed`. The head has to wait because the last row and the column widths it states are
// known when the rows are done.
struct XlsxEditor::SheetEdit {
  SheetPlan plan;
  std::size_t entry = 0;
  std::string part;
  zip::EntryReader reader;
  std::string buffer;
  // Bytes of the buffer before this are passed on or deliberately dropped. Tag offsets count from
  // the buffer's start and hold until the next call of nextTag(), which may erase the passed
  // bytes.
  std::size_t pos = 0;
  bool sourceEnded = false;
  std::string prefix;
  std::string head;  // the part up to its sheetData, edited when the rest is written
  bool inHead = true;
  std::string_view closing;  // the end of the comment, CDATA or instruction being passed
  bool emptySheetData = false;
  // How many elements are open at `pos`: 1 inside the root, 2 inside sheetData or another child of
  // the root. Rows go through copyRowRest(), which counts for itself, so this is 2 again at each
  // call of addRow().
  std::size_t depth = 0;
  // Starts at -1 so that a first row without a number is row 0.
  std::int64_t rowIndex = -1;  // of the last row met
  std::optional<std::uint32_t> headingBase;
  std::uint32_t lastRow = 0;
  // What follows the head, compressed as it comes.
  std::string xml;
  std::unique_ptr<DeflateStream> stream;
  std::string compressed;
  // The CRC and size of what follows the head, before compression; endSheet() joins them with the
  // head's.
  std::uint32_t crc = 0;
  std::uint64_t size = 0;
  std::vector<std::uint32_t> widths;  // of the added columns
  std::vector<TableEdit> tables;
  std::vector<std::string> headings;  // the added headings as a growing table names them
  std::deque<std::string> texts;      // texts renamed for the table, which cells point into
};

// Decides which parts can be copied at once and which must wait, and counts the user's cell
// formats so that added ones can be numbered before styles.xml is written. Ends with a flush, so
// parts in front of the first waiting one are written here.
std::optional<WorkbookError> XlsxEditor::start() {
  const zip::Archive& archive = book_.archive_;
  parts_.resize(archive.entries().size());
  tablesOf_.resize(book_.sheets_.size());
  for (std::size_t i = 0; i < book_.sheets_.size(); ++i) {
    const SheetInfo& info = book_.sheets_[i];
    if (!info.isWorksheet) continue;
    const zip::Entry* entry = archive.find(info.part);
    // A sheet listed without its part is no error here; beginSheet() refuses it if it is to be
    // edited.
    if (entry == nullptr) continue;
    parts_[entryIndex(*entry)].fate = Fate::waiting;
    // The sheet's tables, which grow with it.
    const std::string relsPart = relationshipsPartOf(info.part);
    const zip::Entry* rels = archive.find(relsPart);
    if (rels == nullptr) continue;
    WorkbookResult<std::string> text = readWhole(*rels);
    if (!text) return text.error();
    WorkbookResult<std::vector<Relationship>> relationships = parseRelationships(relsPart, text.value(), folderOf(info.part));
    if (!relationships) return relationships.error();
    for (const Relationship& r : relationships.value()) {
      // Compares the end of the type alone, which matches the relationship in both the
      // transitional and the strict namespace.
      if (!r.type.ends_with("/table")) continue;
      if (const zip::Entry* table = archive.find(r.target)) {
        parts_[entryIndex(*table)].fate = Fate::waiting;
        tablesOf_[i].push_back(entryIndex(*table));
      }
    }
  }
  if (!book_.stylesPart_.empty()) {
    if (const zip::Entry* styles = archive.find(book_.stylesPart_)) stylesEntry_ = entryIndex(*styles);
  }
  if (stylesEntry_) {
    parts_[*stylesEntry_].fate = Fate::waiting;
    WorkbookResult<std::string> text = readWhole(archive.entries()[*stylesEntry_]);
    if (!text) return text.error();
    styles_ = std::move(text.value());
  } else {
    // Without styles, the parts that would name a new one wait to be known.
    styles_ = kDefaultStyles;
    // These two parts would have to name a new styles part, and whether one is needed shows in
    // finish(). If one of them stands early in the zip, the parts after it are held until then,
    // edited sheets in memory among them.
    for (const std::string& name : {std::string("[Content_Types].xml"), relationshipsPartOf(book_.mainPart_)}) {
      if (const zip::Entry* entry = archive.find(name)) parts_[entryIndex(*entry)].fate = Fate::waiting;
    }
  }
  // The looks added are numbered after the user's cell formats.
  const std::optional<Outline> o = outline(styles_);
  if (!o) return damagedPart(book_.stylesPart_, "書式の XML を読めません");
  if (const auto xfs = o->top.find("cellXfs"); xfs != o->top.end()) {
    // With 12 formats of the user's, indices 0 to 11, the first look added becomes s="12" and the
    // next s="13".
    xfCount_ = static_cast<std::uint32_t>(xfs->second.children.size());
  }
  return flush();
}

std::optional<WorkbookError> XlsxEditor::copyEntry(const zip::Entry& entry) {
  // The source entry's method, CRC and both sizes are passed on unchanged, since the bytes that
  // follow are the stored ones and aren't inflated.
  if (std::optional<zip::WriteFailure> f =
          zip_.beginEntry(entry.name, entry.method, entry.crc32, entry.uncompressedSize, entry.compressedSize)) {
    return fail(writeFailure(zipError(*f, entry.name)));
  }
  // The stored bytes go straight on into the zip being written.
  struct Into final : io::OutputStream {
    explicit Into(zip::ZipWriter& zip) : zip_(zip) {}
    std::optional<std::string> write(std::string_view bytes) override {
      // The stream interface can report a text alone, so the failure itself is kept aside. After
      // copyStored() returns, it tells a failed write of the result from a failed read of the
      // source, which get different errors.
      if (std::optional<zip::WriteFailure> f = zip_.entryData(bytes)) {
        failure = f;
        return zipError(*f, {}).message();
      }
      return std::nullopt;
    }
    zip::ZipWriter& zip_;
    std::optional<zip::WriteFailure> failure;
  } into(zip_);
  if (std::optional<WorkbookError> e = book_.archive_.copyStored(entry, into)) {
    if (into.failure) return fail(writeFailure(zipError(*into.failure, entry.name)));
    return fail(*e);
  }
  if (std::optional<zip::WriteFailure> f = zip_.endEntry()) return fail(writeFailure(zipError(*f, entry.name)));
  return std::nullopt;
}

std::optional<WorkbookError> XlsxEditor::writeEntry(std::string_view name, const PartData& data) {
  std::vector<std::string_view> pieces(data.pieces.begin(), data.pieces.end());
  if (std::optional<zip::WriteFailure> f = zip_.add(name, data.method, data.crc, data.size, pieces)) {
    return fail(writeFailure(zipError(*f, name)));
  }
  return std::nullopt;
}

// Goes on from written_ and stops at the first waiting part, even when later ones are decided: the
// zip is written front to back and keeps the source's order. Called after each decision, so that
// data is held no longer than the parts before it require.
std::optional<WorkbookError> XlsxEditor::flush() {
  if (failed_) return failed_;
  const std::vector<zip::Entry>& entries = book_.archive_.entries();
  for (; written_ < parts_.size(); ++written_) {
    Part& part = parts_[written_];
    if (part.fate == Fate::waiting) break;
    if (part.fate == Fate::copy) {
      if (auto e = copyEntry(entries[written_])) return e;
    } else {
      if (auto e = writeEntry(entries[written_].name, part.data)) return e;
      // The part's bytes are in the zip now; letting them go keeps edited sheets from gathering in
      // memory.
      part.data = {};
    }
  }
  return std::nullopt;
}

// For a sheet that gets no cells: its part and its tables are released to be copied as stored. An
// index past the sheets decides nothing and just flushes.
std::optional<WorkbookError> XlsxEditor::keepSheet(std::size_t sheet) {
  if (failed_) return failed_;
  if (sheet < book_.sheets_.size()) {
    if (const zip::Entry* entry = book_.archive_.find(book_.sheets_[sheet].part)) {
      parts_[entryIndex(*entry)].fate = Fate::copy;
    }
    for (const std::size_t table : tablesOf_[sheet]) parts_[table].fate = Fate::copy;
  }
  return flush();
}

// Gives the s attribute of a look, adding the look when it is new. Its place in xfs_ is its place
// after the user's formats, so entries must not be removed or reordered: cells already compressed
// carry the number.
std::uint32_t XlsxEditor::styleOf(const AddedXf& xf) {
  const auto found = std::find(xfs_.begin(), xfs_.end(), xf);
  const std::size_t index = found != xfs_.end() ? static_cast<std::size_t>(found - xfs_.begin()) : xfs_.size();
  if (found == xfs_.end()) xfs_.push_back(xf);
  return xfCount_ + static_cast<std::uint32_t>(index);
}

// ---- a sheet's bytes ------------------------------------------------------

std::optional<WorkbookError> XlsxEditor::nextTag(Tag& tag) {
  // Finds the next whole tag at or after `pos`, reading more of the part as needed, and leaves it
  // unpassed: the caller copies it, replaces it or stops before it. Calling again without moving
  // `pos` therefore finds the same tag, which addRow() relies on after copyRowRest().
  SheetEdit& s = *sheet_;
  for (;;) {
    if (!s.closing.empty()) {
      // Inside a comment, CDATA section or processing instruction: passed
      // on up to its end, as it comes.
      const std::size_t end = s.buffer.find(s.closing, s.pos);
      if (end != std::string::npos) {
        if (auto e = copyTo(end + s.closing.size())) return e;
        s.closing = {};
        continue;
      }
      // The end mark may be split between two pieces, so as many bytes as could begin it stay
      // behind: two for "-->", where a buffer ending in "--" must wait for the ">".
      const std::size_t keep = s.closing.size() - 1;  // a part of its end
      if (s.buffer.size() > s.pos + keep) {
        if (auto e = copyTo(s.buffer.size() - keep)) return e;
      }
    } else if (const std::optional<Tag> found = rawxml::nextTag(s.buffer, s.pos)) {
      tag = *found;
      return std::nullopt;
    } else {
      // Nothing whole ahead: what is surely no tag's passes on, so that
      // memory and work follow the pieces whatever lies between the tags.
      const std::size_t open = s.buffer.find('<', s.pos);
      // Text before the next "<" can't belong to a tag and is passed on. The "<" itself stays at
      // `pos` until enough has arrived to tell a tag from a comment, CDATA section or instruction.
      if (auto e = copyTo(open == std::string::npos ? s.buffer.size() : open)) return e;
      if (open != std::string::npos) {
        for (const auto& [opener, closing] :
             {std::pair{"<!--"sv, "-->"sv}, std::pair{"<![CDATA["sv, "]]>"sv}, std::pair{"<?"sv, "?>"sv}}) {
          if (std::string_view(s.buffer).substr(open).starts_with(opener)) {
            // The opener is passed before the search for the end starts, so that its own
            // characters aren't taken for part of the end mark.
            if (auto e = copyTo(open + opener.size())) return e;
            s.closing = closing;
            break;
          }
        }
      }
    }
    // Checked after the buffer has been searched, so tags brought in by the last read are still
    // found. Running out here means that the caller expected a tag and the part had no more.
    if (s.sourceEnded) return fail(damagedPart(s.part, "途中で終わっています"));
    // Every byte before pos is passed on.
    if (s.pos >= kKeep) {
      s.buffer.erase(0, s.pos);
      s.pos = 0;
    }
    WorkbookResult<bool> read = s.reader.read(s.buffer);
    if (!read) return fail(read.error());
    if (!read.value()) s.sourceEnded = true;
  }
}

// Every byte after the head passes through here, the user's and the added ones alike, so the CRC
// and size cover the sheet in written order. With a deflater the text is compressed once kPiece
// bytes have gathered and what remains is left for endSheet(); without one it stays in `xml`
// whole.
std::optional<WorkbookError> XlsxEditor::emit(std::string_view xml) {
  SheetEdit& s = *sheet_;
  s.crc = zip::crc32(s.crc, xml);
  s.size += xml.size();
  if (s.size > zip::kMaxClassicSize) {
    return fail(writeFailure(Error("シートが大きすぎて、ブックに書き出せません（.xlsx の1つの部品は 4 GiB まで）")));
  }
  s.xml.append(xml);
  if (s.stream && s.xml.size() >= kPiece) {
    if (std::optional<std::string> problem = s.stream->write(s.xml, s.compressed)) {
      return fail(writeFailure(Error("ブックを圧縮できません: " + *problem)));
    }
    s.xml.clear();
  }
  return std::nullopt;
}

// Moves `pos` to `end`, an offset in the buffer not before `pos`, and passes the bytes between on
// unchanged. To replace a tag, callers copy up to its beginning, emit the new text and set `pos`
// past the old one.
std::optional<WorkbookError> XlsxEditor::copyTo(std::size_t end) {
  SheetEdit& s = *sheet_;
  const std::string_view bytes = std::string_view(s.buffer).substr(s.pos, end - s.pos);
  s.pos = end;
  if (s.inHead) {
    s.head.append(bytes);
    return std::nullopt;
  }
  return emit(bytes);
}

// The rest of a row whose start tag is copied, up to its end tag: in the
// header row, the look of its last cell is the headings'.
std::optional<WorkbookError> XlsxEditor::copyRowRest(bool header) {
  SheetEdit& s = *sheet_;
  // Starts at 1 for the row itself, whose start tag is already passed. The row's end tag is found
  // but not copied, so that addRow() can put cells in front of it.
  for (std::size_t depth = 1;;) {
    Tag tag;
    if (auto e = nextTag(tag)) return e;
    if (tag.kind == Tag::Kind::end) {
      if (--depth == 0) return std::nullopt;
    } else {
      if (header && depth == 1 && tag.localName() == "c") {
        const std::string_view tagText = std::string_view(s.buffer).substr(tag.begin, tag.end - tag.begin);
        // Overwritten at every cell of the row, so the last one's format remains. A cell without
        // s, or with one that is no number, counts as format 0.
        s.headingBase = number(rawxml::attribute(tagText, "s").value_or("0")).value_or(0);
      }
      if (tag.kind == Tag::Kind::start) ++depth;
    }
    if (auto e = copyTo(tag.end)) return e;
  }
}

// Builds the cells of one row as a single text and emits it. Also notes the widest text of each
// added column and the last row used, which editedHead() needs for the columns and the used range.
std::optional<WorkbookError> XlsxEditor::emitCells(std::uint32_t row, std::span<const AddedCell> cells) {
  SheetEdit& s = *sheet_;
  const std::string& p = s.prefix;
  std::string x;
  for (const AddedCell& cell : cells) {
    AddedXf look;
    look.base = cell.heading ? s.headingBase.value_or(0) : 0;
    look.bold = cell.bold;
    look.fill = cell.fill;
    // In the 1904 date system a day counts from 1904-01-01, and none before it has a serial.
    const std::optional<double> serial1900 = cell.date ? serialFromDate(*cell.date) : std::nullopt;
    const double offset = book_.date1904_ ? k1904Offset : 0;
    // The 1904 system's serials are 1462 lower: 1 January 2020 is 43831 in the 1900 system and
    // 42369 in the 1904 one. A date without a serial above 0 is written as the cell's text
    // instead, and then takes no date format.
    const double serial = serial1900.value_or(0) - offset;
    const bool dated = serial > 0;
    if (dated) look.format = std::string(cell.dateFormat);
    const bool plain = look == AddedXf{};
    x.append("<").append(p).append("c r=\"");
    appendCell(x, row, cell.column);
    x.push_back('"');
    // Left out for a look with nothing of its own, since a cell without s has format 0. Calling
    // styleOf() here and not for every cell keeps xfs_ empty when no look is needed, and finish()
    // then copies the styles as they are.
    if (!plain) x.append(" s=\"").append(decimal(styleOf(look))).append("\"");
    std::uint32_t width = 0;
    if (dated) {
      x.append("><").append(p).append("v>").append(decimal(static_cast<std::uint64_t>(serial)));
      x.append("</").append(p).append("v></").append(p).append("c>");
      std::string shown;
      appendInt(shown, cell.date->year);
      // The widest form is reckoned: the year's digits and 10 more, so 14 for a four-digit year.
      // That is two digits each for month and day, and two columns for each of the three
      // characters between.
      width = static_cast<std::uint32_t>(shown.size()) + 10;  // 2020年12月31日
    } else {
      const std::string_view t = cell.text;
      const auto isSpace = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
      // XML readers may drop white space at the ends of a text unless xml:space="preserve" is
      // stated.
      const bool preserve = !t.empty() && (isSpace(t.front()) || isSpace(t.back()));
      x.append(" t=\"inlineStr\"><").append(p).append("is><").append(p).append(preserve ? "t xml:space=\"preserve\">" : "t>");
      appendXml(x, t, false);
      x.append("</").append(p).append("t></").append(p).append("is></").append(p).append("c>");
      width = textWidth(t);
    }
    // Room for a filter's button beside a heading.
    if (row == s.plan.headerRow) width += 2;
    const std::size_t at = cell.column - s.plan.firstColumn;
    if (at < s.widths.size()) s.widths[at] = std::max(s.widths[at], width);
  }
  s.lastRow = std::max(s.lastRow, row);
  return emit(x);
}

std::optional<WorkbookError> XlsxEditor::beginSheet(const SheetPlan& plan) {
  if (failed_) return failed_;
  sheet_.reset();
  // Refuses an unknown sheet, a plan without columns and added columns that would end past the
  // sheet's last. The columns' count being at least 1 is what lets lastAdded be reckoned elsewhere
  // as first + count - 1.
  if (plan.sheet >= book_.sheets_.size() || plan.columns == 0 || plan.firstColumn + plan.columns > kMaxColumns) {
    return fail(writeFailure(Error("加える列の場所が正しくありません")));
  }
  const SheetInfo& info = book_.sheets_[plan.sheet];
  const zip::Entry* entry = book_.archive_.find(info.part);
  if (entry == nullptr) return fail(workbookError(WorkbookProblem::malformedWorkbook, "シートの部品がありません"));
  WorkbookResult<zip::EntryReader> reader = book_.archive_.openEntry(*entry, *book_.inflater_);
  if (!reader) return fail(reader.error());
  auto s = std::make_unique<SheetEdit>();
  s->plan = plan;
  s->entry = entryIndex(*entry);
  s->part = info.part;
  s->reader = std::move(reader.value());
  s->widths.assign(plan.columns, 0);
  // Started before the sheet is set, so a failure here leaves no half-made edit behind.
  if (deflater_ != nullptr) {
    s->stream = deflater_->start();
    if (!s->stream) return fail(writeFailure(Error("ブックを圧縮できません（メモリーが足りません）")));
  }
  sheet_ = std::move(s);
  SheetEdit& sh = *sheet_;

  // The tables: one whose header row is the headings' and whose last column
  // is next to the added ones takes them in.
  for (const std::size_t table : tablesOf_[plan.sheet]) {
    TableEdit t;
    t.entry = table;
    WorkbookResult<std::string> text = readWhole(book_.archive_.entries()[table]);
    if (!text) return fail(text.error());
    t.xml = std::move(text.value());
    const std::optional<Outline> o = outline(t.xml);
    if (!o) return fail(damagedPart(book_.archive_.entries()[table].name, "表の XML を読めません"));
    const std::string_view rootTag = std::string_view(t.xml).substr(o->root.begin, o->root.end - o->root.begin);
    const std::optional<CellRange> range = parseRange(rawxml::attribute(rootTag, "ref").value_or(""));
    const bool headed = rawxml::attribute(rootTag, "headerRowCount").value_or("1") != "0";
    if (const auto columns = o->top.find("tableColumns"); columns != o->top.end()) {
      for (const auto& [begin, end] : columns->second.children) {
        const std::string_view child = std::string_view(t.xml).substr(begin, end - begin);
        const std::optional<Tag> tag = rawxml::nextTag(child, 0);
        // Attribute values hold references such as &amp;, so names are decoded before addRow()
        // compares them with headings in plain text.
        if (tag) t.names.push_back(rawxml::decoded(rawxml::attribute(child.substr(0, tag->end), "name").value_or("")));
      }
    }
    if (range) {
      // A table "B4:F20" covers rows 3 to 19 and columns 1 to 5. It grows when the plan's header
      // row is 3 and its first added column is 6 (G); with a gap between them, another header row
      // or no row under its headings it stays as it is.
      t.range = *range;
      t.grows = headed && range->firstRow == plan.headerRow && range->lastColumn + 1 == plan.firstColumn &&
                range->lastRow > range->firstRow;
    }
    sh.tables.push_back(std::move(t));
  }

  // The head: everything before the rows.
  bool rootSeen = false;
  // Passes the root and the elements before sheetData into `head`, unedited. Stops right behind
  // the sheetData start tag, where addRow() goes on.
  for (;;) {
    Tag tag;
    if (auto e = nextTag(tag)) return e;
    if (!rootSeen) {
      if (tag.kind != Tag::Kind::start) return fail(damagedPart(sh.part, "シートの要素がありません"));
      rootSeen = true;
      sh.prefix = std::string(tag.prefix());
      sh.depth = 1;
      if (auto e = copyTo(tag.end)) return e;
      continue;
    }
    if (tag.kind == Tag::Kind::end) {
      // The root closed, so no sheetData is to come and there is no place for rows.
      if (--sh.depth == 0) return fail(damagedPart(sh.part, "sheetData がありません"));
    } else if (sh.depth == 1 && tag.localName() == "sheetData" && tag.prefix() == sh.prefix) {
      if (auto e = copyTo(tag.begin)) return e;
      sh.inHead = false;
      sh.emptySheetData = tag.kind == Tag::Kind::empty;
      // Copied because the tag goes out changed when it is empty: <sheetData/> becomes a start
      // tag, and endSheet() writes the end tag. It is emitted rather than copied, as it belongs to
      // what follows the head.
      const std::string tagText = sh.buffer.substr(tag.begin, tag.end - tag.begin);
      sh.pos = tag.end;
      sh.depth = 2;
      return emit(sh.emptySheetData ? rawxml::asStartTag(tagText) : tagText);
    } else if (tag.kind == Tag::Kind::start) {
      ++sh.depth;
    }
    if (auto e = copyTo(tag.end)) return e;
  }
}

// Passes the user's rows up to `row` and adds the cells at its end, or writes a new row where the
// user has none. Rows must come in rising order, because the bytes before `pos` are gone. Cells
// must be in column order and to the right of the row's own, since they are appended as given.
std::optional<WorkbookError> XlsxEditor::addRow(std::uint32_t row, std::span<const AddedCell> cells) {
  if (failed_) return failed_;
  if (!sheet_) return fail(writeFailure(Error("始めていないシートに行を加えました")));
  SheetEdit& s = *sheet_;
  if (cells.empty()) return std::nullopt;
  if (static_cast<std::int64_t>(row) <= s.rowIndex) return fail(writeFailure(Error("行の順序が逆です")));
  // The headings of a table's columns are its columns' names, each its own.
  std::vector<AddedCell> renamed;
  if (row == s.plan.headerRow) {
    for (TableEdit& t : s.tables) {
      if (!t.grows) continue;
      renamed.assign(cells.begin(), cells.end());
      std::vector<std::string> taken = t.names;
      // A heading whose name is taken gets a number: with "Result" in the table, an added "result"
      // becomes "result2", and a second one "result3". Names given here join the taken ones, and
      // both the cell and the table use the final name, as Excel wants the two to agree.
      for (AddedCell& cell : renamed) {
        std::string name(cell.text);
        for (int n = 2; std::any_of(taken.begin(), taken.end(), [&](const std::string& x) { return sameName(x, name); }); ++n) {
          name = std::string(cell.text) + decimal(static_cast<std::uint64_t>(n));
        }
        taken.push_back(name);
        s.headings.push_back(name);
        // A deque keeps its strings in place as it grows, so the views held by earlier cells stay
        // valid; a vector's would not.
        cell.text = s.texts.emplace_back(std::move(name));
      }
      cells = renamed;
      break;
    }
  }
  // Takes `cells` by reference and so writes the renamed headings. Row numbers are 1-based in the
  // file: row 4 here is r="5".
  const auto newRow = [&]() -> std::optional<WorkbookError> {
    std::string tag = "<" + s.prefix + "row r=\"" + decimal(std::uint64_t{row} + 1) + "\">";
    if (auto e = emit(tag)) return e;
    if (auto e = emitCells(row, cells)) return e;
    s.rowIndex = row;
    return emit("</" + s.prefix + "row>");
  };
  // An empty sheetData has no user's rows to walk past, so the new rows simply follow one another.
  if (s.emptySheetData) return newRow();
  for (;;) {
    Tag tag;
    if (auto e = nextTag(tag)) return e;
    // The end tag of sheetData is left unpassed, so another addRow() can still put a row before it
    // and endSheet() finds it in its turn.
    if (tag.kind == Tag::Kind::end && s.depth == 2) {  // the rows' end: the row is a new one
      if (auto e = copyTo(tag.begin)) return e;
      return newRow();
    }
    if (tag.kind == Tag::Kind::end) {
      --s.depth;
      if (auto e = copyTo(tag.end)) return e;
      continue;
    }
    if (s.depth != 2 || tag.localName() != "row") {
      if (tag.kind == Tag::Kind::start) ++s.depth;
      if (auto e = copyTo(tag.end)) return e;
      continue;
    }
    const std::string tagText = s.buffer.substr(tag.begin, tag.end - tag.begin);
    const std::optional<std::string_view> r = rawxml::attribute(tagText, "r");
    // A row may leave out its number, and then follows the row before it.
    std::int64_t index = s.rowIndex + 1;
    if (r) {
      const std::optional<std::uint32_t> n = number(*r);
      if (!n || *n == 0) return fail(damagedPart(s.part, "行の番号が正しくありません"));
      index = std::int64_t{*n} - 1;
    }
    // The user's next row lies beyond the wanted one. It is left unpassed, and the next addRow()
    // or endSheet() meets it again.
    if (index > row) {
      if (auto e = copyTo(tag.begin)) return e;
      return newRow();
    }
    // The row's start tag is dropped from the buffer here without being written: both ways on from
    // here emit it, unchanged or with its spans grown.
    if (auto e = copyTo(tag.begin)) return e;
    s.pos = tag.end;
    s.rowIndex = index;
    const bool header = index == s.plan.headerRow;
    if (index < row) {
      if (auto e = emit(tagText)) return e;
      if (tag.kind == Tag::Kind::start) {
        if (auto e = copyRowRest(header)) return e;
        // copyRowRest() left the row's end tag at the front, so this call finds that same tag and
        // passes it.
        Tag end;
        if (auto e = nextTag(end)) return e;
        if (auto e = copyTo(end.end)) return e;
      }
      continue;
    }
    // The row the cells join: its spans (a hint of the columns it uses) grown.
    std::string open = tag.kind == Tag::Kind::empty ? rawxml::asStartTag(tagText) : tagText;
    if (const std::optional<std::string_view> spans = rawxml::attribute(open, "spans")) {
      const std::size_t colon = spans->find(':');
      const std::optional<std::uint32_t> first = number(spans->substr(0, colon));
      if (colon != std::string_view::npos && first) {
        // The upper end comes from the last cell given, 1-based: spans "1:5" with a last added
        // cell in column index 6 becomes "1:7". Spans that can't be read are left as they are.
        open = rawxml::withAttribute(open, "spans", decimal(*first) + ":" + decimal(std::uint64_t{cells.back().column} + 1));
      }
    }
    if (auto e = emit(open)) return e;
    if (tag.kind == Tag::Kind::start) {
      if (auto e = copyRowRest(header)) return e;
      Tag end;
      if (auto e = nextTag(end)) return e;
      if (auto e = copyTo(end.begin)) return e;
      if (auto e = emitCells(row, cells)) return e;
      return copyTo(end.end);
    }
    if (auto e = emitCells(row, cells)) return e;
    return emit("</" + s.prefix + "row>");
  }
}

// Scans the gathered head once, noting edits by offset, and applies them together at the end, so
// that offsets found early stay right. Changes the used range, the frozen pane and the columns.
// Must run after the last row, when lastRow and the widths are settled.
std::string XlsxEditor::editedHead() {
  SheetEdit& s = *sheet_;
  const std::string& head = s.head;
  const std::string& p = s.prefix;
  const std::uint32_t firstAdded = s.plan.firstColumn;
  const std::uint32_t lastAdded = s.plan.firstColumn + s.plan.columns - 1;
  std::vector<Edit> edits;
  std::size_t depth = 0;
  std::size_t afterDimension = 0;  // where sheetViews would go
  std::optional<Tag> sheetView;    // the first one
  bool sheetViews = false;
  bool pane = false;
  std::optional<Tag> cols;
  std::optional<std::size_t> colsEnd;
  struct Col {
    std::uint32_t min = 0;
    std::uint32_t max = 0;
    std::string xml;
  };
  std::vector<Col> columns;
  std::size_t colStart = 0;
  for (std::size_t pos = 0;;) {
    const std::optional<Tag> tag = rawxml::nextTag(head, pos);
    if (!tag) break;
    pos = tag->end;
    const std::string_view text = std::string_view(head).substr(tag->begin, tag->end - tag->begin);
    const bool ours = tag->prefix() == p;
    if (depth == 0) {
      // Begins right behind the root's start tag and moves past sheetPr and dimension when they
      // are met. A sheetViews element has to follow these two and come before sheetFormatPr and
      // cols.
      afterDimension = tag->end;
      depth = 1;
      continue;
    }
    if (tag->kind == Tag::Kind::end) {
      --depth;
      if (depth == 1 && ours && (tag->localName() == "sheetPr" || tag->localName() == "dimension")) afterDimension = tag->end;
      if (depth == 1 && cols && !colsEnd && tag->localName() == "cols") colsEnd = tag->begin;
      if (depth == 2 && cols && !colsEnd && tag->localName() == "col") {
        columns.back().xml = head.substr(colStart, tag->end - colStart);
      }
      continue;
    }
    const std::string_view local = tag->localName();
    if (depth == 1 && ours) {
      if (local == "sheetPr" || local == "dimension") afterDimension = tag->end;
      if (local == "dimension") {
        if (const std::optional<CellRange> range = parseRange(rawxml::attribute(text, "ref").value_or(""))) {
          CellRange grown = *range;
          // The range grows and doesn't shrink: "A1:E20" with added columns up to index 6 and a
          // last row of index 24 becomes "A1:G25".
          grown.lastColumn = std::max(grown.lastColumn, lastAdded);
          grown.lastRow = std::max(grown.lastRow, s.lastRow);
          edits.push_back({tag->begin, tag->end, rawxml::withAttribute(text, "ref", rangeText(grown))});
        }
      } else if (local == "sheetViews") {
        sheetViews = true;
      } else if (local == "cols") {
        cols = *tag;
        if (tag->kind == Tag::Kind::empty) colsEnd = tag->end;
      }
    } else if (depth == 2 && ours && local == "sheetView" && !sheetView) {
      sheetView = *tag;
    } else if (depth == 3 && ours && local == "pane" && sheetView && !pane) {
      pane = true;
    } else if (depth == 2 && ours && local == "col" && cols && !colsEnd) {
      Col col;
      // An unreadable bound counts as 0. With a max of 0 the element lies before the added columns
      // and is kept as written.
      col.min = number(rawxml::attribute(text, "min").value_or("")).value_or(0);
      col.max = number(rawxml::attribute(text, "max").value_or("")).value_or(0);
      col.xml = std::string(text);
      colStart = tag->begin;
      columns.push_back(std::move(col));
    }
    if (tag->kind == Tag::Kind::start) ++depth;
  }

  // Frozen below the header, unless the user's view has panes of its own.
  if (!pane && s.plan.headerRow + 1 < kMaxRows) {
    // ySplit counts the rows above the split, which is the header's 0-based index plus 1. The same
    // number is the 0-based index of the first row below: a header in row 3 gives ySplit="4" and
    // topLeftCell="A5".
    const std::uint32_t below = s.plan.headerRow + 1;
    std::string paneXml = "<" + p + "pane ySplit=\"" + decimal(below) + "\" topLeftCell=\"";
    appendCell(paneXml, below, 0);
    paneXml.append("\" activePane=\"bottomLeft\" state=\"frozen\"/>");
    if (sheetView) {
      const std::string_view text = std::string_view(head).substr(sheetView->begin, sheetView->end - sheetView->begin);
      if (sheetView->kind == Tag::Kind::empty) {
        edits.push_back({sheetView->begin, sheetView->end,
                         rawxml::asStartTag(text) + paneXml + "</" + p + "sheetView>"});
      } else {
        // Inserted directly behind the view's start tag, because a pane has to come before the
        // view's selections.
        edits.push_back({sheetView->end, sheetView->end, paneXml});
      }
    } else if (!sheetViews) {
      edits.push_back({afterDimension, afterDimension,
                       "<" + p + "sheetViews><" + p + "sheetView workbookViewId=\"0\">" + paneXml + "</" + p +
                           "sheetView></" + p + "sheetViews>"});
    }
  }

  // The columns: the user's kept, a range over the added ones split around
  // them, and the added ones as wide as their texts.
  std::vector<Col> kept;
  const std::uint32_t a = firstAdded + 1;  // 1-based, as col counts
  const std::uint32_t b = lastAdded + 1;
  for (const Col& col : columns) {
    // With added columns 6 to 7 (1-based), a user's range 3 to 10 becomes 3 to 5 and 8 to 10, both
    // with its other attributes. Ranges must not overlap in cols, so the added columns get
    // elements of their own in the gap.
    if (col.max < a || col.min > b) {
      kept.push_back(col);
      continue;
    }
    if (col.min < a) kept.push_back({col.min, a - 1, rawxml::withAttribute(col.xml, "max", decimal(a - 1))});
    if (col.max > b) kept.push_back({b + 1, col.max, rawxml::withAttribute(col.xml, "min", decimal(b + 1))});
  }
  for (std::uint32_t i = 0; i < s.widths.size(); ++i) {
    // One more than the widest text as a margin, held to kMaxColumnWidth.
    const std::uint32_t width = std::min(s.widths[i] + 1, kMaxColumnWidth);
    const std::string n = decimal(a + i);
    kept.push_back({a + i, a + i, "<" + p + "col min=\"" + n + "\" max=\"" + n + "\" width=\"" + decimal(width) +
                                      "\" customWidth=\"1\"/>"});
  }
  // The cols element lists its ranges from left to right, while the added ones were put at the end
  // of the list.
  std::stable_sort(kept.begin(), kept.end(), [](const Col& x, const Col& y) { return x.min < y.min; });
  std::string list;
  for (const Col& col : kept) list.append(col.xml);
  if (cols && colsEnd) {
    const std::string_view open = std::string_view(head).substr(cols->begin, cols->end - cols->begin);
    const std::string start = cols->kind == Tag::Kind::empty ? rawxml::asStartTag(open) : std::string(open);
    const std::size_t end = cols->kind == Tag::Kind::empty ? cols->end : *colsEnd;
    edits.push_back({cols->begin, end, start + list + (cols->kind == Tag::Kind::empty ? "</" + p + "cols>" : "")});
  } else {
    // The head ends where sheetData begins, and cols belongs before it. When sheetViews goes in at
    // the same offset it was noted first, and the stable sort in applied() keeps it in front.
    edits.push_back({head.size(), head.size(), "<" + p + "cols>" + list + "</" + p + "cols>"});
  }
  return applied(head, std::move(edits));
}

std::optional<WorkbookError> XlsxEditor::endSheet() {
  if (failed_) return failed_;
  if (!sheet_) return fail(writeFailure(Error("始めていないシートを終えました")));
  SheetEdit& s = *sheet_;
  const std::uint32_t lastAdded = s.plan.firstColumn + s.plan.columns - 1;
  // The rest of the rows, then the elements after them, the user's filter
  // widened over the added columns where it ends beside them.
  if (s.emptySheetData) {
    // beginSheet() turned the empty sheetData into a start tag, so the end tag comes from here,
    // and the depth goes back to that of the root's children.
    if (auto e = emit("</" + s.prefix + "sheetData>")) return e;
    s.depth = 1;
  }
  for (;;) {
    Tag tag;
    if (auto e = nextTag(tag)) return e;
    if (tag.kind == Tag::Kind::end) {
      --s.depth;
      if (s.depth == 0) {
        if (auto e = copyTo(tag.end)) return e;
        break;
      }
    } else {
      if (s.depth == 1 && tag.localName() == "autoFilter" && tag.prefix() == s.prefix) {
        const std::string tagText = s.buffer.substr(tag.begin, tag.end - tag.begin);
        // With first added column 6 and two columns, a filter on "A4:F20" becomes "A4:H20". One
        // that ends elsewhere is copied unchanged.
        if (std::optional<CellRange> range = parseRange(rawxml::attribute(tagText, "ref").value_or(""));
            range && range->lastColumn + 1 == s.plan.firstColumn) {
          range->lastColumn = lastAdded;
          if (auto e = copyTo(tag.begin)) return e;
          if (auto e = emit(rawxml::withAttribute(tagText, "ref", rangeText(*range)))) return e;
          s.pos = tag.end;
          if (tag.kind == Tag::Kind::start) ++s.depth;
          continue;
        }
      }
      if (tag.kind == Tag::Kind::start) ++s.depth;
    }
    if (auto e = copyTo(tag.end)) return e;
  }
  // Whatever follows the root (white space, comments), and the part's own
  // checks at its end.
  for (;;) {
    // Copying before the test for the end makes sure that the bytes of the last read are passed on
    // too. Reading goes on after the root because the reader's checks may come with the part's
    // end.
    if (auto e = copyTo(s.buffer.size())) return e;
    if (s.sourceEnded) break;
    s.buffer.clear();
    s.pos = 0;
    WorkbookResult<bool> read = s.reader.read(s.buffer);
    if (!read) return fail(read.error());
    if (!read.value()) s.sourceEnded = true;
  }

  const std::string head = editedHead();
  PartData part;
  part.size = head.size() + s.size;
  // The CRC of the two texts in a row is worked out from their separate CRCs and the length of the
  // second, so the sheet's rows needn't be gone through again.
  part.crc = zip::crc32Combine(zip::crc32(0, head), s.crc, s.size);
  if (!s.stream) {
    part.pieces = {head, std::move(s.xml)};
  } else {
    // Two streams in one: the head's ends on a sync flush.
    std::unique_ptr<DeflateStream> headStream = deflater_->start();
    if (!headStream) return fail(writeFailure(Error("ブックを圧縮できません（メモリーが足りません）")));
    std::string headCompressed;
    // Ended with `false`, the head's data stops on a byte boundary without a final block, so the
    // second stream can follow it directly. That one was begun on its own and doesn't refer back
    // to the head, and its `true` below closes the whole.
    if (std::optional<std::string> problem = headStream->deflate(head, false, headCompressed)) {
      return fail(writeFailure(Error("ブックを圧縮できません: " + *problem)));
    }
    if (std::optional<std::string> problem = s.stream->deflate(s.xml, true, s.compressed)) {
      return fail(writeFailure(Error("ブックを圧縮できません: " + *problem)));
    }
    part.method = zip::kDeflated;
    part.pieces = {std::move(headCompressed), std::move(s.compressed)};
  }
  // emit() checked the rows alone; the head counts towards the limit as well.
  if (part.size > zip::kMaxClassicSize) {
    return fail(writeFailure(Error("シートが大きすぎて、ブックに書き出せません（.xlsx の1つの部品は 4 GiB まで）")));
  }
  parts_[s.entry] = Part{Fate::replaced, std::move(part)};

  // The tables: one that grows takes the added columns, named as their headings.
  for (TableEdit& t : s.tables) {
    // No headings means that the header row was given no cells, so there are no names for new
    // columns and the table stays as it was.
    if (!t.grows || s.headings.empty()) {
      parts_[t.entry].fate = Fate::copy;
      continue;
    }
    const std::optional<Outline> o = outline(t.xml);
    if (!o) return fail(damagedPart(book_.archive_.entries()[t.entry].name, "表の XML を読めません"));
    std::vector<Edit> edits;
    const std::string_view rootTag = std::string_view(t.xml).substr(o->root.begin, o->root.end - o->root.begin);
    CellRange range = t.range;
    // The range grows by the plan's columns while the tableColumn elements come from the headings,
    // so the header row must have been given a cell for every added column.
    range.lastColumn = lastAdded;
    edits.push_back({o->root.begin, o->root.end, rawxml::withAttribute(rootTag, "ref", rangeText(range))});
    if (const auto filter = o->top.find("autoFilter"); filter != o->top.end()) {
      const Tag& tag = filter->second.open;
      const std::string_view text = std::string_view(t.xml).substr(tag.begin, tag.end - tag.begin);
      if (std::optional<CellRange> r = parseRange(rawxml::attribute(text, "ref").value_or(""))) {
        r->lastColumn = lastAdded;
        edits.push_back({tag.begin, tag.end, rawxml::withAttribute(text, "ref", rangeText(*r))});
      }
    }
    const auto columns = o->top.find("tableColumns");
    if (columns == o->top.end() || columns->second.open.kind != Tag::Kind::start) {
      parts_[t.entry].fate = Fate::copy;
      continue;
    }
    // Column ids must differ within a table, and they needn't be in order or without gaps. New
    // ones start above the highest: ids 1, 2 and 5 are followed by 6.
    std::uint32_t id = 0;
    for (const auto& [begin, end] : columns->second.children) {
      const std::string_view child = std::string_view(t.xml).substr(begin, end - begin);
      id = std::max(id, number(rawxml::attribute(child, "id").value_or("0")).value_or(0));
    }
    const Tag& open = columns->second.open;
    const std::string_view openText = std::string_view(t.xml).substr(open.begin, open.end - open.begin);
    edits.push_back({open.begin, open.end, counted(openText, columns->second.children.size() + s.headings.size())});
    std::string added;
    for (const std::string& name : s.headings) {
      added.append("<").append(o->prefix).append("tableColumn id=\"").append(decimal(++id)).append("\" name=\"");
      appendXml(added, name, true);
      added.append("\"/>");
    }
    edits.push_back({columns->second.close, columns->second.close, added});
    WorkbookResult<PartData> data = wholePart(applied(t.xml, std::move(edits)), deflater_);
    if (!data) return fail(data.error());
    parts_[t.entry] = Part{Fate::replaced, std::move(data.value())};
  }
  // The edit is let go before flushing; what the zip needs of it now lies in parts_.
  sheet_.reset();
  return flush();
}

// ---- the styles -----------------------------------------------------------

WorkbookResult<std::string> XlsxEditor::editedStyles() {
  // Appends fonts, fills, number formats and cell formats for the looks in xfs_, and changes no
  // entry of the user's. The cell formats are added in the order of xfs_, since styleOf() has
  // already numbered them so. Fonts, fills and codes shared by several looks are added once.
  const std::string& doc = styles_;
  const std::optional<Outline> o = outline(doc);
  const std::string partName = stylesEntry_ ? book_.archive_.entries()[*stylesEntry_].name : "xl/styles.xml";
  if (!o) return damagedPart(partName, "書式の XML を読めません");
  const std::string& p = o->prefix;
  std::vector<Edit> edits;
  // The elements are looked up in the outline, so the pointers and views these helpers return last
  // as long as `o` and styles_ do.
  const auto list = [&](std::string_view name) -> const Element* {
    const auto found = o->top.find(name);
    return found == o->top.end() ? nullptr : &found->second;
  };
  const auto childText = [&](const Element* e, std::size_t i) -> std::string_view {
    if (e == nullptr || i >= e->children.size()) return {};
    return std::string_view(doc).substr(e->children[i].first, e->children[i].second - e->children[i].first);
  };
  const auto startTagOf = [](std::string_view element) {
    const std::optional<Tag> tag = rawxml::nextTag(element, 0);
    return tag ? element.substr(0, tag->end) : element;
  };
  // Appends `added` at the end of list `name`, made where there is none
  // before the element `before` names.
  const auto append = [&](std::string_view name, const std::vector<std::string>& added, std::size_t insertAt) {
    if (added.empty()) return;
    std::string joined;
    for (const std::string& a : added) joined.append(a);
    const Element* e = list(name);
    if (e == nullptr) {
      edits.push_back({insertAt, insertAt,
                       "<" + p + std::string(name) + " count=\"" + decimal(added.size()) + "\">" + joined + "</" + p +
                           std::string(name) + ">"});
      return;
    }
    // Both edits keep the user's entries between them untouched: the start tag gets its new count
    // and the added entries go in before the end tag.
    const std::string_view open = std::string_view(doc).substr(e->open.begin, e->open.end - e->open.begin);
    const std::size_t count = e->children.size() + added.size();
    if (e->open.kind == Tag::Kind::empty) {
      edits.push_back({e->open.begin, e->open.end,
                       rawxml::asStartTag(counted(open, count)) + joined + "</" + p + std::string(name) + ">"});
    } else {
      edits.push_back({e->open.begin, e->open.end, counted(open, count)});
      edits.push_back({e->close, e->close, joined});
    }
  };
  const Element* numFmts = list("numFmts");
  const Element* fonts = list("fonts");
  const Element* fills = list("fills");
  const Element* cellXfs = list("cellXfs");
  const std::size_t afterRoot = o->root.end;
  // Where a list that is missing goes, in the order styles.xml keeps.
  const auto before = [&](std::initializer_list<std::string_view> names) {
    // Tries the names in the order given and takes the first that is present, so the list must
    // name the elements that follow, nearest first. With none of them there the new list goes at
    // the root's end.
    for (const std::string_view n : names) {
      if (const Element* e = list(n)) return e->open.begin;
    }
    return o->rootClose;
  };

  // The date formats' codes, numbered past the user's.
  std::uint32_t nextFormat = kFirstCustomFormat;
  if (numFmts != nullptr) {
    for (std::size_t i = 0; i < numFmts->children.size(); ++i) {
      const std::uint32_t id = number(rawxml::attribute(startTagOf(childText(numFmts, i)), "numFmtId").value_or("0")).value_or(0);
      // Codes of 164 and 170 make the next one 171; without codes of the user's it is 164, as the
      // ids below are kept for built-in formats.
      nextFormat = std::max(nextFormat, id + 1);
    }
  }
  std::map<std::string, std::uint32_t> formatIds;
  std::vector<std::string> addedFormats;
  // Bold fonts made from the base ones, and the fills.
  std::map<std::uint32_t, std::uint32_t> boldFonts;
  std::vector<std::string> addedFonts;
  const std::size_t fontCount = fonts ? fonts->children.size() : 0;
  std::map<std::uint32_t, std::uint32_t> fillIds;
  std::vector<std::string> addedFills;
  const std::size_t fillCount = fills ? fills->children.size() : 0;
  std::vector<std::string> addedXfs;
  for (const AddedXf& xf : xfs_) {
    std::string_view base = childText(cellXfs, xf.base);
    // A base index with no cell format behind it falls back on the first format, and without that
    // on a plain one.
    if (base.empty()) base = childText(cellXfs, 0);
    std::string element = base.empty() ? "<" + p + "xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\"/>"
                                       : std::string(base);
    std::string tag(startTagOf(element));
    // What follows the start tag, such as an alignment element, is carried over unchanged; the
    // look alters the tag's attributes alone.
    const std::string rest = element.substr(tag.size());
    if (xf.bold) {
      const std::uint32_t font = number(rawxml::attribute(tag, "fontId").value_or("0")).value_or(0);
      // Keyed by the user's font, so headings that start from the same font share one bold copy.
      // try_emplace tells whether the copy must still be made.
      auto [found, added] = boldFonts.try_emplace(font, 0);
      if (added) {
        found->second = static_cast<std::uint32_t>(fontCount + addedFonts.size());
        std::string_view original = childText(fonts, font);
        if (original.empty()) original = childText(fonts, 0);
        // The font with <b/> first and any weight of its own left out.
        std::string bold;
        const std::optional<Tag> open = rawxml::nextTag(original, 0);
        if (!open) {
          bold = "<" + p + "font><" + p + "b/></" + p + "font>";
        } else {
          const std::string_view openText = original.substr(0, open->end);
          bold = (open->kind == Tag::Kind::empty ? rawxml::asStartTag(openText) : std::string(openText)) + "<" +
                 std::string(open->prefix()) + "b/>";
          std::size_t at = open->end;
          // Copies the font in stretches, leaving out each <b> element. One written as a start and
          // an end tag is dropped up to its end tag, or a lone </b> would remain. The new <b/>
          // stands in front of the rest.
          for (std::size_t pos = open->end; open->kind == Tag::Kind::start;) {
            const std::optional<Tag> t = rawxml::nextTag(original, pos);
            if (!t) break;
            if (t->localName() == "b" && t->kind != Tag::Kind::end) {
              bold.append(original.substr(at, t->begin - at));
              std::size_t end = t->end;
              if (t->kind == Tag::Kind::start) {
                const std::optional<Tag> close = rawxml::nextTag(original, t->end);
                if (close) end = close->end;
              }
              at = end;
              pos = end;
              continue;
            }
            pos = t->end;
          }
          bold.append(original.substr(at));
          if (open->kind == Tag::Kind::empty) bold.append("</" + std::string(open->prefix()) + "font>");
        }
        addedFonts.push_back(std::move(bold));
      }
      // The apply attribute goes with the id so that the cell format's own font is used and not
      // its named style's.
      tag = rawxml::withAttribute(rawxml::withAttribute(tag, "fontId", decimal(found->second)), "applyFont", "1");
    }
    if (xf.fill != 0) {
      auto [found, added] = fillIds.try_emplace(xf.fill, 0);
      if (added) {
        found->second = static_cast<std::uint32_t>(fillCount + addedFills.size());
        std::string rgb;
        constexpr std::string_view kDigits = "0123456789ABCDEF";
        // From the highest four bits down: 0xFFFFE699 gives "FFFFE699".
        for (int shift = 28; shift >= 0; shift -= 4) rgb.push_back(kDigits[(xf.fill >> shift) & 0xF]);
        addedFills.push_back("<" + p + "fill><" + p + "patternFill patternType=\"solid\"><" + p + "fgColor rgb=\"" +
                             rgb + "\"/><" + p + "bgColor indexed=\"64\"/></" + p + "patternFill></" + p + "fill>");
      }
      tag = rawxml::withAttribute(rawxml::withAttribute(tag, "fillId", decimal(found->second)), "applyFill", "1");
    }
    if (!xf.format.empty()) {
      auto [found, added] = formatIds.try_emplace(xf.format, 0);
      if (added) {
        found->second = nextFormat++;
        std::string numFmt = "<" + p + "numFmt numFmtId=\"" + decimal(found->second) + "\" formatCode=\"";
        appendXml(numFmt, xf.format, true);
        addedFormats.push_back(numFmt + "\"/>");
      }
      tag = rawxml::withAttribute(rawxml::withAttribute(tag, "numFmtId", decimal(found->second)), "applyNumberFormat", "1");
    }
    addedXfs.push_back(tag + rest);
  }
  // This order matters when lists are missing: new ones that go in at the same offset come out in
  // the order noted here, which is the order styles.xml wants.
  append("numFmts", addedFormats, afterRoot);
  append("fonts", addedFonts, before({"fills", "borders", "cellStyleXfs", "cellXfs"}));
  append("fills", addedFills, before({"borders", "cellStyleXfs", "cellXfs"}));
  append("cellXfs", addedXfs, before({"cellStyles", "dxfs", "tableStyles", "colors", "extLst"}));
  return applied(doc, std::move(edits));
}

// Releases parts still waiting, builds the styles now that every look is known, and closes the
// zip. Refused while a sheet is open, since its cells would be lost.
std::optional<WorkbookError> XlsxEditor::finish() {
  if (failed_) return failed_;
  if (sheet_) return fail(writeFailure(Error("シートの途中で書き終えました")));
  const bool newStyles = !xfs_.empty() && !stylesEntry_;
  for (std::size_t i = 0; i < parts_.size(); ++i) {
    // Sheets neither edited nor kept are copied as they are. The styles part is left out here and
    // decided just below.
    if (parts_[i].fate == Fate::waiting && (!stylesEntry_ || i != *stylesEntry_)) parts_[i].fate = Fate::copy;
  }
  if (stylesEntry_) {
    if (xfs_.empty()) {
      parts_[*stylesEntry_].fate = Fate::copy;
    } else {
      WorkbookResult<std::string> edited = editedStyles();
      if (!edited) return fail(edited.error());
      WorkbookResult<PartData> data = wholePart(edited.value(), deflater_);
      if (!data) return fail(data.error());
      parts_[*stylesEntry_] = Part{Fate::replaced, std::move(data.value())};
    }
  }
  // A workbook without styles gets a styles part, named in its content
  // types and its relationships.
  std::string stylesName;
  if (newStyles) {
    stylesName = std::string(folderOf(book_.mainPart_)) + "styles.xml";
    // Takes the first free name beside the main part: "xl/styles.xml", then "xl/styles2.xml" and
    // so on.
    for (int n = 2; book_.archive_.find(stylesName) != nullptr; ++n) {
      stylesName = std::string(folderOf(book_.mainPart_)) + "styles" + decimal(static_cast<std::uint64_t>(n)) + ".xml";
    }
    const std::string relsName = relationshipsPartOf(book_.mainPart_);
    const std::string target = stylesName.substr(folderOf(book_.mainPart_).size());
    for (const auto& [name, insert] :
         {std::pair{std::string("[Content_Types].xml"),
                    "<Override PartName=\"/" + stylesName + "\" ContentType=\"" + std::string(kStylesType) + "\"/>"},
          std::pair{relsName, "<Relationship Id=\"rIdPerminaStyles\" Type=\"" + std::string(kStylesRelationship) +
                                  "\" Target=\"" + target + "\"/>"}}) {
      const zip::Entry* entry = book_.archive_.find(name);
      if (entry == nullptr) return fail(workbookError(WorkbookProblem::malformedWorkbook, "ブックの部品 " + name + " がありません"));
      WorkbookResult<std::string> text = readWhole(*entry);
      if (!text) return fail(text.error());
      const std::optional<Outline> o = outline(text.value());
      // An empty root has no inside to insert into, so a start tag is required before rootClose is
      // used.
      if (!o || o->root.kind != Tag::Kind::start) return fail(damagedPart(name, "XML を読めません"));
      std::string edited = text.value();
      edited.insert(o->rootClose, insert);
      WorkbookResult<PartData> data = wholePart(edited, deflater_);
      if (!data) return fail(data.error());
      parts_[entryIndex(*entry)] = Part{Fate::replaced, std::move(data.value())};
    }
  }
  // With every part decided, this writes all that remain. A new styles part has no place among the
  // source's entries, so it goes in after them.
  if (auto e = flush()) return e;
  if (newStyles) {
    WorkbookResult<std::string> edited = editedStyles();
    if (!edited) return fail(edited.error());
    WorkbookResult<PartData> data = wholePart(edited.value(), deflater_);
    if (!data) return fail(data.error());
    if (auto e = writeEntry(stylesName, data.value())) return e;
  }
  // Closes the zip after the last entry; until this succeeds the output isn't a complete workbook.
  if (std::optional<zip::WriteFailure> f = zip_.finish()) return fail(writeFailure(zipError(*f, {})));
  return std::nullopt;
}

WorkbookResult<std::unique_ptr<SpreadsheetEditor>> Workbook::edit(io::OutputStream& out, const Deflater* deflater) {
  auto editor = std::make_unique<XlsxEditor>(*this, out, deflater);
  // The editor keeps references to this workbook and to `out`, so both must outlive it. When
  // start() fails the editor is discarded, though parts may already have been written to `out`.
  if (std::optional<WorkbookError> e = editor->start()) return *e;
  return std::unique_ptr<SpreadsheetEditor>(std::move(editor));
}

}  // namespace workbook
