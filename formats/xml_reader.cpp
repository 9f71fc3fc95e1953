/*
 * Reads an XML document, whole in memory or in pieces from a Source, and hands it out as start,
 * end and text events, one per call of next(). step() reads one event at pos_ in doc_, and next()
 * feeds it. An event that runs past the bytes held sets short_; next() then refills the buffer and
 * reads the event again, so a reading method must leave stack_ and bindings_ alone until its event
 * is whole. Names, values and text are views into doc_ or scratch strings, so copy what must
 * outlast the next call.
 */
#include "formats/xml_reader.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstring>

#include "base/decimal.h"
#include "text/quote.h"
#include "text/utf8.h"

namespace xml {

namespace {

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Names by the XML rules for ASCII; every non-ASCII character is let through
// as a name character, which no workbook part tells apart.
bool isNameStart(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == ':' ||
         static_cast<unsigned char>(c) >= 0x80;
}
bool isNameChar(char c) { return isNameStart(c) || (c >= '0' && c <= '9') || c == '-' || c == '.'; }

// Char of XML 1.0: what a character reference may name.
bool isXmlChar(std::uint32_t c) {
  // Surrogates and most control characters are left out, so decode() refuses &#xD800; and &#0;
  // before anything is turned into UTF-8.
  return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) ||
         (c >= 0x10000 && c <= 0x10FFFF);
}

}  // namespace

