// A part's XML as bytes, for a part edited in place: its tags found and
// their attributes read or changed, every byte between them left as it is.
// The part is read by the xml::Reader as well, which judges whether it is
// well-formed; this only has to find its way through bytes that are.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace rawxml {

struct Tag {
  enum class Kind { start, end, empty };
  Kind kind = Kind::start;
  std::size_t begin = 0;  // of its '<'
  std::size_t end = 0;    // past its '>'
  std::string_view name;  // as written, prefix included

  std::string_view localName() const;
  // "x:" of "x:row", "" without a prefix.
  std::string_view prefix() const;
};

// The next element's tag in doc[from..): text, comments, CDATA sections,
// processing instructions and declarations passed over. Nullopt when doc
// ends first, or inside one of them: more bytes are needed (or, at the
// document's end, there is no more tag).
std::optional<Tag> nextTag(std::string_view doc, std::size_t from);

// The value of attribute `name` (as written, prefix included) in a start
// or empty tag's text, as written: references not replaced.
std::optional<std::string_view> attribute(std::string_view tag, std::string_view name);

// The tag's text with attribute `name` set to `value` (written as given),
// added at its end when it has none.
std::string withAttribute(std::string_view tag, std::string_view name, std::string_view value);

// The tag's text without attribute `name`.
std::string withoutAttribute(std::string_view tag, std::string_view name);

// An empty tag's text as a start tag: <a x="1"/> as <a x="1">.
std::string asStartTag(std::string_view tag);

// An attribute value with the predefined entities and character references
// replaced, for comparing it with a text.
std::string decoded(std::string_view value);

}  // namespace rawxml
