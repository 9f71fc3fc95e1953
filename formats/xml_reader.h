// A pull reader for the XML of a workbook's parts: well-formed XML 1.0 in
// UTF-8 with elements, attributes, text, the five predefined entities,
// character references, CDATA sections, comments and processing
// instructions. Namespace prefixes are resolved: an element's name is its
// namespace and its local name, and an unprefixed attribute is in none, so
// an extension's element or attribute is never taken for the main one of
// the same local name. A document type declaration is refused when it has an internal
// subset, where entities are declared: the reader never expands an entity
// of the document's own. Not well-formed XML is an error with its line.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace xml {

// The deepest elements may nest. A workbook's parts nest about 6 deep.
inline constexpr std::size_t kMaxDepth = 256;

// Read in pieces, a text longer than this comes in parts of at least this
// size, and a comment or processing instruction is passed over as it comes:
// memory follows the piece, whatever the document holds between its tags.
inline constexpr std::size_t kTextPart = std::size_t{64} << 10;

struct Attribute {
  std::string_view name;   // as written, prefix included
  std::string_view value;  // references replaced
};

// The namespace that the prefix "xml" is bound to without a declaration.
inline constexpr std::string_view kXmlNamespace = "http://www.w3.org/XML/1998/namespace";

// The part of a qualified name after its prefix: "id" of "r:id".
std::string_view localName(std::string_view name);

// Where a document read in pieces comes from.
class Source {
public:
  virtual ~Source() = default;
  enum class Status { appended, ended, failed };
  // Appends the next bytes of the document to `buffer`, or says that there
  // are none: at the end, or on a failure of the source's own (it keeps why).
  virtual Status more(std::string& buffer) = 0;
};

class Reader {
public:
  enum class Event { startElement, endElement, text, end, error };

  // `document` must outlive the reader and every view it hands out.
  explicit Reader(std::string_view document);
  // A document read in pieces from `source`, which must outlive the reader:
  // the reader holds the bytes from the start of the event being read on,
  // so memory stays near the largest element or text plus a piece. The events
  // and errors are those of the whole document, but that a byte XML forbids
  // is found when its piece is read, after the events before it. When the
  // source fails, next() gives error with sourceFailed() set.
  explicit Reader(Source& source);

  // The next event. An empty element <a/> gives startElement and endElement.
  // Text comes in one or more text events (a CDATA section is one of its
  // own); comments, processing instructions and the XML declaration give
  // none. After end or error, every call gives the same.
  Event next();

  // The element's name as written, for startElement and endElement.
  std::string_view name() const { return name_; }
  std::string_view localName() const { return xml::localName(name_); }
  // The namespace of the element, for startElement and endElement: the one
  // its prefix is bound to, or the default one; empty for none (and for a
  // prefix that is bound to none). Valid until the next call of next().
  std::string_view namespaceUri() const;
  // The namespace `prefix` is bound to at the element ("" asks for the
  // default one); nullopt when none is.
  std::optional<std::string_view> resolvePrefix(std::string_view prefix) const;
  // The start element's attributes; valid until the next call of next().
  const std::vector<Attribute>& attributes() const { return attributes_; }
  // The value of the unprefixed attribute `local`, which is in no namespace.
  std::optional<std::string_view> attribute(std::string_view local) const;
  // The value of the attribute `local` of namespace `uri`, whatever prefix
  // the document gives it.
  std::optional<std::string_view> attribute(std::string_view uri, std::string_view local) const;
  // After startElement: reads on past the element's end, its content
  // unreported; the next event is the one after it. False on an error,
  // which next() then gives.
  bool skipElement();
  // The text of a text event, references replaced and line ends as LF;
  // valid until the next call of next().
  std::string_view text() const { return text_; }
  // Elements open: after startElement, it included (1 for the root); after
  // endElement, it no longer.
  std::size_t depth() const { return stack_.size(); }
  // Why the document is not well-formed: "3 行目: ..." in Japanese.
  const std::string& errorMessage() const { return error_; }
  // Read in pieces: reads the rest of the source, checking each byte as
  // next() would (unless an error came already), and gives no more events.
  // False on a forbidden byte (the error set, as next() sets it) or when
  // the source fails.
  bool readToEnd();
  // Whether the error is the source's: errorMessage() is then empty.
  bool sourceFailed() const { return sourceFailed_; }

private:
  Event fail(std::size_t at, std::string_view what);
  bool skipMarkup(std::string_view close, std::size_t from, std::string_view what);
  Event readStartTag();
  Event readEndTag();
  Event readText();
  Event readDoctype();
  bool readName(std::string_view& name);
  void skipSpace();
  // Appends `raw` with references replaced and CR LF / CR made LF; false
  // (with the error set) on a bad reference.
  bool decode(std::string_view raw, std::size_t at, std::string& out, bool attribute);
  bool needsDecoding(std::string_view raw) const;
  Event step();
  // Valid UTF-8 without a character XML forbids, from checkedTo_ on: up to
  // the last whole character, or to the end when `last`.
  bool checkCharacters(bool last);
  // Drops the bytes before `keep` (then 0) and appends the source's next
  // pieces; false when the source ended or failed.
  bool refill(std::size_t& keep);
  std::size_t lineAt(std::size_t at) const;

  std::string_view doc_;
  std::size_t pos_ = 0;
  // Read in pieces: where the next read starts when a comment being passed
  // over has let its bytes go, and that comment.
  static constexpr std::size_t kNoResume = static_cast<std::size_t>(-1);
  std::size_t resume_ = kNoResume;
  struct Skipping {
    std::string_view close;  // "-->" or "?>"
    std::string_view what;
    std::size_t line = 0;    // where it starts
  };
  std::optional<Skipping> skipping_;
  // Read in pieces: the buffer doc_ views, the source, and what was dropped
  // from the buffer's front.
  Source* source_ = nullptr;
  std::string buffer_;
  bool sourceEnded_ = false;
  bool sourceFailed_ = false;
  bool short_ = false;  // the event ran past the bytes read so far
  std::size_t checkedTo_ = 0;
  std::size_t linesDropped_ = 0;
  std::vector<std::string> stack_;
  // The namespace declarations in force, innermost last; each made at the
  // element of its depth, and dropped at the first call of next() after
  // that element's end.
  struct Binding {
    std::string prefix;
    std::string uri;
    std::size_t depth = 0;
  };
  std::vector<Binding> bindings_;
  std::string endName_;
  std::vector<Attribute> attributes_;
  std::vector<std::string> decodedValues_;
  std::vector<std::size_t> valueOffsets_;  // of each attribute's raw value in doc_
  std::string_view name_;
  std::string_view text_;
  std::string textBuffer_;
  std::string error_;
  bool pendingEnd_ = false;  // an empty element's end is still to come
  bool rootSeen_ = false;
  bool failed_ = false;
  bool ended_ = false;
  bool checked_ = false;
};

}  // namespace xml
