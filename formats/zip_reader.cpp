#include "formats/zip_reader.h"

#include <algorithm>
#include <array>
#include <memory>
#include <utility>

#include "base/decimal.h"
#include "formats/file_kind.h"
#include "formats/zip_format.h"
#include "text/quote.h"

namespace zip {

namespace {

constexpr std::size_t kChunk = 64 * 1024;

std::uint16_t get16(const char* p) {
  return static_cast<std::uint16_t>(static_cast<unsigned char>(p[0]) | static_cast<unsigned char>(p[1]) << 8);
}
std::uint32_t get32(const char* p) {
  return static_cast<std::uint32_t>(get16(p)) | static_cast<std::uint32_t>(get16(p + 2)) << 16;
}
std::uint64_t get64(const char* p) { return get32(p) | static_cast<std::uint64_t>(get32(p + 4)) << 32; }

// "1,048,576": limits read better with separators.
std::string grouped(std::uint64_t value) {
  std::string digits;
  appendInt(digits, value);
  std::string out;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    if (i != 0 && (digits.size() - i) % 3 == 0) out.push_back(',');
    out.push_back(digits[i]);
  }
  return out;
}

std::string gib(std::uint64_t bytes) {
  std::string text;
  appendInt(text, bytes >> 30);
  return text + " GiB";
}

// A name from the zip as a message shows it: the file's, not ours.
std::string shown(std::string_view name) { return text::quoteFileText(name); }

WorkbookError readFailed(const std::string& cause) {
  return workbookError(WorkbookProblem::readFailed, "読み込みに失敗しました: " + cause);
}
WorkbookError damaged(std::string_view detail) {
  return workbookError(WorkbookProblem::damaged, "ブックの zip が壊れています: " + std::string(detail));
}
WorkbookError tooLarge(std::string_view detail) {
  return workbookError(WorkbookProblem::tooLarge,
                       "ブックが大きすぎるか、zip 爆弾のようです: " + std::string(detail));
}
WorkbookError falseSize(const Entry& entry) {
  return workbookError(WorkbookProblem::falseSize, "ブックの部品 " + shown(entry.name) +
                                                       " の大きさの記録が中身と合いません（ファイルが壊れています）");
}
std::string partText(const Entry& entry) { return "部品 " + shown(entry.name); }

// A part name as stored and as looked up: "/xl/a.xml", "xl/a.xml" and
// "//xl/a.xml" are one part, so that every entry is found by its own name
// and two spellings of one name count as the same.
std::string_view withoutLeadingSlashes(std::string_view name) {
  while (!name.empty() && name.front() == '/') name.remove_prefix(1);
  return name;
}

constexpr std::string_view kTruncated =
    "zip の目録（中央ディレクトリ）が見つかりません。ファイルが途中で切れているようです";
constexpr std::string_view kBadDirectory = "zip の目録（中央ディレクトリ）が壊れています";
constexpr std::string_view kBadDeflate = " の圧縮されたデータが壊れていて、展開できません";

// Whether an OLE compound file holds an encrypted OOXML package: its
// directory names the stream "EncryptedPackage" (in UTF-16LE), which an old
// .xls never has. Scanned for rather than walked through the file's sector
// chains, which the name alone settles.
WorkbookResult<bool> holdsEncryptedPackage(io::RandomAccessInput& file) {
  static constexpr char kName[] =
      "E\0n\0c\0r\0y\0p\0t\0e\0d\0P\0a\0c\0k\0a\0g\0e\0\0";  // with its terminating U+0000
  const std::string_view name(kName, sizeof kName - 1);
  std::string buffer;
  const std::uint64_t size = file.size();
  std::uint64_t offset = 0;
  std::string carry;
  while (offset < size) {
    const std::size_t count = static_cast<std::size_t>(std::min<std::uint64_t>(kChunk, size - offset));
    buffer.assign(carry);
    buffer.resize(carry.size() + count);
    if (auto failure = file.readAt(offset, buffer.data() + carry.size(), count)) return readFailed(*failure);
    if (buffer.find(name) != std::string::npos) return true;
    carry = buffer.substr(buffer.size() - std::min(buffer.size(), name.size() - 1));
    offset += count;
  }
  return false;
}

WorkbookError oleError(io::RandomAccessInput& file) {
  const WorkbookResult<bool> encrypted = holdsEncryptedPackage(file);
  if (!encrypted) return encrypted.error();
  if (encrypted.value()) {
    return notWorkbookError(WorkbookProblem::passwordProtected, FileKind::encryptedWorkbook,
                            "パスワードで保護された Excel のブックで、読めません");
  }
  return notWorkbookError(WorkbookProblem::legacyFormat, FileKind::xls, "古い形式の Excel のブック（.xls）で、読めません");
}

// The central directory's place and size, from the end records.
struct Directory {
  std::uint64_t offset = 0;
  std::uint64_t size = 0;
  std::uint64_t count = 0;
  std::uint64_t end = 0;  // where the end records start
};

WorkbookResult<Directory> findDirectory(io::RandomAccessInput& file) {
  const std::uint64_t size = file.size();
  if (size < kEndSize) return damaged(kTruncated);
  const std::size_t tail = static_cast<std::size_t>(std::min<std::uint64_t>(size, kEndSize + kMaxComment));
  std::string buffer(tail, '\0');
  const std::uint64_t tailStart = size - tail;
  if (auto failure = file.readAt(tailStart, buffer.data(), tail)) return readFailed(*failure);
  // The last end record whose comment runs exactly to the end of the file.
  std::size_t at = tail - kEndSize + 1;
  bool found = false;
  while (at-- > 0) {
    if (get32(&buffer[at]) == kEndOfCentralDirectory && at + kEndSize + get16(&buffer[at + 20]) == tail) {
      found = true;
      break;
    }
  }
  if (!found) return damaged(kTruncated);
  const char* end = &buffer[at];
  Directory d;
  d.end = tailStart + at;
  if (get16(end + 4) != 0 || get16(end + 6) != 0 || get16(end + 8) != get16(end + 10)) {
    return damaged("複数のファイルに分けられた zip です");
  }
  d.count = get16(end + 10);
  d.size = get32(end + 12);
  d.offset = get32(end + 16);
  if (d.count == 0xFFFF || d.size == 0xFFFFFFFF || d.offset == 0xFFFFFFFF) {
    // ZIP64: the locator just before the end record points at the larger record.
    if (d.end < kZip64LocatorSize) return damaged(kBadDirectory);
    char locator[kZip64LocatorSize];
    if (auto failure = file.readAt(d.end - kZip64LocatorSize, locator, sizeof locator)) return readFailed(*failure);
    if (get32(locator) != kZip64Locator) return damaged(kBadDirectory);
    const std::uint64_t recordAt = get64(locator + 8);
    if (recordAt > d.end - kZip64LocatorSize || d.end - kZip64LocatorSize - recordAt < kZip64EndSize) {
      return damaged(kBadDirectory);
    }
    char record[kZip64EndSize];
    if (auto failure = file.readAt(recordAt, record, sizeof record)) return readFailed(*failure);
    if (get32(record) != kZip64End) return damaged(kBadDirectory);
    if (get32(record + 16) != 0 || get32(record + 20) != 0 || get64(record + 24) != get64(record + 32)) {
      return damaged("複数のファイルに分けられた zip です");
    }
    d.count = get64(record + 32);
    d.size = get64(record + 40);
    d.offset = get64(record + 48);
    d.end = recordAt;
  }
  if (d.offset > d.end || d.end - d.offset < d.size) return damaged(kBadDirectory);
  if (d.count > kMaxEntries) {
    return tooLarge("部品の数 " + grouped(d.count) + " が上限の " + grouped(kMaxEntries) + " を超えます");
  }
  // Each entry takes at least its fixed header, so the count is bounded by the size.
  if (d.count > d.size / kCentralHeaderSize) return damaged(kBadDirectory);
  return d;
}

// Replaces the sizes and offset that a central header marks 0xFFFFFFFF by
// those of its ZIP64 extra field, in the field's fixed order.
bool applyZip64(Entry& entry, std::string_view extra) {
  bool needUncompressed = entry.uncompressedSize == 0xFFFFFFFF;
  bool needCompressed = entry.compressedSize == 0xFFFFFFFF;
  bool needOffset = entry.localHeaderOffset == 0xFFFFFFFF;
  if (!needUncompressed && !needCompressed && !needOffset) return true;
  while (extra.size() >= 4) {
    const std::uint16_t id = get16(extra.data());
    const std::uint16_t length = get16(extra.data() + 2);
    if (extra.size() - 4 < length) return false;
    std::string_view field = extra.substr(4, length);
    if (id == 0x0001) {
      for (auto [need, value] : {std::pair{needUncompressed, &entry.uncompressedSize},
                                 std::pair{needCompressed, &entry.compressedSize},
                                 std::pair{needOffset, &entry.localHeaderOffset}}) {
        if (!need) continue;
        if (field.size() < 8) return false;
        *value = get64(field.data());
        field.remove_prefix(8);
      }
      return true;
    }
    extra.remove_prefix(4 + length);
  }
  return false;
}

bool equalsIgnoringAsciiCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

std::string lowerAscii(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// Eight tables, for eight bytes a step ("slicing by 8"): table k holds the
// CRC of a byte followed by k zero bytes. Every part read and written passes
// through here, and a byte a step was a tenth of a workbook's conversion.
using CrcTables = std::array<std::array<std::uint32_t, 256>, 8>;
constexpr CrcTables makeCrcTables() {
  CrcTables t{};
  for (std::uint32_t n = 0; n < 256; ++n) {
    std::uint32_t c = n;
    for (int k = 0; k < 8; ++k) c = (c & 1) != 0 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    t[0][n] = c;
  }
  for (std::size_t k = 1; k < 8; ++k) {
    for (std::uint32_t n = 0; n < 256; ++n) t[k][n] = t[0][t[k - 1][n] & 0xFF] ^ (t[k - 1][n] >> 8);
  }
  return t;
}
constexpr CrcTables kCrc = makeCrcTables();

// CRC-32 arithmetic is over polynomials mod P, bit-reflected: bit 31 holds
// x^0 and bit 0 x^31. a * b mod P.
std::uint32_t multiplyModP(std::uint32_t a, std::uint32_t b) {
  std::uint32_t product = 0;
  for (std::uint32_t bit = 0x80000000u; bit != 0; bit >>= 1) {
    if ((a & bit) != 0) product ^= b;
    b = (b & 1) != 0 ? 0xEDB88320u ^ (b >> 1) : b >> 1;  // b * x
  }
  return product;
}

// Collects an entry's bytes up to a limit.
struct StringSink final : io::OutputStream {
  std::string data;
  std::optional<std::string> write(std::string_view bytes) override {
    data.append(bytes);
    return std::nullopt;
  }
};

}  // namespace

std::uint32_t crc32(std::uint32_t crc, std::string_view bytes) {
  crc = ~crc;
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  std::size_t n = bytes.size();
  for (; n >= 8; n -= 8, p += 8) {
    // The bytes taken as little-endian words whatever the machine's order.
    const std::uint32_t a = crc ^ (std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 |
                                   std::uint32_t{p[3]} << 24);
    crc = kCrc[7][a & 0xFF] ^ kCrc[6][(a >> 8) & 0xFF] ^ kCrc[5][(a >> 16) & 0xFF] ^ kCrc[4][a >> 24] ^
          kCrc[3][p[4]] ^ kCrc[2][p[5]] ^ kCrc[1][p[6]] ^ kCrc[0][p[7]];
  }
  for (; n > 0; --n, ++p) crc = kCrc[0][(crc ^ *p) & 0xFF] ^ (crc >> 8);
  return ~crc;
}

std::uint32_t crc32Combine(std::uint32_t crcA, std::uint32_t crcB, std::uint64_t lengthB) {
  // The CRC of A then B is A's CRC shifted by B's bits, x^(8 * lengthB) mod
  // P times it, plus B's CRC; the pre- and post-inversions cancel. The power
  // is built from squares: square holds x^(8 * 2^k).
  std::uint32_t power = 0x80000000u;        // x^0
  std::uint32_t square = 0x00800000u;       // x^8
  for (; lengthB != 0; lengthB >>= 1) {
    if ((lengthB & 1) != 0) power = multiplyModP(power, square);
    square = multiplyModP(square, square);
  }
  return multiplyModP(power, crcA) ^ crcB;
}

WorkbookResult<Archive> Archive::open(io::RandomAccessInput& file, std::uint64_t inflateBudget) {
  char magic[8] = {};
  const std::size_t magicSize = static_cast<std::size_t>(std::min<std::uint64_t>(file.size(), sizeof magic));
  if (auto failure = file.readAt(0, magic, magicSize)) return readFailed(*failure);
  const FileKind kind = identify(std::string_view(magic, magicSize));
  if (kind == FileKind::ole) return oleError(file);
  if (kind != FileKind::zip) {
    return workbookError(WorkbookProblem::notZip, "zip 形式のファイルではありません");
  }
  const WorkbookResult<Directory> found = findDirectory(file);
  if (!found) return found.error();
  const Directory& d = found.value();

  Archive archive(file);
  archive.budget_ = inflateBudget;
  std::string directory(static_cast<std::size_t>(d.size), '\0');
  if (auto failure = file.readAt(d.offset, directory.data(), directory.size())) return readFailed(*failure);
  archive.entries_.reserve(static_cast<std::size_t>(d.count));
  std::size_t at = 0;
  std::uint64_t total = 0;
  for (std::uint64_t i = 0; i < d.count; ++i) {
    if (directory.size() - at < kCentralHeaderSize || get32(&directory[at]) != kCentralHeader) {
      return damaged(kBadDirectory);
    }
    const char* h = &directory[at];
    Entry e;
    e.flags = get16(h + 8);
    e.method = get16(h + 10);
    e.crc32 = get32(h + 16);
    e.compressedSize = get32(h + 20);
    e.uncompressedSize = get32(h + 24);
    const std::size_t nameLength = get16(h + 28);
    const std::size_t extraLength = get16(h + 30);
    const std::size_t commentLength = get16(h + 32);
    e.localHeaderOffset = get32(h + 42);
    if (directory.size() - at - kCentralHeaderSize < nameLength + extraLength + commentLength) {
      return damaged(kBadDirectory);
    }
    e.name = std::string(withoutLeadingSlashes(std::string_view(h + kCentralHeaderSize, nameLength)));
    if (!applyZip64(e, std::string_view(h + kCentralHeaderSize + nameLength, extraLength))) {
      return damaged(kBadDirectory);
    }
    at += kCentralHeaderSize + nameLength + extraLength + commentLength;

    if (e.uncompressedSize > kMaxEntrySize) {
      return tooLarge(partText(e) + " の展開後の大きさ " + grouped(e.uncompressedSize) + " バイトが上限の " +
                      gib(kMaxEntrySize) + " を超えます");
    }
    total += e.uncompressedSize;
    if (total > kMaxTotalSize) {
      return tooLarge("展開後の大きさの合計が上限の " + gib(kMaxTotalSize) + " を超えます");
    }
    archive.entries_.push_back(std::move(e));
  }

  // Each entry's data ends before the next local header (or the directory):
  // entries that share data are how small zips inflate to enormous sizes.
  std::vector<Entry*> byOffset;
  byOffset.reserve(archive.entries_.size());
  for (Entry& e : archive.entries_) byOffset.push_back(&e);
  std::sort(byOffset.begin(), byOffset.end(),
            [](const Entry* a, const Entry* b) { return a->localHeaderOffset < b->localHeaderOffset; });
  for (std::size_t i = 0; i < byOffset.size(); ++i) {
    Entry& e = *byOffset[i];
    e.dataLimit = i + 1 < byOffset.size() ? byOffset[i + 1]->localHeaderOffset : d.offset;
    if (e.localHeaderOffset >= e.dataLimit || e.dataLimit - e.localHeaderOffset < kLocalHeaderSize ||
        e.dataLimit - e.localHeaderOffset - kLocalHeaderSize < e.compressedSize) {
      return damaged(partText(e) + " のデータの位置が正しくありません（ほかの部品と重なっているか、はみ出しています）");
    }
  }
  // Names are compared as part names are, regardless of case: two entries of
  // one name could show different readers different parts.
  std::vector<std::string> names;
  names.reserve(archive.entries_.size());
  for (const Entry& e : archive.entries_) names.push_back(lowerAscii(e.name));
  std::sort(names.begin(), names.end());
  const auto twice = std::adjacent_find(names.begin(), names.end());
  if (twice != names.end()) return damaged("同じ名前の部品 " + shown(*twice) + " が二つあります");
  return archive;
}

const Entry* Archive::find(std::string_view name) const {
  name = withoutLeadingSlashes(name);
  for (const Entry& e : entries_) {
    if (equalsIgnoringAsciiCase(e.name, name)) return &e;
  }
  return nullptr;
}

WorkbookResult<std::uint64_t> Archive::dataStart(const Entry& entry) const {
  if ((entry.flags & (kEncryptedFlag | kStrongEncryptionFlag)) != 0 || entry.method == kAesMethod) {
    return workbookError(WorkbookProblem::encryptedEntry, "ブックの部品 " + shown(entry.name) + " が暗号化されていて読めません");
  }
  if (entry.method != kStored && entry.method != kDeflated) {
    std::string method;
    appendInt(method, entry.method);
    return workbookError(WorkbookProblem::unsupportedMethod,
                         "ブックの部品 " + shown(entry.name) + " の圧縮方式（番号 " + method +
                             "）には対応していません");
  }
  char local[kLocalHeaderSize];
  if (auto failure = file_->readAt(entry.localHeaderOffset, local, sizeof local)) return readFailed(*failure);
  if (get32(local) != kLocalHeader) return damaged(partText(entry) + " の見出し（ローカルヘッダー）がありません");
  const std::uint64_t dataStart = entry.localHeaderOffset + kLocalHeaderSize + get16(local + 26) + get16(local + 28);
  if (dataStart > entry.dataLimit || entry.dataLimit - dataStart < entry.compressedSize) {
    return damaged(partText(entry) + " のデータの位置が正しくありません（ほかの部品と重なっているか、はみ出しています）");
  }
  return dataStart;
}

WorkbookResult<EntryReader> Archive::openEntry(const Entry& entry, const Inflater& inflater) const {
  const WorkbookResult<std::uint64_t> dataStart = this->dataStart(entry);
  if (!dataStart) return dataStart.error();
  EntryReader reader;
  reader.file_ = file_;
  reader.entry_ = entry;
  reader.dataStart_ = dataStart.value();
  reader.inflated_ = inflated_.get();
  reader.budget_ = budget_;
  if (entry.method == kDeflated) {
    reader.stream_ = inflater.start();
    if (!reader.stream_) return readFailed("展開のためのメモリーが足りません");
  }
  reader.input_.reset(new char[kChunk]);
  return reader;
}

WorkbookResult<bool> EntryReader::read(std::string& out) {
  if (ended_) return false;
  const Entry& entry = entry_;
  for (;;) {
    if (pending_.empty() && taken_ < entry.compressedSize) {
      const std::size_t count = static_cast<std::size_t>(std::min<std::uint64_t>(kChunk, entry.compressedSize - taken_));
      if (auto failure = file_->readAt(dataStart_ + taken_, input_.get(), count)) return readFailed(*failure);
      taken_ += count;
      pending_ = std::string_view(input_.get(), count);
    }
    std::size_t produced = 0;
    if (!stream_) {
      if (pending_.empty()) {
        ended_ = true;
      } else {
        // Never past the stated size: a false size cannot inflate beyond the limits.
        if (entry.uncompressedSize - produced_ < pending_.size()) return falseSize(entry);
        out.append(pending_);
        produced = pending_.size();
        pending_ = {};
      }
    } else {
      const std::size_t before = out.size();
      out.resize(before + kChunk);
      const InflateStream::Step step = stream_->inflate(pending_, out.data() + before, kChunk);
      out.resize(before + step.produced);
      if (step.error) return damaged(partText(entry) + std::string(kBadDeflate) + "（zlib: " + text::quoteFileText(*step.error) + "）");
      pending_.remove_prefix(step.consumed);
      if (entry.uncompressedSize - produced_ < step.produced) return falseSize(entry);
      produced = step.produced;
      ended_ = step.end;
      if (!ended_ && step.consumed == 0 && step.produced == 0) {
        // The compressed data ran out before the stream's end.
        if (pending_.empty() && taken_ == entry.compressedSize) return falseSize(entry);
        if (!pending_.empty()) return damaged(partText(entry) + std::string(kBadDeflate));
      }
    }
    produced_ += produced;
    if (inflated_ != nullptr && (*inflated_ += produced) > budget_) {
      const std::string limit = budget_ % (std::uint64_t{1} << 30) == 0 ? gib(budget_) + " " : grouped(budget_) + " バイト";
      return tooLarge("読み込みのために展開したデータの合計が上限の " + limit + "を超えます");
    }
    crc_ = crc32(crc_, std::string_view(out.data() + out.size() - produced, produced));
    if (ended_) {
      if (!pending_.empty() || taken_ != entry.compressedSize || produced_ != entry.uncompressedSize) {
        return falseSize(entry);
      }
      if (crc_ != entry.crc32) return damaged(partText(entry) + " のチェックサムが合いません");
      return produced != 0;
    }
    if (produced != 0) return true;
  }
}

std::optional<WorkbookError> Archive::copyStored(const Entry& entry, io::OutputStream& out) const {
  const WorkbookResult<std::uint64_t> start = dataStart(entry);
  if (!start) return start.error();
  std::string piece;
  for (std::uint64_t taken = 0; taken < entry.compressedSize;) {
    const std::size_t count = static_cast<std::size_t>(std::min<std::uint64_t>(kChunk, entry.compressedSize - taken));
    piece.resize(count);
    if (auto failure = file_->readAt(start.value() + taken, piece.data(), count)) return readFailed(*failure);
    if (auto failure = out.write(piece)) {
      return workbookError(WorkbookProblem::writeFailed, std::move(*failure));
    }
    taken += count;
  }
  return std::nullopt;
}

std::optional<WorkbookError> Archive::extract(const Entry& entry, const Inflater& inflater, io::OutputStream& out) {
  WorkbookResult<EntryReader> reader = openEntry(entry, inflater);
  if (!reader) return reader.error();
  std::string piece;
  for (;;) {
    piece.clear();
    const WorkbookResult<bool> more = reader.value().read(piece);
    if (!more) return more.error();
    if (!piece.empty()) {
      if (auto failure = out.write(piece)) return readFailed(*failure);
    }
    if (!more.value()) return std::nullopt;
  }
}

WorkbookResult<std::string> Archive::read(const Entry& entry, const Inflater& inflater, std::uint64_t limit) {
  if (entry.uncompressedSize > limit) {
    return tooLarge(partText(entry) + " の展開後の大きさ " + grouped(entry.uncompressedSize) + " バイトが上限の " +
                    grouped(limit) + " バイトを超えます");
  }
  StringSink sink;
  // The stated size is a bound here: inflating never passes it.
  sink.data.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(entry.uncompressedSize, kChunk * 16)));
  if (auto failure = extract(entry, inflater, sink)) return *failure;
  return std::move(sink.data);
}

}  // namespace zip
