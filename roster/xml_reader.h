// A pull reader for the XML of a workbook's parts: well-formed XML 1.0 in
// UTF-8 with elements, attributes, text, the five predefined entities,
// character references, CDATA sections, comments and processing
// instructions. Namespace prefixes are kept as written; callers match local
// names. A document type declaration is refused when it has an internal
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

struct Attribute {
  std::string_view name;   // as written, prefix included
  std::string_view value;  // references replaced
};

// The part of a qualified name after its prefix: "id" of "r:id".
std::string_view localName(std::string_view name);

class Reader {
public:
  enum class Event { startElement, endElement, text, end, error };

  // `document` must outlive the reader and every view it hands out.
  explicit Reader(std::string_view document);

  // The next event. An empty element <a/> gives startElement and endElement.
  // Text comes in one or more text events (a CDATA section is one of its
  // own); comments, processing instructions and the XML declaration give
  // none. After end or error, every call gives the same.
  Event next();

  // The element's name as written, for startElement and endElement.
  std::string_view name() const { return name_; }
  std::string_view localName() const { return xml::localName(name_); }
  // The start element's attributes; valid until the next call of next().
  const std::vector<Attribute>& attributes() const { return attributes_; }
  // The value of the attribute whose local name is `local`, if any.
  std::optional<std::string_view> attribute(std::string_view local) const;
  // The text of a text event, references replaced and line ends as LF;
  // valid until the next call of next().
  std::string_view text() const { return text_; }
  // Elements open: after startElement, it included (1 for the root); after
  // endElement, it no longer.
  std::size_t depth() const { return stack_.size(); }
  // Why the document is not well-formed: "3 行目: ..." in Japanese.
  const std::string& errorMessage() const { return error_; }
  // Whether the error is a refused document type declaration.
  bool refusedDoctype() const { return refusedDoctype_; }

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

  std::string_view doc_;
  std::size_t pos_ = 0;
  std::vector<std::string_view> stack_;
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
  bool refusedDoctype_ = false;
  bool checked_ = false;
};

}  // namespace xml