// Cuts at the first colon: "r:id" gives "id", and a name without a colon comes back whole.
std::string_view localName(std::string_view name) {
  const std::size_t colon = name.find(':');
  return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

Reader::Reader(std::string_view document) : doc_(document) {}

// doc_ stays empty until the first next() fills the buffer.
Reader::Reader(Source& source) : source_(&source) {}

// `at` is an offset into the bytes now held, not into the document. The lines that refill() has
// dropped are added: with 40 dropped and two line ends before `at`, the answer is 43.
std::size_t Reader::lineAt(std::size_t at) const {
  const auto end = doc_.begin() + static_cast<std::ptrdiff_t>(std::min(at, doc_.size()));
  return 1 + linesDropped_ + static_cast<std::size_t>(std::count(doc_.begin(), end, '\n'));
}

// Drops the first `keep` bytes, reads on, and sets `keep` to 0, where the byte it pointed at now
// lies. `keep` must not pass checkedTo_ if checking is to go on, or the subtraction wraps. Views
// into the buffer are void afterwards. True means that the source gave something and did not fail.
bool Reader::refill(std::size_t& keep) {
  if (keep > 0) {
    linesDropped_ += static_cast<std::size_t>(
        std::count(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(keep), '\n'));
    buffer_.erase(0, keep);
    checkedTo_ -= keep;
    keep = 0;
  }
  // At least twice what is kept: an event that spans many pieces is read
  // again a few times, not once a piece.
  const std::size_t want = std::max<std::size_t>(buffer_.size() * 2, buffer_.size() + 1);
  bool appended = false;
  // With 100 bytes kept this reads until 200 are held or the source stops; with an empty buffer
  // one byte is enough.
  while (buffer_.size() < want) {
    const Source::Status status = source_->more(buffer_);
    if (status == Source::Status::failed) {
      sourceFailed_ = true;
      break;
    }
    if (status == Source::Status::ended) {
      sourceEnded_ = true;
      break;
    }
    appended = true;
  }
  // The buffer may have moved as it grew, so the view is taken anew.
  doc_ = buffer_;
  return appended && !sourceFailed_;
}

// Goes on from checkedTo_, so what has passed is not checked again with the next piece. It runs
// over a piece before step() sees it, so a bad character is reported ahead of the events that
// precede it in that piece. `last` says that no more bytes will come.
bool Reader::checkCharacters(bool last) {
  std::size_t i = checkedTo_;
  while (i < doc_.size()) {
    // Eight bytes at a time while they are ASCII at or above the space.
    while (doc_.size() - i >= 8) {
      std::uint64_t w = 0;
      std::memcpy(&w, doc_.data() + i, 8);
      constexpr std::uint64_t kHigh = 0x8080808080808080u;
      constexpr std::uint64_t kSpace = 0x2020202020202020u;
      // A byte from 0x80 up has its high bit set already; one below 0x20 gets it from the
      // subtraction: a tab gives 0x09 - 0x20 = 0xE9, while "A" gives 0x21. A borrow into the next
      // byte arises only where a byte below 0x20 has already failed the test. Tabs and line ends
      // stop the block too and are let through one by one below.
      if (((w | (w - kSpace)) & kHigh) != 0) break;
      i += 8;
    }
    if (i >= doc_.size()) break;
    const unsigned char b = static_cast<unsigned char>(doc_[i]);
    if (b < 0x80) {
      if (b < 0x20 && b != '\t' && b != '\n' && b != '\r') {
        fail(i, "XML に使えない制御文字があります");
        // fail() takes an error in an unfinished document for a cut event. A bad character stays
        // bad whatever follows, so the mark is taken back and the error is final.
        short_ = false;
        return false;
      }
      ++i;
      continue;
    }
    // A character cut by the piece's end is checked with the next piece;
    // what is left unchecked holds no byte that could end an event.
    if (!last && doc_.size() - i < text::utf8SequenceLength(b) &&
        text::utf8WellFormedPrefix(doc_, i, text::utf8SequenceLength(b)) == doc_.size() - i) {
      // With E3 81 left of a three-byte character, i stays on the E3 and checkedTo_ stops there.
      break;
    }
    const text::Decoded d = text::decodeUtf8(doc_, i);
    // U+FFFE and U+FFFF are valid UTF-8 but not characters of XML, hence the two messages.
    if (!d.valid || d.codePoint == 0xFFFE || d.codePoint == 0xFFFF) {
      fail(i, d.valid ? "XML に使えない文字があります" : "UTF-8 として正しくないバイトがあります");
      short_ = false;
      return false;
    }
    i += d.length;
  }
  checkedTo_ = i;
  return true;
}

// Compares the name as written, prefix included: "id" does not find r:id. The overload with a
// namespace does.
std::optional<std::string_view> Reader::attribute(std::string_view local) const {
  for (const Attribute& a : attributes_) {
    if (a.name == local) return a.value;
  }
  return std::nullopt;
}

// Matches by namespace, so the prefix the document chose does not matter. An attribute without a
// prefix is passed over, as the default namespace does not apply to attributes.
std::optional<std::string_view> Reader::attribute(std::string_view uri, std::string_view local) const {
  for (const Attribute& a : attributes_) {
    const std::size_t colon = a.name.find(':');
    if (colon == std::string_view::npos || a.name.substr(colon + 1) != local) continue;
    const std::string_view prefix = a.name.substr(0, colon);
    if (prefix == "xmlns") continue;
    // An undeclared prefix gives nullopt, which equals no uri, not even an empty one.
    if (resolvePrefix(prefix) == uri) return a.value;
  }
  return std::nullopt;
}

// Searches from the newest binding back, so an inner element's declaration hides an outer one of
// the same prefix. The empty prefix stands for the default namespace.
std::optional<std::string_view> Reader::resolvePrefix(std::string_view prefix) const {
  for (auto b = bindings_.rbegin(); b != bindings_.rend(); ++b) {
    if (b->prefix == prefix) {
      // xmlns="" undeclares the default namespace.
      if (b->uri.empty()) return std::nullopt;
      return std::string_view(b->uri);
    }
  }
  if (prefix == "xml") return kXmlNamespace;
  return std::nullopt;
}

// The namespace of the element last reported, empty when there is none. At an end event the
// element's own declarations still count, because next() drops them at the start of its following
// call.
std::string_view Reader::namespaceUri() const {
  const std::size_t colon = name_.find(':');
  const std::string_view prefix = colon == std::string_view::npos ? std::string_view() : name_.substr(0, colon);
  return resolvePrefix(prefix).value_or(std::string_view());
}

// To be called right after a start event. The element is then on stack_ itself: at depth 3 its
// children's ends leave 3 or more, and its own end leaves 2. This holds for <a/> too, which is
// pushed and popped like any other. False means an error or the document's end.
bool Reader::skipElement() {
  const std::size_t depth = stack_.size();
  for (;;) {
    const Event e = next();
    if (e == Event::error || e == Event::end) return false;
    if (e == Event::endElement && stack_.size() < depth) return true;
  }
}

// Records the error with its line. While the source has more to give, the error is provisional:
// next() sees short_, clears failed_ and reads the event again with more bytes.
Reader::Event Reader::fail(std::size_t at, std::string_view what) {
  failed_ = true;
  // Read in pieces, the event may only have run past the bytes read so far.
  if (source_ != nullptr && !sourceEnded_) short_ = true;
  const std::size_t line = lineAt(at);
  error_.clear();
  appendInt(error_, line);
  error_.append(" 行目: ").append(what);
  return Event::error;
}

void Reader::skipSpace() {
  while (pos_ < doc_.size() && isSpace(doc_[pos_])) ++pos_;
}

// Leaves pos_ alone when no name starts here. A name cut by the piece's end is returned short, but
// the callers need a further character after it, so the tag fails and is read again.
bool Reader::readName(std::string_view& name) {
  const std::size_t start = pos_;
  if (pos_ >= doc_.size() || !isNameStart(doc_[pos_])) return false;
  ++pos_;
  while (pos_ < doc_.size() && isNameChar(doc_[pos_])) ++pos_;
  name = doc_.substr(start, pos_ - start);
  return true;
}

// True sends the value through a scratch string; otherwise the view into doc_ serves as it is. In
// text a tab or LF comes out of decode() unchanged and costs just the copy.
bool Reader::needsDecoding(std::string_view raw) const {
  for (const char c : raw) {
    if (c == '&' || c == '\r' || c == '\t' || c == '\n') return true;
  }
  return false;
}

// Appends to `out`, so callers clear it first; `at` is where `raw` starts in doc_, for the error's
// line. One pass, with results not read again: "&amp;lt;" becomes "&lt;". In an attribute a
// literal line end becomes a space, but &#10; stays a line feed, as references bypass that step.
bool Reader::decode(std::string_view raw, std::size_t at, std::string& out, bool attribute) {
  for (std::size_t i = 0; i < raw.size(); ++i) {
    const char c = raw[i];
    if (c == '\r') {
      // CR LF and a lone CR are one line end.
      if (i + 1 < raw.size() && raw[i + 1] == '\n') ++i;
      out.push_back(attribute ? ' ' : '\n');
    } else if (attribute && (c == '\n' || c == '\t')) {
      out.push_back(' ');  // attribute values are normalized so
    } else if (c != '&') {
      out.push_back(c);
    } else {
      // Looked for within `raw`, so a reference cannot reach past the value or text it stands in.
      const std::size_t semicolon = raw.find(';', i);
      if (semicolon == std::string_view::npos) {
        fail(at + i, "「&」のあとに「;」で終わる参照がありません");
        return false;
      }
      const std::string_view ref = raw.substr(i + 1, semicolon - i - 1);
      if (ref == "lt") {
        out.push_back('<');
      } else if (ref == "gt") {
        out.push_back('>');
      } else if (ref == "amp") {
        out.push_back('&');
      } else if (ref == "apos") {
        out.push_back('\'');
      } else if (ref == "quot") {
        out.push_back('"');
      } else if (ref.size() >= 2 && ref[0] == '#') {
        // Only a lower-case x means hexadecimal: "&#x41;" and "&#65;" both give "A", while
        // "&#X41;" fails as a decimal number.
        const bool hex = ref[1] == 'x';
        const std::string_view digits = ref.substr(hex ? 2 : 1);
        std::uint32_t value = 0;
        const auto r = std::from_chars(digits.data(), digits.data() + digits.size(), value, hex ? 16 : 10);
        // from_chars reports overflow in r.ec and stops at the first character that is no digit,
        // so "&#x;", "&#12z;" and a number too large for 32 bits are all refused.
        if (digits.empty() || r.ec != std::errc() || r.ptr != digits.data() + digits.size() || !isXmlChar(value)) {
          fail(at + i, "文字参照「&" + text::quoteFileText(ref) + ";」が正しくありません");
          return false;
        }
        text::appendUtf8(out, static_cast<char32_t>(value));
      } else {
        fail(at + i, "定義されていない実体参照「&" + text::quoteFileText(ref) + ";」があります");
        return false;
      }
      // Onto the semicolon; the loop's own step moves past it.
      i = semicolon;
    }
  }
  return true;
}

// Skips to the end of `close`; false (with the error set) when it never comes.
bool Reader::skipMarkup(std::string_view close, std::size_t from, std::string_view what) {
  const std::size_t end = doc_.find(close, from);
  if (end == std::string_view::npos) {
    if (source_ != nullptr && !sourceEnded_) {
      // Read in pieces, a long comment is passed over as it comes rather
      // than kept whole: the bytes before its last few are let go.
      skipping_ = Skipping{close, what, lineAt(pos_)};
      // Never past the bytes checked, which the checking goes on from.
      resume_ = std::min(std::max(from, doc_.size() - std::min(doc_.size(), close.size() - 1)), checkedTo_);
      short_ = true;
      return false;
    }
    fail(pos_, std::string(what) + "が終わらないまま文書が終わっています");
    return false;
  }
  pos_ = end + close.size();
  return true;
}

// Event::end means here that step() should read on, not that the document is over. A "[" is
// refused, so no entities get declared here and decode() needs just the predefined ones.
Reader::Event Reader::readDoctype() {
  if (rootSeen_) return fail(pos_, "DOCTYPE が文書の途中にあります");
  // Quoted system and public ids may hold '[' and '>'.
  std::size_t i = pos_ + 9;
  while (i < doc_.size() && doc_[i] != '>') {
    if (doc_[i] == '"' || doc_[i] == '\'') {
      const std::size_t close = doc_.find(doc_[i], i + 1);
      if (close == std::string_view::npos) break;
      i = close;
    } else if (doc_[i] == '[') {
      return fail(pos_, "DOCTYPE で実体などを宣言しています。安全のため、このような XML は読みません");
    }
    ++i;
  }
  if (i >= doc_.size()) return fail(pos_, "DOCTYPE が終わらないまま文書が終わっています");
  pos_ = i + 1;
  return Event::end;  // nothing to report
}

// Collects the attributes as raw views, decodes those that need it, and changes stack_, bindings_
// and rootSeen_ only once the tag has been read to its ">". An attempt cut by the piece's end
// therefore leaves nothing to undo.
Reader::Event Reader::readStartTag() {
  const std::size_t tagStart = pos_;
  ++pos_;  // '<'
  std::string_view name;
  if (!readName(name)) return fail(tagStart, "「<」のあとに要素名がありません");
  if (stack_.empty() && rootSeen_) return fail(tagStart, "ルート要素のあとに別の要素があります");
  if (stack_.size() >= kMaxDepth) {
    std::string what = "要素の入れ子が深すぎます（上限 ";
    appendInt(what, kMaxDepth);
    return fail(tagStart, what + "）");
  }
  attributes_.clear();
  std::size_t needed = 0;  // values with references or line ends
  valueOffsets_.clear();
  for (;;) {
    // Tells whether white space was passed: <a b="1"c="2"> stops at c, while ">" or "/" may follow
    // a value directly.
    const std::size_t before = pos_;
    skipSpace();
    if (pos_ >= doc_.size()) return fail(tagStart, "開始タグ <" + text::quoteFileText(name) + "> が閉じていません");
    const char c = doc_[pos_];
    if (c == '>' || c == '/') break;
    if (pos_ == before) return fail(pos_, "属性の前に空白がありません");
    std::string_view attributeName;
    if (!readName(attributeName)) return fail(pos_, "属性名が正しくありません");
    skipSpace();
    if (pos_ >= doc_.size() || doc_[pos_] != '=') return fail(pos_, "属性 " + text::quoteFileText(attributeName) + " に「=」がありません");
    ++pos_;
    skipSpace();
    if (pos_ >= doc_.size() || (doc_[pos_] != '"' && doc_[pos_] != '\'')) {
      return fail(pos_, "属性 " + text::quoteFileText(attributeName) + " の値が引用符で囲まれていません");
    }
    const char quote = doc_[pos_];
    const std::size_t valueStart = pos_ + 1;
    const std::size_t valueEnd = doc_.find(quote, valueStart);
    if (valueEnd == std::string_view::npos) return fail(pos_, "属性 " + text::quoteFileText(attributeName) + " の値が閉じていません");
    const std::string_view raw = doc_.substr(valueStart, valueEnd - valueStart);
    if (raw.find('<') != std::string_view::npos) return fail(valueStart, "属性の値に「<」があります");
    for (const Attribute& a : attributes_) {
      if (a.name == attributeName) return fail(pos_, "属性 " + text::quoteFileText(attributeName) + " が二つあります");
    }
    attributes_.push_back(Attribute{attributeName, raw});
    // Kept beside the attributes so that a bad reference is reported at its own line, not the
    // tag's.
    valueOffsets_.push_back(valueStart);
    if (needsDecoding(raw)) ++needed;
    pos_ = valueEnd + 1;
  }
  if (needed != 0) {
    // Decoded values live in decodedValues_, sized once so that views stay put.
    if (decodedValues_.size() < attributes_.size()) decodedValues_.resize(attributes_.size());
    for (std::size_t i = 0; i < attributes_.size(); ++i) {
      if (!needsDecoding(attributes_[i].value)) continue;
      // Slots are reused from tag to tag, and decode() appends.
      decodedValues_[i].clear();
      if (!decode(attributes_[i].value, valueOffsets_[i], decodedValues_[i], true)) return Event::error;
      attributes_[i].value = decodedValues_[i];
    }
  }
  // The loop above is left only at ">" or "/", so pos_ is within doc_.
  if (doc_[pos_] == '/') {
    if (pos_ + 1 >= doc_.size() || doc_[pos_ + 1] != '>') return fail(pos_, "「/」のあとに「>」がありません");
    pos_ += 2;
    // The element is still pushed below; the next step() pops it and reports its end, so <a/> and
    // <a></a> give the same two events.
    pendingEnd_ = true;
  } else {
    ++pos_;
  }
  rootSeen_ = true;
  stack_.emplace_back(name);
  // The tag is whole: its declarations are in force from it on.
  for (const Attribute& a : attributes_) {
    if (a.name == "xmlns") {
      // The depth counts the element just pushed: the root's declarations get 1 and go once stack_
      // is empty. Prefix and uri are copied because the bytes behind the attribute may be dropped
      // by a later refill.
      bindings_.push_back(Binding{std::string(), std::string(a.value), stack_.size()});
    } else if (a.name.substr(0, 6) == "xmlns:") {
      bindings_.push_back(Binding{std::string(a.name.substr(6)), std::string(a.value), stack_.size()});
    }
  }
  name_ = name;
  return Event::startElement;
}

// The name must match the start tag's as written, prefix included. stack_ is popped after the ">"
// is seen, so a cut tag can be read again.
Reader::Event Reader::readEndTag() {
  const std::size_t tagStart = pos_;
  pos_ += 2;  // "</"
  std::string_view name;
  if (!readName(name)) return fail(tagStart, "「</」のあとに要素名がありません");
  skipSpace();
  if (pos_ >= doc_.size() || doc_[pos_] != '>') return fail(tagStart, "終了タグ </" + text::quoteFileText(name) + "> が閉じていません");
  ++pos_;
  if (stack_.empty()) return fail(tagStart, "終了タグ </" + text::quoteFileText(name) + "> に対応する開始タグがありません");
  if (stack_.back() != name) {
    return fail(tagStart, "終了タグ </" + text::quoteFileText(name) + "> が開始タグ <" + text::quoteFileText(stack_.back()) + "> と合いません");
  }
  stack_.pop_back();
  name_ = name;
  return Event::endElement;
}

// Reads up to the next "<". One run of text may come as several events, as long text is split and
// comments and CDATA divide it, so a caller that wants the whole must join them. Event::end means
// white space outside the root, which is not reported.
Reader::Event Reader::readText() {
  const std::size_t start = pos_;
  const void* found = std::memchr(doc_.data() + pos_, '<', doc_.size() - pos_);
  std::size_t end = found != nullptr ? static_cast<std::size_t>(static_cast<const char*>(found) - doc_.data()) : doc_.size();
  if (found == nullptr && source_ != nullptr && !sourceEnded_) {
    // A long text (or white space) read in pieces goes out in parts, so
    // that memory follows the piece, not the text. A part ends before a
    // reference that may be cut, a CR whose LF may follow, and the "]" of a
    // "]]>" that may be cut.
    std::size_t cut = std::max(start, std::min(end, checkedTo_));
    if (cut - start >= kTextPart) {
      const std::size_t amp = doc_.rfind('&', cut - 1);
      // Text ending in "abc&am" is cut before the "&", and the reference is read whole with the
      // next piece. If its ";" does not come, the text is read on to the "<" or the end of the
      // document, where decode() reports it.
      if (amp != std::string_view::npos && amp >= start && doc_.find(';', amp) == std::string_view::npos) cut = amp;
      while (cut > start && (doc_[cut - 1] == ']' || doc_[cut - 1] == '\r')) --cut;
    }
    // Too little to hand out: ask for more and read this text again from its start.
    if (cut - start < kTextPart) {
      short_ = true;
      return Event::error;
    }
    end = cut;
  }
  const std::string_view raw = doc_.substr(start, end - start);
  pos_ = end;
  if (stack_.empty()) {
    for (const char c : raw) {
      if (!isSpace(c)) return fail(start, "ルート要素の外に文字があります");
    }
    return Event::end;  // nothing to report
  }
  const std::size_t bad = raw.find("]]>");
  if (bad != std::string_view::npos) return fail(start + bad, "文字データの中に「]]>」があります");
  if (!needsDecoding(raw)) {
    text_ = raw;
  } else {
    textBuffer_.clear();
    if (!decode(raw, start, textBuffer_, false)) return Event::error;
    text_ = textBuffer_;
  }
  return Event::text;
}

// Reads the source to its end without parsing: characters are checked, tags are not. On success
// next() gives Event::end from then on, and views from the last event are void. For a document in
// memory it just tells whether an error has occurred.
bool Reader::readToEnd() {
  if (source_ == nullptr) return !failed_;
  bool ok = !failed_;
  while (!sourceEnded_ && !sourceFailed_) {
    // After a bad character the rest is still read from the source, but dropped whole.
    std::size_t keep = ok ? checkedTo_ : buffer_.size();
    refill(keep);
    pos_ = 0;
    if (ok && !checkCharacters(sourceEnded_)) ok = false;
  }
  if (sourceFailed_) ok = false;
  if (ok) ended_ = true;
  failed_ = failed_ || !ok;
  return ok;
}

// An error or the end, once reported, is reported again on every later call. The first call passes
// over a byte order mark and checks the characters held: the whole document when it is in memory.
Reader::Event Reader::next() {
  if (failed_) return Event::error;
  if (ended_) return Event::end;
  // The declarations of an element that has ended go out of force.
  while (!bindings_.empty() && bindings_.back().depth > stack_.size()) bindings_.pop_back();
  if (!checked_) {
    checked_ = true;
    if (source_ != nullptr) {
      std::size_t keep = 0;
      // A byte order mark takes three bytes, and a piece may be shorter.
      while (buffer_.size() < 3 && refill(keep)) {
      }
      if (sourceFailed_) {
        // error_ gets no text, as the failure is the source's and has no line in the document.
        failed_ = true;
        return Event::error;
      }
    }
    if (doc_.substr(0, 3) == "\xEF\xBB\xBF") pos_ = 3;
    // Every character once: valid UTF-8 and no control character XML forbids.
    checkedTo_ = pos_;
    if (!checkCharacters(source_ == nullptr || sourceEnded_)) return Event::error;
  }
  if (source_ == nullptr) return step();
  // Ends because each round reads more: once the source has ended, fail() no longer sets short_
  // and its error stands.
  for (;;) {
    const std::size_t start = pos_;
    resume_ = kNoResume;
    const Event e = step();
    if (!short_) {
      resume_ = kNoResume;
      return e;
    }
    // The event ran past the bytes read so far: read on and read it again,
    // or on from where a skipped comment has got to.
    short_ = false;
    failed_ = false;
    // What lies before this point is dropped, so the buffer holds little more than the event being
    // read.
    std::size_t keep = resume_ != kNoResume ? resume_ : start;
    resume_ = kNoResume;
    refill(keep);
    // refill() has set `keep` to 0, the start of the event in the shifted buffer.
    pos_ = keep;
    if (sourceFailed_) {
      failed_ = true;
      error_.clear();
      return Event::error;
    }
    if (!checkCharacters(sourceEnded_)) return Event::error;
  }
}

// Reads one event from pos_, passing over comments, processing instructions and DOCTYPE. With
// short_ set, the returned error only asks next() for more bytes.
Reader::Event Reader::step() {
  if (pendingEnd_) {
    pendingEnd_ = false;
    // Moved out before the pop, so that name_ has something to point at during the end event.
    endName_ = std::move(stack_.back());
    stack_.pop_back();
    name_ = endName_;
    return Event::endElement;
  }
  for (;;) {
    if (skipping_) {
      const std::size_t end = doc_.find(skipping_->close, pos_);
      if (end != std::string_view::npos) {
        pos_ = end + skipping_->close.size();
        // After this, the start noted in next() lies inside the comment, whose tail would be read
        // as text if the following event had to be read again; hence the new resume point.
        skipping_.reset();
        // What comes next is read from here, should it run past the piece.
        resume_ = std::min(pos_, checkedTo_);
        continue;
      }
      if (!sourceEnded_) {
        resume_ = std::min(std::max(pos_, doc_.size() - std::min(doc_.size(), skipping_->close.size() - 1)), checkedTo_);
        short_ = true;
        return Event::error;
      }
      // Not through fail(), which would count the line from the bytes now held; the line saved at
      // the comment's start is used.
      failed_ = true;
      error_.clear();
      appendInt(error_, skipping_->line);
      error_.append(" 行目: ").append(skipping_->what).append("が終わらないまま文書が終わっています");
      return Event::error;
    }
    if (pos_ >= doc_.size()) {
      if (source_ != nullptr && !sourceEnded_) {
        short_ = true;
        return Event::error;
      }
      if (!stack_.empty()) return fail(pos_, "要素 <" + text::quoteFileText(stack_.back()) + "> が閉じないまま文書が終わっています");
      if (!rootSeen_) return fail(pos_, "要素がひとつもありません");
      ended_ = true;
      return Event::end;
    }
    const std::string_view rest = doc_.substr(pos_);
    if (rest[0] != '<') {
      const Event e = readText();
      if (e == Event::text && text_.empty()) continue;
      if (e != Event::end) return e;
      continue;  // space outside the root
    }
    if (rest.substr(0, 2) == "<?") {
      if (!skipMarkup("?>", pos_ + 2, "処理命令")) return Event::error;
    } else if (rest.substr(0, 4) == "<!--") {
      // The search starts after "<!--", so "<!-->" does not close itself.
      if (!skipMarkup("-->", pos_ + 4, "コメント")) return Event::error;
    } else if (rest.substr(0, 9) == "<![CDATA[") {
      if (stack_.empty()) return fail(pos_, "ルート要素の外に CDATA があります");
      const std::size_t close = doc_.find("]]>", pos_ + 9);
      // Unlike plain text, a CDATA section is not split: the buffer grows until its end is there.
      if (close == std::string_view::npos) return fail(pos_, "CDATA が終わらないまま文書が終わっています");
      const std::string_view raw = doc_.substr(pos_ + 9, close - pos_ - 9);
      pos_ = close + 3;
      // References are not decoded here, so "&lt;" stays four characters; CR LF and a lone CR
      // still become LF.
      if (raw.find('\r') == std::string_view::npos) {
        text_ = raw;
      } else {
        textBuffer_.clear();
        for (std::size_t i = 0; i < raw.size(); ++i) {
          if (raw[i] == '\r') {
            if (i + 1 < raw.size() && raw[i + 1] == '\n') ++i;
            textBuffer_.push_back('\n');
          } else {
            textBuffer_.push_back(raw[i]);
          }
        }
        text_ = textBuffer_;
      }
      // An empty section gives no event, and the loop reads on.
      if (!text_.empty()) return Event::text;
    } else if (rest.substr(0, 9) == "<!DOCTYPE") {
      if (readDoctype() == Event::error) return Event::error;
    } else if (rest.substr(0, 2) == "<!") {
      // A piece that ends within "<!-" or "<![CD" lands here too; fail() then marks it short, and
      // it is told apart once more bytes are there.
      return fail(pos_, "「<!」で始まる不明なマークアップがあります");
    } else if (rest.substr(0, 2) == "</") {
      return readEndTag();
    } else {
      return readStartTag();
    }
  }
}

}  // namespace xml
