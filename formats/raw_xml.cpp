/*
 * Finds and edits tags in XML text by position, without building a tree. nextTag walks the
 * document and reports where each tag lies; the attribute functions then take that tag's own text,
 * from '<' to '>', and find their place in it through findAttribute. The editing functions return
 * a new string and carry over the bytes they don't change. Values are handled as written in the
 * document, and decoded turns one into plain text.
 */
#include "formats/raw_xml.h"

#include <charconv>
#include <cstdint>

namespace rawxml {

namespace {

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

bool isNameEnd(char c) { return isSpace(c) || c == '>' || c == '/' || c == '='; }

// Where an attribute's value starts and ends in `tag`, both past its quote.
struct Span {
  // withoutAttribute cuts from here; the other two bound the value alone.
  std::size_t nameBegin = 0;
  std::size_t valueBegin = 0;
  std::size_t valueEnd = 0;
};

// Expects `tag` to begin with '<', hence the start at 1. Attributes are stepped over whole, so a
// name inside another's value can't match, and names compare in full, prefix included. Anything
// malformed on the way ends the search as not found.
std::optional<Span> findAttribute(std::string_view tag, std::string_view name) {
  std::size_t i = 1;
  while (i < tag.size() && !isNameEnd(tag[i])) ++i;  // the element's name
  for (;;) {
    while (i < tag.size() && isSpace(tag[i])) ++i;
    if (i >= tag.size() || tag[i] == '>' || tag[i] == '/') return std::nullopt;
    const std::size_t nameBegin = i;
    while (i < tag.size() && !isNameEnd(tag[i])) ++i;
    const std::string_view found = tag.substr(nameBegin, i - nameBegin);
    while (i < tag.size() && isSpace(tag[i])) ++i;
    if (i >= tag.size() || tag[i] != '=') return std::nullopt;
    ++i;
    while (i < tag.size() && isSpace(tag[i])) ++i;
    if (i >= tag.size() || (tag[i] != '"' && tag[i] != '\'')) return std::nullopt;
    const char quote = tag[i++];
    const std::size_t valueBegin = i;
    const std::size_t close = tag.find(quote, i);
    if (close == std::string_view::npos) return std::nullopt;
    if (found == name) return Span{nameBegin, valueBegin, close};
    i = close + 1;
  }
}

// Where a tag's attributes end: before its "/>" or ">".
std::size_t attributesEnd(std::string_view tag) {
  // `tag` must not be empty, or this wraps around. For <c r="A1" /> the result is just past the
  // second quote, so an added attribute lands before the space.
  std::size_t end = tag.size() - 1;  // the '>'
  if (end > 0 && tag[end - 1] == '/') --end;
  while (end > 0 && isSpace(tag[end - 1])) --end;
  return end;
}

// U+5E74 takes the three-byte branch: E5 B9 B4.
void appendUtf8(std::string& out, std::uint32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

}  // namespace

std::string_view Tag::localName() const {
  const std::size_t colon = name.find(':');
  return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

// The colon stays in, so prefix() followed by localName() is the full name again, with or without
// a prefix.
std::string_view Tag::prefix() const {
  const std::size_t colon = name.find(':');
  return colon == std::string_view::npos ? std::string_view() : name.substr(0, colon + 1);
}

// Offsets count from the start of `doc`, and Tag::end is one past the '>', so passing it back as
// `from` continues the walk. `from` must not lie inside a tag or comment. nullopt means no further
// tag, or one that the text breaks off in; Tag::name points into `doc`.
std::optional<Tag> nextTag(std::string_view doc, std::size_t from) {
  for (std::size_t i = from;;) {
    const std::size_t open = doc.find('<', i);
    if (open == std::string_view::npos || open + 1 >= doc.size()) return std::nullopt;
    const char next = doc[open + 1];
    if (next == '!' || next == '?') {
      // A comment, CDATA section, declaration or processing instruction:
      // passed over whole, as each may hold a '<' or '>' of its own.
      std::string_view close = ">";
      if (next == '?') {
        close = "?>";
      } else if (doc.substr(open, 4) == "<!--") {
        close = "-->";
      } else if (doc.substr(open, 9) == "<![CDATA[") {
        close = "]]>";
      } else if (doc.size() - open < 9 && std::string_view("<![CDATA[").starts_with(doc.substr(open))) {
        return std::nullopt;
      }
      // The search starts past the two opening bytes, so the '?' of "<?" can't serve as the start
      // of "?>".
      const std::size_t end = doc.find(close, open + 2);
      if (end == std::string_view::npos) return std::nullopt;
      i = end + close.size();
      continue;
    }
    // A tag: its '>' is the first outside a quoted value.
    char quote = 0;
    std::size_t j = open + 1;
    for (; j < doc.size(); ++j) {
      const char c = doc[j];
      if (quote != 0) {
        if (c == quote) quote = 0;
      } else if (c == '"' || c == '\'') {
        quote = c;
      } else if (c == '>') {
        break;
      }
    }
    if (j >= doc.size()) return std::nullopt;
    Tag tag;
    tag.begin = open;
    tag.end = j + 1;
    std::size_t nameBegin = open + 1;
    if (next == '/') {
      tag.kind = Tag::Kind::end;
      ++nameBegin;
    } else {
      tag.kind = doc[j - 1] == '/' ? Tag::Kind::empty : Tag::Kind::start;
    }
    std::size_t nameEnd = nameBegin;
    while (nameEnd < j && !isNameEnd(doc[nameEnd])) ++nameEnd;
    tag.name = doc.substr(nameBegin, nameEnd - nameBegin);
    return tag;
  }
}

// The result is a view into `tag`, with references such as &amp; still in it. An attribute written
// as "" gives an empty view, not nullopt.
std::optional<std::string_view> attribute(std::string_view tag, std::string_view name) {
  const std::optional<Span> span = findAttribute(tag, name);
  if (!span) return std::nullopt;
  return tag.substr(span->valueBegin, span->valueEnd - span->valueBegin);
}

// An attribute already there keeps its place and its quote character; a new one goes last, in
// double quotes. `value` is inserted as it stands, so it must come escaped, the surrounding quote
// included.
std::string withAttribute(std::string_view tag, std::string_view name, std::string_view value) {
  std::string out;
  if (const std::optional<Span> span = findAttribute(tag, name)) {
    out.append(tag.substr(0, span->valueBegin)).append(value).append(tag.substr(span->valueEnd));
    return out;
  }
  const std::size_t end = attributesEnd(tag);
  out.append(tag.substr(0, end)).append(" ").append(name).append("=\"").append(value).append("\"");
  out.append(tag.substr(end));
  return out;
}

std::string withoutAttribute(std::string_view tag, std::string_view name) {
  const std::optional<Span> span = findAttribute(tag, name);
  if (!span) return std::string(tag);
  // The space before the name goes too: <c r="A1" s="2"> without s is <c r="A1">.
  std::size_t begin = span->nameBegin;
  while (begin > 0 && isSpace(tag[begin - 1])) --begin;
  return std::string(tag.substr(0, begin)).append(tag.substr(span->valueEnd + 1));
}

// <row r="1"/> becomes <row r="1">, which then needs an end tag from the caller; a start tag comes
// back unchanged.
std::string asStartTag(std::string_view tag) {
  std::size_t end = tag.size() - 1;
  if (end > 0 && tag[end - 1] == '/') --end;
  return std::string(tag.substr(0, end)).append(">");
}

// One pass, whose output is not looked at again: &amp;lt; gives the text &lt; and not '<'. A
// reference it can't resolve is kept as written.
std::string decoded(std::string_view value) {
  std::string out;
  for (std::size_t i = 0; i < value.size();) {
    if (value[i] != '&') {
      out.push_back(value[i++]);
      continue;
    }
    const std::size_t semicolon = value.find(';', i);
    if (semicolon == std::string_view::npos) {
      out.append(value.substr(i));
      break;
    }
    const std::string_view name = value.substr(i + 1, semicolon - i - 1);
    if (name == "amp") {
      out.push_back('&');
    } else if (name == "lt") {
      out.push_back('<');
    } else if (name == "gt") {
      out.push_back('>');
    } else if (name == "quot") {
      out.push_back('"');
    } else if (name == "apos") {
      out.push_back('\'');
    } else if (name.size() > 1 && name[0] == '#') {
      std::uint32_t code = 0;
      const bool hex = name[1] == 'x';
      const std::string_view digits = name.substr(hex ? 2 : 1);
      const auto r = std::from_chars(digits.data(), digits.data() + digits.size(), code, hex ? 16 : 10);
      // The digits must be used up to the last one: an empty number, a stray letter or a value too
      // large for 32 bits leaves the reference as it was.
      if (r.ec != std::errc() || r.ptr != digits.data() + digits.size() || code > 0x10FFFF) {
        out.append(value.substr(i, semicolon + 1 - i));
      } else {
        appendUtf8(out, code);
      }
    } else {
      out.append(value.substr(i, semicolon + 1 - i));
    }
    i = semicolon + 1;
  }
  return out;
}

}  // namespace rawxml
