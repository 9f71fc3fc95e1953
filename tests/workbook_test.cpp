// Workbooks read as Excel stores them: the XML reader, the zip container with
// its limits, and the cells of workbooks written by openpyxl and by hand
// (tests/workbook/make_fixtures.py writes them into WORKBOOK_FIXTURES before
// the tests run), hostile files each with its own problem and message.
#include "formats/workbook.h"
#include "tests/whole_sheet.h"
#include "roster/roster_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "base/decimal.h"
#include "platform/zlib_deflater.h"
#include "platform/zlib_inflater.h"
#include "roster/workbook_roster.h"
#include "formats/workbook_writer.h"
#include "formats/xml_reader.h"
#include "formats/zip_reader.h"
#include "formats/zip_format.h"
#include "formats/zip_writer.h"
#include "fakes.h"

namespace {

// Binary mode hands the bytes over untouched; in text mode Windows would turn CR LF into LF and
// could stop at a 0x1A byte. A file that can't be opened is recorded as a failure with its name,
// and the caller then carries on with an empty string. Each caller keeps the result in a local
// declared before the input built on it, so the bytes outlive the archive or workbook read from
// them.
std::string fixture(const std::string& name) {
  std::ifstream in(std::string(WORKBOOK_FIXTURES) + "/" + name, std::ios::binary);
  // EXPECT and not ASSERT, because GoogleTest's fatal checks return from the function without a
  // value and so work only in functions returning void.
  EXPECT_TRUE(in) << name;
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A document handed out `size` bytes at a time, as an inflated part is.
class Pieces final : public xml::Source {
public:
  // The size must be above zero for a source that is really read: with 0, more() would append
  // nothing, remove nothing and still answer "appended", time after time.
  Pieces(std::string_view document, std::size_t size) : rest_(document), size_(size) {}
  // Adds to the buffer and leaves what is already there alone, since the reader may still hold the
  // start of an unfinished token in it. The last bytes are reported as appended, and the end is
  // told by one further call: "<a/>" at size 3 gives "<a/", then ">", then ended.
  Status more(std::string& buffer) override {
    if (rest_.empty()) return Status::ended;
    buffer.append(rest_.substr(0, size_));
    // substr cuts its count down to what is left, but remove_prefix past the end is undefined
    // behaviour, so the last short piece needs the minimum.
    rest_.remove_prefix(std::min(size_, rest_.size()));
    return Status::appended;
  }

private:
  std::string_view rest_;
  std::size_t size_;
};

// A reader of `document`, read whole (`piece` 0) or in pieces of `piece` bytes.
class Opened {
public:
  Opened(std::string_view document, std::size_t piece) : pieces_(document, piece) {
    // With piece 0 the reader gets the document directly and pieces_ stays unused, which is why a
    // size of 0 does no harm there.
    if (piece == 0) {
      reader_.emplace(document);
    } else {
      reader_.emplace(pieces_);
    }
  }
  xml::Reader& reader() { return *reader_; }

private:
  // Declared before reader_ so that it is constructed first and destroyed last: a reader built on
  // it pulls from it for as long as it lives.
  Pieces pieces_;
  // Optional because the constructor's body picks between two ways of building the reader. Both
  // branches fill it, so reader() dereferences it without a check.
  std::optional<xml::Reader> reader_;
};

// Every event of a document as one line each: "<a x=1>", "</a>", "'text'",
// or the error; read whole, or in pieces of `piece` bytes.
std::string events(std::string_view document, std::size_t piece = 0) {
  Opened opened(document, piece);
  xml::Reader& reader = opened.reader();
  // The loop ends at the end event or at an error, and both return what was gathered so far. An
  // expected string therefore also shows how far the reader came before it gave up.
  std::string out;
  for (;;) {
    switch (reader.next()) {
      case xml::Reader::Event::startElement:
        out.append("<").append(reader.name());
        for (const xml::Attribute& a : reader.attributes()) out.append(" ").append(a.name).append("=").append(a.value);
        out.append(">");
        break;
      case xml::Reader::Event::endElement:
        // An empty-element tag yields a start and an end event like a pair of tags, so "<a/>"
        // comes out as "<a></a>".
        out.append("</").append(reader.name()).append(">");
        break;
      case xml::Reader::Event::text:
        // Each text event gets its own quotes, which makes the borders between events visible: a
        // CDATA section followed by "x" gives two quoted strings side by side, not one.
        out.append("'").append(reader.text()).append("'");
        break;
      case xml::Reader::Event::end:
        return out;
      case xml::Reader::Event::error:
        return out.append("error: ").append(reader.errorMessage());
    }
  }
}

// The expected strings fix what the reader normalizes. A byte order mark, the XML declaration and
// white space around the root give no event. In text, CR LF and a lone CR each become one line
// feed; in an attribute value a literal tab or CR LF becomes one space, so "b\tc\r\nd" reads "b c
// d". CDATA content is taken as it stands, with "&amp;" left unresolved.
TEST(Xml, WellFormedSubset) {
  const struct {
    std::string_view document;
    std::string_view expected;
  } cases[] = {
      {"<a/>", "<a></a>"},
      {"\xEF\xBB\xBF<?xml version=\"1.0\"?>\n<a x='1' y=\"2\">t</a>\n", "<a x=1 y=2>'t'</a>"},
      {"<x:a xmlns:x=\"u\" x:b=\"c\"><x:b/></x:a>", "<x:a xmlns:x=u x:b=c><x:b></x:b></x:a>"},
      {"<a>&lt;&gt;&amp;&apos;&quot;&#65;&#x3042;&#x1F600;</a>", "<a>'<>&'\"Aあ\xF0\x9F\x98\x80'</a>"},
      {"<a v=\"&amp;a&#10;b\tc\r\nd\"/>", "<a v=&a\nb c d></a>"},  // a reference keeps its line feed
      {"<a>x\r\ny\rz</a>", "<a>'x\ny\nz'</a>"},
      {"<a><![CDATA[<b>&amp;]]>x<!-- <c> --><?pi <d>?></a>", "<a>'<b>&amp;''x'</a>"},
      {"<!DOCTYPE a SYSTEM \"a[.dtd\"><a/>", "<a></a>"},  // no internal subset: no entities
      {"<a>]]</a>", "<a>']]'</a>"},
  };
  for (const auto& c : cases) EXPECT_EQ(events(c.document), c.expected) << c.document;
}

// Read in pieces, however small, a document gives the events and the error it
// gives whole; only a byte XML forbids is found after the events before its
// piece.
void expectSameInPieces(std::string_view document) {
  const std::string whole = events(document);
  // The two phrases stand in the messages for bytes that are not UTF-8 and for characters XML
  // forbids. The kind of error is told by its wording alone, so a change of those messages must be
  // made here too, or the stricter comparison below is applied to them.
  const bool characterError = whole.find("UTF-8 として") != std::string::npos || whole.find("に使えない") != std::string::npos;
  // Sizes 1 to 5 put cuts inside a three-byte "あ", a CR LF, a "]]>" and a reference such as
  // "&#x3042;". Size 64 hands over a document shorter than that in a single piece.
  for (const std::size_t piece : {1, 2, 3, 5, 64}) {
    const std::string streamed = events(document, piece);
    if (characterError) {
      // Just the part from "error: " on is compared. Read whole, "<a>\x01</a>" fails before its
      // first event, while in pieces "<a>" may come out first. If the streamed run met no error at
      // all, find gives npos and substr throws std::out_of_range, which also fails the test.
      EXPECT_EQ(streamed.substr(streamed.find("error: ")), whole.substr(whole.find("error: "))) << document << piece;
    } else {
      EXPECT_EQ(streamed, whole) << document << " in pieces of " << piece;
    }
  }
}

// Each start element as "{namespace}local", and an attribute asked by
// namespace; whole and in pieces.
TEST(Xml, Namespaces) {
  const struct {
    std::string_view document;
    std::string_view expected;
  } cases[] = {
      {"<a xmlns=\"m\"><b/></a>", "{m}a {m}b"},
      {"<p:a xmlns:p=\"m\" xmlns=\"d\"><b/><p:c/></p:a>", "{m}a {d}b {m}c"},
      // A declaration holds within its element only; a child may rebind.
      {"<a xmlns:p=\"1\"><b xmlns:p=\"2\"><p:c/></b><p:d/></a>", "{}a {}b {2}c {1}d"},
      {"<a xmlns=\"m\"><b xmlns=\"\"><c/></b><d/></a>", "{m}a {}b {}c {m}d"},
      {"<q:a/>", "{}a"},  // a prefix bound to nothing is in no namespace
      {"<a xmlns:x=\"m\" x:v=\"1\" v=\"2\" y:v=\"3\"/>", "{}a v=2 {m}v=1"},
      {"<a xml:space=\"preserve\"/>", "{}a"},
  };
  for (const auto& c : cases) {
    // Piece 0 is the whole document; 1 and 3 show that the bindings of prefixes survive a refill
    // in the middle of a tag.
    for (const std::size_t piece : {0, 1, 3}) {
      Opened opened(c.document, piece);
      xml::Reader& reader = opened.reader();
      std::string got;
      for (xml::Reader::Event e = reader.next(); e != xml::Reader::Event::end; e = reader.next()) {
        // An error is not the end event, so without this fatal check the loop would go on calling
        // next() on a reader that has already failed.
        ASSERT_NE(e, xml::Reader::Event::error) << c.document << ": " << reader.errorMessage();
        if (e != xml::Reader::Event::startElement) continue;
        // The space goes between elements only; the attribute parts below bring their own leading
        // space.
        if (!got.empty()) got.push_back(' ');
        got.append("{").append(reader.namespaceUri()).append("}").append(reader.localName());
        // The one-argument lookup takes the name as written without a prefix, the other a
        // namespace and a local name. For x:v="1" v="2" y:v="3" with x bound to "m", they find 2
        // and 1; y:v has an unbound prefix and turns up in neither.
        if (auto v = reader.attribute("v")) got.append(" v=").append(*v);
        if (auto v = reader.attribute("m", "v")) got.append(" {m}v=").append(*v);
      }
      EXPECT_EQ(got, c.expected) << c.document << " in pieces of " << piece;
    }
  }
}

TEST(Xml, InPieces) {
  // The list mixes well-formed documents with broken ones, because a streamed error must name the
  // same line as one found whole: in "<a>あ\n\n</b>" the reader has to keep counting line feeds
  // over the pieces. The empty document is a source that ends at its first call.
  for (const std::string_view document :
       {"<a/>", "\xEF\xBB\xBF<?xml version=\"1.0\"?>\n<a x='1' y=\"2\">t</a>\n", "<a v=\"&amp;a&#10;b\tc\r\nd\"/>",
        "<a>x\r\ny\rz&#x3042;</a>", "<a><![CDATA[<b>&amp;]]>x<!-- <c> --><?pi <d>?></a>",
        "<!DOCTYPE a SYSTEM \"a[.dtd\"><a/>", "<a>あ\n\n</b>", "<a><b>い</b>\n\n<c/></a>", "<a>", "<a/><b/>",
        "<a>\xE3\x81</a>", "<a>あ\xE3\x81</a>", "<a x='\xE3'/>", "<a>\n\x01</a>", "<a>\xEF\xBF\xBF</a>",
        "<!DOCTYPE a [<!ENTITY e \"x\">]><a>&e;</a>", "<a><!-- x</a>", "<a><!DOCTYPE a></a>", "<a>&nbsp;</a>",
        "<a x=1/>", "<a x='1'y='2'/>", "<a>]]></a>", ""}) {
    expectSameInPieces(document);
  }
  std::string deep;
  // The "<=" opens one element more than the limit allows. Each tag stands on a line of its own,
  // so the comparison also covers the line number in the message, after hundreds of small refills.
  for (std::size_t i = 0; i <= xml::kMaxDepth; ++i) deep += "<a>\n";
  expectSameInPieces(deep);
}

// Read in pieces, white space, text, comments and processing instructions
// of many MiB keep the reader's memory near a piece: the text comes in parts
// that join to the whole, split never inside a reference, a CR LF or "]]>".
TEST(Xml, LongContentInPieces) {
  class Counting final : public xml::Source {
  public:
    explicit Counting(std::string_view document) : rest_(document) {}
    Status more(std::string& buffer) override {
      // The buffer is measured as the reader hands it over, before the new piece goes in: that is
      // what the reader has kept unconsumed. The largest such size stands for its memory use, and
      // the text the test itself joins is not counted.
      largest = std::max(largest, buffer.size());
      if (rest_.empty()) return Status::ended;
      // The explicit type is needed because 16 << 10 is an int while size() is a std::size_t, and
      // std::min deduces a single type from both arguments.
      const std::size_t n = std::min<std::size_t>(rest_.size(), 16 << 10);
      buffer.append(rest_.substr(0, n));
      rest_.remove_prefix(n);
      return Status::appended;
    }
    std::size_t largest = 0;

  private:
    std::string_view rest_;
  };
  const std::string big(8 << 20, ' ');
  std::string text;
  // One unit is 12 bytes, and a piece of 16,384 bytes is 4 more than a multiple of 12. With the
  // three bytes of "<a>" in front, the cuts fall in turn after 1, 5 and 9 bytes of a unit: after
  // "a", inside "&amp;", and between CR and LF. Changing the unit, the prefix or the piece size
  // moves these cuts and may lose the cases the test is for.
  for (int i = 0; i < 200'000; ++i) text.append("ab&amp;c\r\n]]");
  const struct {
    std::string document;
    std::string joined;  // the text events joined
  } cases[] = {
      {"<a>" + big + "<b/>" + big + "</a>", big + big},
      {"<a><!--" + big + "--><?pi " + big + "?>x</a>", "x"},
      {"<a>" + text + "</a>", [&] {
         std::string t;
         for (int i = 0; i < 200'000; ++i) t.append("ab&c\n]]");
         return t;
       }()},
  };
  for (const auto& c : cases) {
    Counting source(c.document);
    xml::Reader reader(source);
    std::string joined;
    for (xml::Reader::Event e = reader.next(); e != xml::Reader::Event::end; e = reader.next()) {
      ASSERT_NE(e, xml::Reader::Event::error) << reader.errorMessage();
      // Only text is gathered, so the second case also proves that a comment and a processing
      // instruction of 8 MiB each leave nothing behind but the "x".
      if (e == xml::Reader::Event::text) joined.append(reader.text());
    }
    EXPECT_EQ(joined, c.joined);
    // The bound of 1 MiB lies well above a 16 KiB piece and well below the long runs, which are 8
    // MiB and 2.4 million bytes. A reader that held a run until its end would pass it.
    EXPECT_LT(source.largest, std::size_t{1} << 20) << "the reader kept " << source.largest << " bytes";
  }
}

TEST(Xml, NotWellFormed) {
  const struct {
    std::string_view document;
    std::string_view expected;  // the events before the error, and its message
  } cases[] = {
      {"", "error: 1 行目: 要素がひとつもありません"},
      {"<a><b></a>", "<a><b>error: 1 行目: 終了タグ </a> が開始タグ <b> と合いません"},
      {"<a>\n\n</b>", "<a>'\n\n'error: 3 行目: 終了タグ </b> が開始タグ <a> と合いません"},
      {"<a>", "<a>error: 1 行目: 要素 <a> が閉じないまま文書が終わっています"},
      {"<a/><b/>", "<a></a>error: 1 行目: ルート要素のあとに別の要素があります"},
      {"x<a/>", "error: 1 行目: ルート要素の外に文字があります"},
      {"<a x=1/>", "error: 1 行目: 属性 x の値が引用符で囲まれていません"},
      {"<a x='1' x='2'/>", "error: 1 行目: 属性 x が二つあります"},
      {"<a x='1'y='2'/>", "error: 1 行目: 属性の前に空白がありません"},
      {"<a x='<'/>", "error: 1 行目: 属性の値に「<」があります"},
      {"<a>&nbsp;</a>", "<a>error: 1 行目: 定義されていない実体参照「&nbsp;」があります"},
      {"<a>&#0;</a>", "<a>error: 1 行目: 文字参照「&#0;」が正しくありません"},
      {"<a>&#xD800;</a>", "<a>error: 1 行目: 文字参照「&#xD800;」が正しくありません"},
      {"<a>& b</a>", "<a>error: 1 行目: 「&」のあとに「;」で終わる参照がありません"},
      {"<a>]]></a>", "<a>error: 1 行目: 文字データの中に「]]>」があります"},
      {"<a>\x01</a>", "error: 1 行目: XML に使えない制御文字があります"},
      {"<a>\xE3\x81</a>", "error: 1 行目: UTF-8 として正しくないバイトがあります"},
      {"<a><!-- x</a>", "<a>error: 1 行目: コメントが終わらないまま文書が終わっています"},
      {"<a><![CDATA[x</a>", "<a>error: 1 行目: CDATA が終わらないまま文書が終わっています"},
      {"<!DOCTYPE a [<!ENTITY e \"x\">]><a>&e;</a>",
       "error: 1 行目: DOCTYPE で実体などを宣言しています。安全のため、このような XML は読みません"},
      {"<a><!DOCTYPE a></a>", "<a>error: 1 行目: DOCTYPE が文書の途中にあります"},
  };
  for (const auto& c : cases) EXPECT_EQ(events(c.document), c.expected) << c.document;
}

TEST(Xml, DepthLimit) {
  std::string deep;
  // Opens exactly as many elements as the limit allows, which must still pass.
  for (std::size_t i = 0; i < xml::kMaxDepth; ++i) deep += "<a>";
  for (std::size_t i = 0; i < xml::kMaxDepth; ++i) deep += "</a>";
  EXPECT_EQ(events(deep).find("error"), std::string::npos);
  // One more element around the same document goes a single level past the limit. The check
  // searches for the message because the start tags read before it are in the output too.
  const std::string deeper = "<b>" + deep + "</b>";
  EXPECT_NE(events(deeper).find("error: 1 行目: 要素の入れ子が深すぎます（上限 256）"), std::string::npos);
}

TEST(Zip, Crc32) {
  EXPECT_EQ(zip::crc32(0, ""), 0u);
  EXPECT_EQ(zip::crc32(0, "123456789"), 0xCBF43926u);  // the check value of CRC-32
  // The first argument is the checksum so far, so data that arrives in parts gives the same value
  // as the whole: "12345" and then "6789" equals "123456789".
  EXPECT_EQ(zip::crc32(zip::crc32(0, "12345"), "6789"), 0xCBF43926u);
}

// The parts a reader of workbooks uses, the same through both kinds of directory.
TEST(Zip, ClassicAndZip64Directories) {
  for (const char* name : {"handmade.xlsx", "zip64.xlsx", "stored.xlsx"}) {
    const std::string bytes = fixture(name);
    io::MemoryInput input(bytes);
    auto archive = zip::Archive::open(input);
    ASSERT_TRUE(archive) << name << ": " << archive.error().error.message();
    EXPECT_EQ(archive.value().entries().size(), 8u) << name;
    // The leading slash and the different capitals both have to be ignored for this to find
    // "xl/workbook.xml".
    const zip::Entry* entry = archive.value().find("/XL/Workbook.xml");  // names regardless of case
    ASSERT_NE(entry, nullptr) << name;
    const auto text = archive.value().read(*entry, platform::zlibInflater());
    ASSERT_TRUE(text) << name;
    EXPECT_EQ(text.value().substr(0, 5), "<?xml") << name;
    EXPECT_EQ(text.value().size(), entry->uncompressedSize) << name;
    // The third argument caps this one read. The part is longer than 10 bytes, so the read fails
    // as too large and does not return a shortened text.
    const auto limited = archive.value().read(*entry, platform::zlibInflater(), 10);
    ASSERT_FALSE(limited) << name;
    EXPECT_EQ(limited.error().problem, WorkbookProblem::tooLarge);
  }
}

// Every entry is found by its own name however many slashes lead it, and two
// spellings of one part name are one name twice.
TEST(Zip, LeadingSlashesInNames) {
  // Builds a zip with the given names, each entry holding the one byte "x". The writer's calls
  // return a value when something failed and nothing on success, hence EXPECT_FALSE.
  const auto zipOf = [](std::initializer_list<std::string_view> names) {
    StringOutput out;
    zip::ZipWriter writer(out);
    const std::string_view data = "x";
    for (std::string_view name : names) {
      EXPECT_FALSE(writer.add(name, zip::kStored, zip::crc32(0, data), data.size(), std::span(&data, 1)));
    }
    EXPECT_FALSE(writer.finish());
    return out.data;
  };
  const std::string one = zipOf({"//xl/a.xml", "/xl/b.xml"});
  io::MemoryInput input(one);
  auto archive = zip::Archive::open(input);
  ASSERT_TRUE(archive) << archive.error().error.message();
  for (const zip::Entry& entry : archive.value().entries()) {
    // Compares addresses, not names: find must return the very element of entries(), so that two
    // entries with similar names can't stand in for one another.
    EXPECT_EQ(archive.value().find(entry.name), &entry) << entry.name;
  }
  EXPECT_NE(archive.value().find("xl/a.xml"), nullptr);
  EXPECT_NE(archive.value().find("/xl/b.xml"), nullptr);

  // Without its slashes and with case ignored, "//xl/a.xml" is "xl/A.xml". The archive is refused
  // when it is opened, so no caller can get one of the two parts by chance.
  const std::string twice = zipOf({"//xl/a.xml", "xl/A.xml"});
  io::MemoryInput twiceInput(twice);
  auto refused = zip::Archive::open(twiceInput);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().problem, WorkbookProblem::damaged);
}

// Entries copied into another zip as they are stored, without inflating:
// the same names, methods, CRC-32s and sizes, the same stored bytes, and
// the same bytes inflated. A name that is not ASCII is marked as UTF-8.
TEST(Zip, CopiedAsStored) {
  // Joins the two halves of a copy: copyStored writes to an output stream, and each write is
  // passed on as data of the entry the writer has open. The writer is not owned and must be set
  // before the first write; a returned string is the failure, nothing means success.
  struct Forward final : io::OutputStream {
    zip::ZipWriter* writer = nullptr;
    std::optional<std::string> write(std::string_view bytes) override {
      if (writer->entryData(bytes)) return std::string("wrong size");
      return std::nullopt;
    }
  };
  // Fetches an entry's bytes just as they lie in the archive, still compressed where they are, so
  // the copy can be compared below the level of its content.
  const auto stored = [](const zip::Archive& archive, const zip::Entry& entry) {
    StringOutput out;
    EXPECT_FALSE(archive.copyStored(entry, out)) << entry.name;
    return out.data;
  };
  for (const char* name : {"handmade.xlsx", "zip64.xlsx", "stored.xlsx"}) {
    const std::string bytes = fixture(name);
    io::MemoryInput input(bytes);
    auto source = zip::Archive::open(input);
    ASSERT_TRUE(source) << name;
    StringOutput out;
    zip::ZipWriter writer(out);
    Forward forward;
    forward.writer = &writer;
    for (const zip::Entry& e : source.value().entries()) {
      // The method, checksum and both sizes go in before any data, taken from the source's
      // directory, so nothing is inflated or computed again. One name is changed to a non-ASCII
      // one so that both states of the UTF-8 mark occur. Each entry needs the order beginEntry,
      // data, endEntry, and finish() comes after the last.
      ASSERT_FALSE(writer.beginEntry(e.name == "xl/workbook.xml" ? "xl/名簿.xml" : e.name, e.method, e.crc32,
                                     e.uncompressedSize, e.compressedSize));
      ASSERT_FALSE(source.value().copyStored(e, forward)) << name << " " << e.name;
      ASSERT_FALSE(writer.endEntry()) << name << " " << e.name;
    }
    ASSERT_FALSE(writer.finish());
    io::MemoryInput copyInput(out.data);
    auto copy = zip::Archive::open(copyInput);
    ASSERT_TRUE(copy) << name << ": " << copy.error().error.message();
    // Fatal, since the loop below uses one index for both lists.
    ASSERT_EQ(copy.value().entries().size(), source.value().entries().size()) << name;
    for (std::size_t i = 0; i < copy.value().entries().size(); ++i) {
      const zip::Entry& a = source.value().entries()[i];
      const zip::Entry& b = copy.value().entries()[i];
      const bool renamed = a.name == "xl/workbook.xml";
      EXPECT_EQ(b.name, renamed ? "xl/名簿.xml" : a.name) << name;
      // Checks both directions: the renamed entry carries the mark, and an ASCII name must not.
      EXPECT_EQ((b.flags & zip::kUtf8NameFlag) != 0, renamed) << name << " " << b.name;
      EXPECT_EQ(b.method, a.method) << name << " " << a.name;
      EXPECT_EQ(b.crc32, a.crc32) << name << " " << a.name;
      EXPECT_EQ(b.uncompressedSize, a.uncompressedSize) << name << " " << a.name;
      EXPECT_EQ(stored(copy.value(), b), stored(source.value(), a)) << name << " " << a.name;
      const auto readA = source.value().read(a, platform::zlibInflater());
      const auto readB = copy.value().read(b, platform::zlibInflater());
      ASSERT_TRUE(readA && readB) << name << " " << a.name;
      EXPECT_EQ(readB.value(), readA.value()) << name << " " << a.name;
    }
  }
}

// An entry's data must be as long as begun: neither more nor less.
TEST(Zip, EntryDataAsLongAsBegun) {
  StringOutput out;
  zip::ZipWriter writer(out);
  // Three bytes are announced, stored and inflated size alike. Two are written, so endEntry finds
  // the entry one short; "cd" would then make four, one too many. Both come back as wrongSize,
  // here with a value meaning failure.
  ASSERT_FALSE(writer.beginEntry("a", zip::kStored, zip::crc32(0, "abc"), 3, 3));
  ASSERT_FALSE(writer.entryData("ab"));
  const auto early = writer.endEntry();
  ASSERT_TRUE(early);
  EXPECT_EQ(early->problem, zip::WriteProblem::wrongSize);
  const auto past = writer.entryData("cd");
  ASSERT_TRUE(past);
  EXPECT_EQ(past->problem, zip::WriteProblem::wrongSize);
}

// How well a part compresses is no limit: 64 MiB of zeros in 64 KiB are read.
TEST(Zip, RatioIsNoLimit) {
  const std::string bytes = fixture("bomb.xlsx");
  io::MemoryInput input(bytes);
  auto archive = zip::Archive::open(input);
  ASSERT_TRUE(archive) << archive.error().error.message();
  const zip::Entry* zeros = archive.value().find("xl/media/zeros.bin");
  ASSERT_NE(zeros, nullptr);
  // Makes sure the fixture is still what the test needs: 64 MiB in about 64 KiB is a ratio near
  // 1000, so a limit at a hundredfold would have refused it.
  EXPECT_GT(zeros->uncompressedSize / zeros->compressedSize, 100u);
  const auto read = archive.value().read(*zeros, platform::zlibInflater());
  ASSERT_TRUE(read) << read.error().error.message();
  EXPECT_EQ(read.value().size(), std::size_t{64} << 20);
}

// Every read counts against the archive's budget, each read of the same part
// again, and the read that passes it fails.
TEST(Zip, InflateBudget) {
  const std::string bytes = fixture("bomb.xlsx");
  io::MemoryInput input(bytes);
  // The budget is 2 × 67,108,864 + 1,000 = 134,218,728 bytes, the figure in the message below. Two
  // reads of the 64 MiB part leave 1,000 bytes, so the third can't fit, although it would be fine
  // on its own.
  auto archive = zip::Archive::open(input, (std::uint64_t{64} << 20) * 2 + 1000);
  ASSERT_TRUE(archive) << archive.error().error.message();
  const zip::Entry* zeros = archive.value().find("xl/media/zeros.bin");
  ASSERT_NE(zeros, nullptr);
  for (int i = 0; i < 2; ++i) ASSERT_TRUE(archive.value().read(*zeros, platform::zlibInflater())) << i;
  const auto third = archive.value().read(*zeros, platform::zlibInflater());
  ASSERT_FALSE(third);
  EXPECT_EQ(third.error().problem, WorkbookProblem::tooLarge);
  EXPECT_EQ(third.error().error.message(),
            "ブックが大きすぎるか、zip 爆弾のようです: 読み込みのために展開したデータの合計が上限の 134,218,728 バイトを超えます");
}

// A roster whose sheet part compresses over a hundredfold, as Excel saves a
// sheet of long repeated notes, converts: measured, converted, its rows all there.
TEST(Workbook, HighlyCompressedSheetConverts) {
  const std::string bytes = fixture("large_strings.xlsx");
  io::MemoryInput input(bytes);
  auto book = workbook::Workbook::open(input, platform::zlibInflater());
  ASSERT_TRUE(book) << book.error().error.message();
  // Counts the bytes of the converted workbook and drops them, as the test needs only to know that
  // something was written.
  struct Sink final : io::OutputStream {
    std::uint64_t size = 0;
    std::optional<std::string> write(std::string_view bytes) override {
      size += bytes.size();
      return std::nullopt;
    }
  } sink;
  const auto outcomes = convertWorkbook(book.value(), sink, &platform::zlibDeflater(), CivilDate{2026, 4, 1}, RosterOptions{});
  ASSERT_TRUE(outcomes) << outcomes.error().error.message();
  // Checked before use, because a sheet that was left as it is has no summary but a failure.
  ASSERT_TRUE(outcomes.value().front().summary);
  EXPECT_EQ(outcomes.value().front().summary->rows, 1000u);
  EXPECT_EQ(outcomes.value().front().summary->rowsWithoutDate, 0u);
  EXPECT_GT(sink.size, 0u);
}

// A sheet without a header row has nowhere for the added headings without
// moving the user's cells: kept unchanged with that reason, not a failure
// to write.
TEST(Workbook, NoHeaderRowIsKept) {
  const std::string bytes = fixture("no_room.xlsx");
  io::MemoryInput input(bytes);
  auto book = workbook::Workbook::open(input, platform::zlibInflater());
  ASSERT_TRUE(book) << book.error().error.message();
  struct Sink final : io::OutputStream {
    std::optional<std::string> write(std::string_view) override { return std::nullopt; }
  } sink;
  const auto outcomes = convertWorkbook(book.value(), sink, &platform::zlibDeflater(), CivilDate{2026, 4, 1}, RosterOptions{});
  // Two levels of result: the conversion as a whole succeeds, while the outcome of the first sheet
  // holds its own reason in place of a summary. A caller that looks only at the outer result would
  // miss the sheet that was kept.
  ASSERT_TRUE(outcomes) << outcomes.error().error.message();
  const SheetOutcome& sheet = outcomes.value().front();
  EXPECT_FALSE(sheet.summary);
  ASSERT_TRUE(sheet.failure);
  EXPECT_EQ(sheet.failure->error.message(),
            "見出しの行がないため、生年月日や学年の列の見出しを書く場所がありません（シートのセルは動かしません）。"
            "名簿の上に見出しの行を入れてください");
}

// The message is the one workbookFailureMessage makes for the user, which can add advice to the
// reader's own error text.
struct Hostile {
  const char* file;
  WorkbookProblem problem;
  std::string_view message;
};

// Each hostile file fails where it should: opening the workbook, or reading
// its sheet, with its own problem and message.
TEST(Workbook, HostileFiles) {
  const Hostile cases[] = {
      {"not_zip.xlsx", WorkbookProblem::notZip, "Excel のブック（.xlsx）として読めません。zip 形式のファイルではありません"},
      {"empty.xlsx", WorkbookProblem::notZip, "Excel のブック（.xlsx）として読めません。zip 形式のファイルではありません"},
      {"encrypted.xlsx", WorkbookProblem::passwordProtected,
       "パスワードで保護された Excel のブックは読めません。Excel でこのファイルを開き、「ファイル」→「情報」→"
       "「ブックの保護」→「パスワードを使用して暗号化」でパスワードを消して保存してから使ってください"},
      {"old.xls", WorkbookProblem::legacyFormat,
       "古い形式の Excel のブック（.xls）は読めません。Excel でこのファイルを開き、「名前を付けて保存」でファイルの種類に"
       "「Excel ブック (*.xlsx)」を選んで保存し、保存した .xlsx ファイルを使ってください"},
      {"binary.xlsb", WorkbookProblem::binaryWorkbook,
       "Excel バイナリ ブック（.xlsb）は読めません。Excel でこのファイルを開き、「名前を付けて保存」でファイルの種類に"
       "「Excel ブック (*.xlsx)」を選んで保存し、保存した .xlsx ファイルを使ってください"},
      {"other.zip", WorkbookProblem::notWorkbook,
       "zip ファイルですが、Excel のブックではありません（ブックの本体 xl/workbook.xml がありません）"},
      {"truncated.xlsx", WorkbookProblem::damaged,
       "ブックの zip が壊れています: zip の目録（中央ディレクトリ）が見つかりません。ファイルが途中で切れているようです"},
      {"false_size.xlsx", WorkbookProblem::falseSize,
       "ブックの部品 xl/workbook.xml の大きさの記録が中身と合いません（ファイルが壊れています）"},
      {"huge_part.xlsx", WorkbookProblem::tooLarge,
       "ブックが大きすぎるか、zip 爆弾のようです: 部品 xl/chartsheets/sheet1.xml の展開後の大きさ 3,221,225,472 バイトが"
       "上限の 2 GiB を超えます"},
      {"many_parts.xlsx", WorkbookProblem::tooLarge,
       "ブックが大きすぎるか、zip 爆弾のようです: 部品の数 70,000 が上限の 65,535 を超えます"},
      {"overlap.xlsx", WorkbookProblem::damaged,
       "ブックの zip が壊れています: 部品 xl/sharedStrings.xml のデータの位置が正しくありません"
       "（ほかの部品と重なっているか、はみ出しています）"},
      {"doctype.xlsx", WorkbookProblem::malformedXml,
       "ブックの部品 xl/sharedStrings.xml の XML が正しくありません: 2 行目: DOCTYPE で実体などを宣言しています。"
       "安全のため、このような XML は読みません"},
      {"malformed.xlsx", WorkbookProblem::malformedXml,
       "ブックの部品 xl/worksheets/sheet1.xml の XML が正しくありません: 5 行目: 終了タグ </row> が開始タグ <c> と合いません"},
      {"encrypted_entry.xlsx", WorkbookProblem::encryptedEntry,
       "ブックの部品 xl/worksheets/sheet1.xml が暗号化されていて読めません"},
      {"method.xlsx", WorkbookProblem::unsupportedMethod,
       "ブックの部品 xl/worksheets/sheet1.xml の圧縮方式（番号 12）には対応していません。Excel で保存し直してから使ってください"},
      {"checksum.xlsx", WorkbookProblem::damaged,
       "ブックの zip が壊れています: 部品 xl/sharedStrings.xml のチェックサムが合いません"},
      {"bad_deflate.xlsx", WorkbookProblem::damaged,
       "ブックの zip が壊れています: 部品 xl/worksheets/sheet1.xml の圧縮されたデータが壊れていて、展開できません"
       "（zlib: invalid block type）"},
      {"missing_shared.xlsx", WorkbookProblem::damaged,
       "ブックが壊れています: 部品 xl/sharedStrings.xml がありません（xl/_rels/workbook.xml.rels に書かれている部品です）"},
      // Listed again, a part would be read again: refused at once.
      {"repeated_sheet.xlsx", WorkbookProblem::malformedWorkbook,
       "ブックの部品 xl/workbook.xml が正しくありません: シート「S0」と「S1」が同じ部品 xl/worksheets/sheet1.xml を指しています"},
      // Text of the file's own is quoted on one line, cut, its controls shown.
      {"forged_name.xlsx", WorkbookProblem::malformedWorkbook,
       "ブックの部品 xl/workbook.xml が正しくありません: シート「改\\nエラー: 偽\\u{202E}」の部品が見つかりません"},
      {"long_reference.xlsx", WorkbookProblem::malformedWorkbook,
       "ブックの部品 xl/worksheets/sheet1.xml が正しくありません: セル番地「A99999999999999999999999999999999999999999999"
       "999999999999999\u2026」が正しくありません"},
      // Other documents in a zip, each told what it is.
      {"word.docx", WorkbookProblem::notWorkbook,
       "Word の文書（.docx）のようです。Excel のブックではありません。名簿には Excel のブック（.xlsx）か CSV ファイルを指定してください"},
      {"slides.pptx", WorkbookProblem::notWorkbook,
       "PowerPoint のプレゼンテーション（.pptx）のようです。Excel のブックではありません。名簿には Excel のブック（.xlsx）か "
       "CSV ファイルを指定してください"},
      {"sheet.ods", WorkbookProblem::notWorkbook,
       "OpenDocument のスプレッドシート（.ods）のようです。このままでは読めません。LibreOffice Calc でこのファイルを開き、"
       "「ファイル」→「名前を付けて保存」でファイルの種類に「Excel 2007-365 (.xlsx)」を選んで保存し、保存した .xlsx ファイルを"
       "使ってください"},
      {"sheet.numbers", WorkbookProblem::notWorkbook,
       "Apple の Numbers のファイルのようです。このままでは読めません。Numbers でこのファイルを開き、「ファイル」→「書き出す」→"
       "「Excel」で .xlsx ファイルに書き出し、書き出したファイルを使ってください"},
      {"empty.zip", WorkbookProblem::notWorkbook,
       "中身のない zip ファイルで、Excel のブックではありません。名簿には Excel のブック（.xlsx）か CSV ファイルを指定してください"},
  };
  for (const Hostile& c : cases) {
    const std::string bytes = fixture(c.file);
    io::MemoryInput input(bytes);
    auto book = workbook::Workbook::open(input, platform::zlibInflater());
    // Gathers the failure from whichever step gave it, opening or reading the first sheet. If both
    // succeed it stays empty, and the fatal check after them names the file that got through.
    std::optional<WorkbookError> failure;
    if (!book) {
      failure = book.error();
    } else {
      auto sheet = readWholeSheet(book.value(), 0);
      if (!sheet) failure = sheet.error();
    }
    ASSERT_TRUE(failure) << c.file;
    EXPECT_EQ(failure->problem, c.problem) << c.file;
    // The words the front doors show; the reader's own give no advice on rosters.
    EXPECT_EQ(workbookFailureMessage(*failure), c.message) << c.file;
    // "名簿" (roster) and "てください" (please do) mark wording that belongs to the program's front end.
    // Their absence keeps the reader's errors usable outside a roster program.
    EXPECT_EQ(failure->error.message().find("名簿"), std::string::npos) << c.file;
    EXPECT_EQ(failure->error.message().find("てください"), std::string::npos) << c.file;
  }
}

TEST(Workbook, DateFromSerial) {
  // In the 1900 system serial 1 is 1 January 1900, and 60 is a day that did not exist, so it gives
  // no date. The 1904 system starts at 0 and lies 1,462 days behind: 41730 + 1462 = 43192, both 2
  // April 2018, and 2957003 + 1462 = 2958465, the last day of 9999. The fraction .99999999999 is
  // under a microsecond short of midnight, so rounding to the millisecond moves it to the next
  // day.
  const struct {
    double serial;
    bool date1904;
    std::optional<CivilDate> expected;
  } cases[] = {
      {0, false, std::nullopt},  // Excel's "0 January 1900"
      {1, false, CivilDate{1900, 1, 1}},
      {59, false, CivilDate{1900, 2, 28}},
      {60, false, std::nullopt},  // Excel's 29 February 1900
      {61, false, CivilDate{1900, 3, 1}},
      {43191, false, CivilDate{2018, 4, 1}},
      {43192.75, false, CivilDate{2018, 4, 2}},  // the time of day does not change the day
      {43192.99999999999, false, CivilDate{2018, 4, 3}},  // shown rounded to the millisecond
      {2958465, false, CivilDate{9999, 12, 31}},
      {2958466, false, std::nullopt},
      {-1, false, std::nullopt},
      {0, true, CivilDate{1904, 1, 1}},
      {41730, true, CivilDate{2018, 4, 2}},
      {2957003, true, CivilDate{9999, 12, 31}},
      {2957004, true, std::nullopt},
      {-0.5, true, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(workbook::dateFromSerial(c.serial, c.date1904), c.expected) << c.serial << " " << c.date1904;
  }
  // The serial counts up by one a day over the years a roster sees.
  for (std::int64_t n = 61; n < 80000; ++n) {
    const auto d = workbook::dateFromSerial(static_cast<double>(n), false);
    // Fatal, so that a broken conversion stops at its first day and doesn't report tens of
    // thousands of them; it also guards the dereference that follows.
    ASSERT_TRUE(d);
    // Counted from 30 December 1899, serial 61 is 1 March 1900. The loop starts there because
    // earlier serials are a day off this count: 59 is 28 February, which is 60 days after that
    // base. It ends in early 2119.
    ASSERT_EQ(daysFromCivil(d->year, d->month, d->day), daysFromCivil(1899, 12, 30) + n) << n;
  }
}

TEST(Workbook, DateFormats) {
  // The code decides whether a number in a cell is read as a date, so both mistakes matter: a date
  // missed is left as a bare number, and an amount taken for a date gets a day it never had.
  // Letters count only outside quotes, brackets and escapes.
  const struct {
    std::string_view code;
    bool date;
  } cases[] = {
      {"yyyy/m/d", true},
      {"[$-ja-JP]ggge\"年\"m\"月\"d\"日\"", true},
      {"[$-411]ge.m.d", true},
      {"yyyy\"年\"m\"月\"d\"日\";@", true},
      {"mm-dd-yy", true},
      {"[h]:mm:ss", true},  // m outside the brackets
      {"YYYY-MM-DD", true},
      {"General", false},
      {"0.00", false},
      {"#,##0", false},
      {"0.00E+00", false},  // scientific, not the era
      {"##0.0e-0", false},
      {"\"day \"0", false},  // quoted text
      {"[Red]0.00;[Blue]\\-0.00", false},  // colours in brackets
      {"\\d0", false},  // an escaped character
      {"_m0", false},   // a space as wide as m
      {"[$-ja-JP]0", false},
      {"@", false},
  };
  for (const auto& c : cases) EXPECT_EQ(workbook::isDateFormatCode(c.code), c.date) << c.code;
  // These ids are the ends of the ranges 14 to 22, 27 to 36, 45 to 47 and 50 to 58, and the loop
  // below takes the neighbours just outside them. Such an id has to be enough by itself: in the
  // Excel 2013 test a cell with format 57 has an empty code and is still a date.
  for (const std::uint32_t id : {14u, 22u, 27u, 36u, 45u, 47u, 50u, 58u}) EXPECT_TRUE(workbook::isBuiltInDateFormat(id)) << id;
  for (const std::uint32_t id : {0u, 1u, 13u, 23u, 26u, 37u, 44u, 48u, 49u, 59u}) {
    EXPECT_FALSE(workbook::isBuiltInDateFormat(id)) << id;
  }
}

TEST(Workbook, CellReferences) {
  // Columns count in letters without a zero, A being 1: "AA" is 26 + 1 = 27, index 26, and "XFD"
  // is 24 × 676 + 6 × 26 + 4 = 16,384, index 16383. Rows lose one as well. One step past either
  // limit gives nothing, as do lower case, a leading zero, a missing half or a trailing space.
  const struct {
    std::string_view reference;
    std::optional<std::pair<std::uint32_t, std::uint32_t>> expected;  // row, column
  } cases[] = {
      {"A1", std::pair{0u, 0u}},         {"Z9", std::pair{8u, 25u}},
      {"AA10", std::pair{9u, 26u}},      {"XFD1048576", std::pair{1048575u, 16383u}},
      {"XFE1", std::nullopt},            {"A1048577", std::nullopt},
      {"A0", std::nullopt},              {"A01", std::nullopt},
      {"1", std::nullopt},               {"A", std::nullopt},
      {"a1", std::nullopt},              {"AAAA1", std::nullopt},
      {"A1 ", std::nullopt},             {"", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto p = workbook::parseCellReference(c.reference);
    // Settles first that both sides have a value or neither has, so the comparison below may
    // dereference the expected one.
    ASSERT_EQ(p.has_value(), c.expected.has_value()) << c.reference;
    if (p) {
      EXPECT_EQ(std::pair(p->row, p->column), *c.expected) << c.reference;
    }
  }
}

// A cell as "B3 date 2017-09-22", "A1 text 出席番号", with " =" for a formula's value.
std::string describe(std::uint32_t row, const workbook::Cell& cell) {
  // Indexed by the value of the cell's kind, so the order here must follow the enumerators. A kind
  // added there without a word here would read past the end of the array.
  static constexpr const char* kKinds[] = {"text", "number", "date", "boolean", "error"};
  std::string name;
  std::uint32_t n = cell.column + 1;
  while (n > 0) {
    // Turns the column into letters from the right, taking one off each time because there is no
    // letter for zero. For index 26, n is 27: 26 % 26 gives "A", n becomes 1 and gives the second
    // "A", so "AA". Without the subtraction Z would come out wrongly.
    name.insert(name.begin(), static_cast<char>('A' + (n - 1) % 26));
    n = (n - 1) / 26;
  }
  name.append(std::to_string(row + 1)).append(cell.formula ? " =" : " ");
  return name.append(kKinds[static_cast<int>(cell.kind)]).append(" ").append(cell.text);
}

// Rows follow one another in a flat list, and a row without cells leaves no trace in it. Tests
// that care about such rows have to look at the rows themselves.
std::vector<std::string> describe(const WholeSheet& sheet) {
  std::vector<std::string> out;
  for (const workbook::Row& row : sheet.rows) {
    for (const workbook::Cell& cell : row.cells) out.push_back(describe(row.index, cell));
  }
  return out;
}

TEST(Workbook, WrittenByOpenpyxl) {
  const std::string bytes = fixture("roster.xlsx");
  io::MemoryInput input(bytes);
  auto book = workbook::Workbook::open(input, platform::zlibInflater());
  ASSERT_TRUE(book) << book.error().error.message();
  const auto& sheets = book.value().sheets();
  // Fatal because the lines below index the sheets.
  ASSERT_EQ(sheets.size(), 3u);
  EXPECT_EQ(sheets[0].name, "1組");
  EXPECT_EQ(sheets[1].name, "2組");
  EXPECT_EQ(sheets[2].name, "メモ");
  EXPECT_EQ(sheets[0].visibility, workbook::Visibility::visible);
  EXPECT_EQ(sheets[1].visibility, workbook::Visibility::hidden);
  EXPECT_FALSE(book.value().date1904());

  auto sheet = readWholeSheet(book.value(), 0);
  ASSERT_TRUE(sheet) << sheet.error().error.message();
  const std::vector<std::string> expected = {
      "A1 text 出席番号", "B1 text 氏名", "C1 text 生年月日", "F1 text 誕生日", "G1 text 計算",
      "C2 text 年", "D2 text 月", "E2 text 日",
      "A3 text 001", "B3 text 山田 太郎", "C3 number 2018", "D3 number 4", "E3 number 2", "F3 date 2018-04-02",
      "A4 text 002", "B4 text 佐藤 花子", "C4 number 2019", "D4 number 3", "E4 number 31", "F4 date 2019-03-31",
      "A5 text 010", "B5 text 鈴木 一郎", "C5 number 2017", "D5 number 12", "E5 number 25", "F5 date 2017-12-25",
      "A6 text 011", "B6 text 高橋 次郎", "C6 number 2020", "D6 number 2", "E6 number 29", "F6 date 2020-02-29",
      "A7 text 012", "B7 text 伊藤 三郎", "C7 number 2016", "D7 number 7", "E7 number 7", "F7 date 2016-07-07",
      // Formulas openpyxl writes have no cached value: no cell. Text like a date stays text.
      "A8 text R2.5.15", "B8 number 12.5", "C8 number 1234", "D8 number 0.000123", "E8 number 43000",
  };
  EXPECT_EQ(describe(sheet.value()), expected);
  // A range is first row, first column, last row, last column, counted from 0: this one is C1:E1,
  // the birthday heading over the year, month and day columns.
  EXPECT_EQ(sheet.value().merged, (std::vector<workbook::CellRange>{{0, 2, 0, 4}}));
  // This is F3. The second index counts the cells present in the row, not columns; they agree here
  // because A3 to F3 are all filled. A date cell keeps its serial number beside the text
  // describe() shows.
  EXPECT_DOUBLE_EQ(sheet.value().rows[2].cells[5].number, 43192);

  // Hidden sheets are told by their visibility but can be read like the others.
  auto hidden = readWholeSheet(book.value(), 1);
  ASSERT_TRUE(hidden);
  EXPECT_EQ(describe(hidden.value()),
            (std::vector<std::string>{"A1 text 出席番号", "B1 text 生年月日", "A2 text 001", "B2 date 2015-04-01"}));
  auto memo = readWholeSheet(book.value(), 2);
  ASSERT_TRUE(memo);
  EXPECT_EQ(describe(memo.value()), std::vector<std::string>{"A1 text このシートに名簿はありません"});
}

TEST(Workbook, Date1904) {
  const std::string bytes = fixture("date1904.xlsx");
  io::MemoryInput input(bytes);
  auto book = workbook::Workbook::open(input, platform::zlibInflater());
  ASSERT_TRUE(book) << book.error().error.message();
  EXPECT_TRUE(book.value().date1904());
  auto sheet = readWholeSheet(book.value(), 0);
  ASSERT_TRUE(sheet);
  EXPECT_EQ(describe(sheet.value()), (std::vector<std::string>{"A1 text 生年月日", "B1 date 2018-04-02"}));
  // The number stays the serial of the file and is not shifted to the 1900 system. Read there by
  // mistake, 41730 would be 1 April 2014, four years and a day too early.
  EXPECT_DOUBLE_EQ(sheet.value().rows[0].cells[1].number, 41730);
}

// Laid out as Excel 2013 and later write it: the 1904 system of the main
// workbookPr stands (x15:workbookPr says nothing of it), mc:AlternateContent
// gives its Fallback alone, extensions are skipped, number formats come
// from the workbook's list (not a dxf's), hidden rows and columns are told.
TEST(Workbook, LaidOutAsExcel2013) {
  const std::string bytes = fixture("excel2013.xlsx");
  io::MemoryInput input(bytes);
  auto book = workbook::Workbook::open(input, platform::zlibInflater());
  ASSERT_TRUE(book) << book.error().error.message();
  EXPECT_TRUE(book.value().date1904());
  ASSERT_EQ(book.value().sheets().size(), 1u);
  // Goes through the sheet row by row and not through readWholeSheet, to see for each row whether
  // it is hidden and for each cell its number format.
  auto opened = book.value().openSheet(0);
  ASSERT_TRUE(opened) << opened.error().error.message();
  workbook::SheetRows& reader = *opened.value();
  WholeSheet sheet;
  std::vector<bool> hidden;
  std::vector<std::string> formats;
  for (;;) {
    // A new row for each pass, since the last one was moved into the sheet.
    workbook::Row row;
    auto next = reader.next(row);
    ASSERT_TRUE(next) << next.error().error.message();
    // The result has three states: an error, caught above, a row, or false once the rows have run
    // out.
    if (!next.value()) break;
    hidden.push_back(row.hidden);
    for (const workbook::Cell& cell : row.cells) {
      // Format as "id code". The code is empty for the built-in ids in this file, so "10 " ends in
      // a space.
      std::string f;
      appendInt(f, cell.format.id);
      formats.push_back(f.append(" ").append(cell.format.code));
    }
    sheet.rows.push_back(std::move(row));
  }
  // C2 holds a time only, format 165, and a time format counts as a date format. Its serial lies
  // below 1, which is day 0 of the 1904 system, hence 1904-01-01. Numbers keep the text of the
  // file, as D2 shows.
  EXPECT_EQ(describe(sheet), (std::vector<std::string>{"A1 text 出席番号", "B1 text 生年月日", "A2 text 001",
                                                       "B2 date 2018-04-02", "C2 date 1904-01-01",
                                                       "D2 number 6.0999999999999999E-2", "E2 date 2018-04-01",
                                                       "A3 number 12345.678900000001"}));
  EXPECT_EQ(hidden, (std::vector<bool>{false, false, true, true}));  // row 4 hidden, without values
  EXPECT_EQ(formats, (std::vector<std::string>{"0 ", "0 ", "0 ", "164 yyyy/m/d", "165 h:mm AM/PM", "10 ", "57 ", "0 "}));
  // Asked after the last row, because in a sheet's XML the merged cells stand behind the row data
  // and are not known before it has been read.
  EXPECT_EQ(reader.merged(), (std::vector<workbook::CellRange>{{5, 0, 5, 1}}));
  // First and last column from 0: D alone, and G through XFD, the last column a sheet can have.
  EXPECT_EQ(reader.hiddenColumns(), (std::vector<workbook::ColumnSpan>{{3, 3}, {6, 16383}}));
}

TEST(Workbook, GeneralNumbers) {
  // General shows at most 15 significant digits: 0.1 + 0.2 becomes 0.3, and the 16 digits of
  // 1234567890123456 are rounded and written with an exponent, while 15 digits stay as they are.
  // Small numbers change over too: 1e-9 is written out, -2.5e-10 is not. Negative zero loses its
  // sign.
  const struct {
    double value;
    std::string_view shown;
  } cases[] = {
      {12345.678900000001, "12345.6789"}, {0.1, "0.1"}, {0.1 + 0.2, "0.3"}, {1e20, "1E+20"}, {-2.5e-10, "-2.5E-10"},
      {123456789012345, "123456789012345"}, {1234567890123456, "1.23456789012346E+15"}, {0.000123, "0.000123"},
      {1e-9, "0.000000001"}, {-0.0, "0"}, {100, "100"}, {6.0999999999999999E-2, "0.061"}, {2.5, "2.5"},
      {1.0 / 3, "0.333333333333333"}, {-1234.5, "-1234.5"},
  };
  for (const auto& c : cases) {
    // The function appends, so each case starts from an empty string.
    std::string out;
    workbook::appendGeneralNumber(out, c.value);
    EXPECT_EQ(out, c.shown) << c.value;
  }
}

// Parts written by hand, as Excel writes what openpyxl does not: shared
// strings with rich text and furigana, inline rich text, cached formula
// values, booleans, errors, ISO dates, cells without references.
TEST(Workbook, WrittenByHand) {
  // The same workbook in three containers must give the same cells, so one list of expectations
  // serves all of them.
  for (const char* file : {"handmade.xlsx", "zip64.xlsx", "stored.xlsx"}) {
    const std::string bytes = fixture(file);
    io::MemoryInput input(bytes);
    auto book = workbook::Workbook::open(input, platform::zlibInflater());
    ASSERT_TRUE(book) << file << ": " << book.error().error.message();
    const auto& sheets = book.value().sheets();
    ASSERT_EQ(sheets.size(), 2u);
    EXPECT_EQ(sheets[0].name, "手作り");
    EXPECT_EQ(sheets[0].part, "xl/worksheets/sheet1.xml");
    EXPECT_TRUE(sheets[0].isWorksheet);
    EXPECT_EQ(sheets[1].name, "グラフ");
    EXPECT_EQ(sheets[1].visibility, workbook::Visibility::veryHidden);
    EXPECT_FALSE(sheets[1].isWorksheet);

    auto sheet = readWholeSheet(book.value(), 0);
    ASSERT_TRUE(sheet) << file << ": " << sheet.error().error.message();
    const std::vector<std::string> expected = {
        "A1 text 出席番号", "B1 text 山田 太郎", "C1 text 生年月日", "D1 text インライン",
        "E1 text a\rb & Aあ_x0041_", "F1 text <cdata>",
        "A3 text 001", "B3 date 2017-09-22", "C3 date 2020-04-30", "D3 number 5", "E3 number -1.5",
        "F3 date 2021-05-15", "G3 =date 2017-09-23", "H3 =text ab", "I3 boolean TRUE", "J3 =error #DIV/0!",
        "K3 date 2020-05-15",
        "L3 text 1010-05-15",  // before Excel's first year: text, as Excel takes it
        "A4 text x", "B4 number 1", "C4 number 3", "D4 number 2",  // sorted by column
        "A5 date 1900-02-28", "B5 date 1900-02-29", "C5 date 1900-03-01", "D5 number 0", "E5 number 2958466",
        "A6 date 2023-03-15", "B6 date 2023-03-16",
    };
    EXPECT_EQ(describe(sheet.value()), expected) << file;
    // The rows present are 1, 3, 4, 5 and 6, so index 3 is row 5 and this cell is B5. Its kind is
    // date and its text "1900-02-29", but it holds no calendar date: code that meets a date cell
    // must still test the field.
    EXPECT_FALSE(sheet.value().rows[3].cells[1].date);  // Excel's 29 February 1900 is no day
    EXPECT_EQ(sheet.value().merged, (std::vector<workbook::CellRange>{{0, 0, 0, 1}, {0, 2, 1, 2}}));

    // A chart sheet is listed with the others. Reading it succeeds with no rows and is not an
    // error.
    auto chart = readWholeSheet(book.value(), 1);
    ASSERT_TRUE(chart);
    EXPECT_TRUE(chart.value().rows.empty());
  }
}


// A zip of the parts given, each stored, in order.
std::string zipOfParts(const std::vector<std::pair<std::string, std::string>>& parts) {
  struct Collect final : io::OutputStream {
    std::string bytes;
    std::optional<std::string> write(std::string_view b) override {
      bytes.append(b);
      return std::nullopt;
    }
  } out;
  zip::ZipWriter zip(out);
  for (const auto& [name, data] : parts) {
    // The data is handed over as a list of pieces, here just one. Entries are stored, so the
    // checksum and the size given are those of the bytes as they lie in the zip.
    const std::string_view pieces[] = {data};
    EXPECT_FALSE(zip.add(name, zip::kStored, zip::crc32(0, data), data.size(), pieces));
  }
  EXPECT_FALSE(zip.finish());
  return out.bytes;
}

// A sheet as some writers make it, in a workbook without styles: prefixed
// elements, rows without numbers, an empty row element, a comment and CDATA
// among the cells, a hidden column range over where the added ones go, a
// filter and merged cells. The user's bytes stay, the added cells join
// their rows, the filter widens, the hidden range is split around the
// added columns, and a styles part is made and named.
TEST(WorkbookEditor, EditsTheUsersSheetInPlace) {
  const std::string main = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
  // The second row has no number, so its place has to follow from the row before it. The dimension
  // says A1:C4 although D2 is filled: the added columns must start after the last cell in use, not
  // after the recorded range.
  const std::string sheet =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<x:worksheet xmlns:x=\"" + main +
      "\"><x:dimension ref=\"A1:C4\"/><x:cols><x:col min=\"2\" max=\"40\" width=\"5\" hidden=\"1\"/></x:cols>"
      "<x:sheetData>\n<x:row r=\"1\" spans=\"1:3\"><x:c r=\"A1\" t=\"inlineStr\"><x:is><x:t>氏名</x:t></x:is></x:c>"
      "<x:c r=\"C1\" t=\"inlineStr\"><x:is><x:t>生年月日</x:t></x:is></x:c></x:row>\n"
      "<!-- </x:row> in a comment --><x:row><x:c r=\"A2\" t=\"inlineStr\"><x:is><x:t><![CDATA[<山田>]]></x:t></x:is></x:c>"
      "<x:c r=\"C2\" t=\"inlineStr\"><x:is><x:t>2020/5/15</x:t></x:is></x:c><x:c r=\"D2\"><x:f>1+1</x:f><x:v>2</x:v></x:c></x:row>"
      "<x:row r=\"3\" ht=\"30\" customHeight=\"1\"/>"
      "<x:row r=\"4\"><x:c r=\"A4\" t=\"inlineStr\"><x:is><x:t>佐藤</x:t></x:is></x:c>"
      "<x:c r=\"C4\" t=\"inlineStr\"><x:is><x:t>R1.5.1</x:t></x:is></x:c></x:row></x:sheetData>"
      "<x:autoFilter ref=\"A1:D4\"/><x:mergeCells count=\"1\"><x:mergeCell ref=\"A3:B3\"/></x:mergeCells>"
      "<x:pageMargins left=\"0.7\" right=\"0.7\" top=\"0.75\" bottom=\"0.75\" header=\"0.3\" footer=\"0.3\"/></x:worksheet>";
  // The workbook is declared with the macro-enabled main type, which goes with the extension .xlsm
  // expected below; the input is plain bytes and has no file name to take it from. No styles part
  // is listed here or in the relationships.
  const std::string types =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
      "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
      "<Override PartName=\"/xl/workbook.xml\" ContentType=\"application/vnd.ms-excel.sheet.macroEnabled.main+xml\"/></Types>";
  const std::string rels =
      "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\"><Relationship Id=\"rId1\" "
      "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument\" Target=\"xl/workbook.xml\"/>"
      "</Relationships>";
  // The sheet is reached in steps: r:id "rId1" here, then the relationship of that id in the next
  // part, whose target is relative to xl/ and so names xl/worksheets/sheet1.xml.
  const std::string book = "<workbook xmlns=\"" + main +
                           "\" xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"><sheets>"
                           "<sheet name=\"名簿\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>";
  const std::string bookRels =
      "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\"><Relationship Id=\"rId1\" "
      "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet\" "
      "Target=\"worksheets/sheet1.xml\"/></Relationships>";
  const std::string vba = std::string("\xD0\xCF\x11\xE0 macros", 10);
  const std::string source = zipOfParts({{"[Content_Types].xml", types}, {"_rels/.rels", rels},
                                         {"xl/workbook.xml", book}, {"xl/_rels/workbook.xml.rels", bookRels},
                                         {"xl/worksheets/sheet1.xml", sheet}, {"xl/vbaProject.bin", vba}});
  io::MemoryInput input(source);
  auto opened = workbook::Workbook::open(input, platform::zlibInflater());
  ASSERT_TRUE(opened) << opened.error().error.message();
  EXPECT_EQ(opened.value().extension(), ".xlsm");
  struct Collect final : io::OutputStream {
    std::string bytes;
    std::optional<std::string> write(std::string_view b) override {
      bytes.append(b);
      return std::nullopt;
    }
  } out;
  const auto outcomes = convertWorkbook(opened.value(), out, &platform::zlibDeflater(), CivilDate{2026, 4, 1}, RosterOptions{});
  ASSERT_TRUE(outcomes) << outcomes.error().error.message();
  ASSERT_TRUE(outcomes.value().front().summary);
  EXPECT_EQ(outcomes.value().front().summary->rowsWithoutDate, 0u);

  // Both the archive here and the workbook reread further down are opened on this input, so it and
  // out.bytes must outlive them.
  io::MemoryInput resultInput(out.bytes);
  auto archive = zip::Archive::open(resultInput);
  ASSERT_TRUE(archive) << archive.error().error.message();
  std::vector<std::string> names;
  for (const zip::Entry& e : archive.value().entries()) names.push_back(e.name);
  // Parts keep the order they had in the source, and the one made by the conversion comes last.
  EXPECT_EQ(names, (std::vector<std::string>{"[Content_Types].xml", "_rels/.rels", "xl/workbook.xml",
                                             "xl/_rels/workbook.xml.rels", "xl/worksheets/sheet1.xml",
                                             "xl/vbaProject.bin", "xl/styles.xml"}));
  // The name must be one the archive holds, since the result of find is dereferenced. A part that
  // can't be read fails the test and comes back empty, so the checks after it still run.
  const auto part = [&](const std::string& name) {
    auto text = archive.value().read(*archive.value().find(name), platform::zlibInflater());
    EXPECT_TRUE(text);
    return text ? text.value() : std::string();
  };
  // The macros and the workbook part are not touched by the conversion and have to come out byte
  // for byte.
  EXPECT_EQ(part("xl/vbaProject.bin"), vba);
  EXPECT_EQ(part("xl/workbook.xml"), book);
  EXPECT_NE(part("[Content_Types].xml").find("<Override PartName=\"/xl/styles.xml\""), std::string::npos);
  EXPECT_NE(part("xl/_rels/workbook.xml.rels").find("Target=\"styles.xml\""), std::string::npos);
  const std::string edited = part("xl/worksheets/sheet1.xml");
  // The user's bytes, each piece in place.
  for (const std::string_view kept :
       {"<x:c r=\"A1\" t=\"inlineStr\"><x:is><x:t>氏名</x:t></x:is></x:c>",
        "<!-- </x:row> in a comment --><x:row><x:c r=\"A2\" t=\"inlineStr\"><x:is><x:t><![CDATA[<山田>]]></x:t>",
        "<x:c r=\"D2\"><x:f>1+1</x:f><x:v>2</x:v></x:c><x:c r=\"E2\"", "<x:row r=\"3\" ht=\"30\" customHeight=\"1\"/>",
        "<x:mergeCells count=\"1\"><x:mergeCell ref=\"A3:B3\"/></x:mergeCells><x:pageMargins"}) {
    // Each piece reaches over a border where something could have slipped in. D2 followed directly
    // by E2 shows that the added cells come after the user's last one; row 3 has no name and stays
    // an empty element.
    EXPECT_NE(edited.find(kept), std::string::npos) << kept << "\n" << edited;
  }
  // The added columns run from E to AA, numbers 5 to 27, behind the filled D2. So the dimension,
  // the spans and the filter now reach AA, and the hidden range 2 to 40 is split into 2 to 4 and
  // 28 to 40, or the new columns would be out of sight. The pane is new as well: it freezes the
  // heading row.
  for (const std::string_view changed :
       {"<x:dimension ref=\"A1:AA4\"/>", "<x:row r=\"1\" spans=\"1:27\">", "<x:autoFilter ref=\"A1:AA4\"/>",
        "<x:pane ySplit=\"1\" topLeftCell=\"A2\" activePane=\"bottomLeft\" state=\"frozen\"/>",
        "<x:col min=\"2\" max=\"4\" width=\"5\" hidden=\"1\"/>", "<x:col min=\"28\" max=\"40\" width=\"5\" hidden=\"1\"/>"}) {
    EXPECT_NE(edited.find(changed), std::string::npos) << changed << "\n" << edited;
  }
  // Read back: the user's cells and the added ones, the date a date.
  auto reread = workbook::Workbook::open(resultInput, platform::zlibInflater());
  ASSERT_TRUE(reread) << reread.error().error.message();
  auto rows = readWholeSheet(reread.value(), 0);
  ASSERT_TRUE(rows) << rows.error().error.message();
  const std::vector<std::string> cells = describe(rows.value());
  // The written dates are parsed, "2020/5/15" as it stands and "R1.5.1" as the first year of
  // Reiwa, 2019. A child born on 15 May 2020 turns six in the school year from April 2026, which
  // gives 年長 in G2. D2 keeps its formula with the cached value 2. Each cell is searched for by
  // itself, as this is not the full list.
  for (const std::string_view cell : {"A2 text <山田>", "D2 =number 2", "E1 text 生年月日", "E2 date 2020-05-15",
                                      "G2 text 年長", "E4 date 2019-05-01", "AA1 text エラー"}) {
    EXPECT_NE(std::find(cells.begin(), cells.end(), cell), cells.end()) << cell;
  }
}

}  // namespace
