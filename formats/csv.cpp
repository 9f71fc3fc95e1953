#include "formats/csv.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <utility>

#include "base/decimal.h"

#if PERMINA_SCAN_SSE2
#include <emmintrin.h>
#endif

namespace {

std::string lineText(std::uint64_t line) {
  std::string text;
  appendInt(text, line);
  text.append("行目");
  return text;
}

// The first byte of [p, end) equal to a, b, c, d or e; end when none is. Eight
// bytes a step, where the machine is little-endian, then byte by byte: the
// reader and the writer look at every byte of every cell.
const char* findAny(const char* p, const char* end, char a, char b, char c, char d, char e) {
  if constexpr (std::endian::native == std::endian::little) {
    constexpr std::uint64_t kOnes = 0x0101010101010101;
    constexpr std::uint64_t kHighs = 0x8080808080808080;
    const auto spread = [](char x) { return kOnes * static_cast<unsigned char>(x); };
    const std::uint64_t ma = spread(a), mb = spread(b), mc = spread(c), md = spread(d), me = spread(e);
    // The lowest set bit is the high bit of the first zero byte of x; bits
    // above it may be wrong, and none is set when x has no zero byte.
    const auto zeroBytes = [](std::uint64_t x) { return (x - kOnes) & ~x & kHighs; };
    while (end - p >= 8) {
      std::uint64_t v;
      std::memcpy(&v, p, sizeof v);
      const std::uint64_t found =
          zeroBytes(v ^ ma) | zeroBytes(v ^ mb) | zeroBytes(v ^ mc) | zeroBytes(v ^ md) | zeroBytes(v ^ me);
      if (found != 0) return p + std::countr_zero(found) / 8;  // p[0] is the lowest byte
      p += 8;
    }
  }
  while (p != end && *p != a && *p != b && *p != c && *p != d && *p != e) ++p;
  return p;
}

// [begin, end) with a length: libstdc++ sends an iterator range through
// replace(), a few times slower for a field of a few bytes.
void appendBytes(std::string& out, const char* begin, const char* end) {
  out.append(begin, static_cast<std::size_t>(end - begin));
}

// Bytes the reader's buffer holds past its capacity, so that the search for
// the end of a field may take whole steps of 16 bytes.
constexpr std::size_t kScanSlack = 16;

}  // namespace

namespace scan {

template <>
std::uint32_t csvStopMask<Kernel::portable>(const char* p, char separator) {
  std::uint32_t mask = 0;
  for (std::uint32_t i = 0; i < 16; ++i) {
    const char c = p[i];
    if (c == separator || c == ',' || c == '"' || c == '\r' || c == '\n') mask |= std::uint32_t{1} << i;
  }
  return mask;
}

#if PERMINA_SCAN_SSE2
template <>
std::uint32_t csvStopMask<Kernel::sse2>(const char* p, char separator) {
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  const __m128i hits = _mm_or_si128(
      _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8(separator)), _mm_cmpeq_epi8(v, _mm_set1_epi8(','))),
      _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('"')), _mm_cmpeq_epi8(v, _mm_set1_epi8('\r'))),
                   _mm_cmpeq_epi8(v, _mm_set1_epi8('\n'))));
  return static_cast<std::uint32_t>(_mm_movemask_epi8(hits));
}
#endif

}  // namespace scan

namespace {

// The marks of scan::csvStopMask for the 16 bytes from p, by the kernel of
// this build.
std::uint32_t stopMask(const char* p, char separator) { return scan::csvStopMask<scan::kScan>(p, separator); }

// The first byte of [p, end) that stopMask marks, or end. Reads up to
// kScanSlack bytes past `end`, which must be readable, and reports none of
// them.
const char* findFieldStop(const char* p, const char* end, char separator) {
  for (; p < end; p += 16) {
    if (const std::uint32_t mask = stopMask(p, separator)) return std::min(p + std::countr_zero(mask), end);
  }
  return end;
}

}  // namespace

CsvReader::CsvReader(io::InputStream& input, std::size_t maxRecordBytes, bool onePass)
    // Field ends are 31-bit offsets.
    : input_(input), maxRecordBytes_(std::min<std::size_t>(maxRecordBytes, std::size_t{1} << 30)),
      buffer_(new char[kBufferSize + kScanSlack]()),  // zeroed: the slack is read
      onePass_(onePass) {}

Error CsvReader::fail(Error error) {
  failure_ = std::make_unique<Error>(error);
  return error;
}

bool CsvReader::fill() {
  if (atEnd_ || failure_) return false;
  if (pos_ > 0) {  // keep the unread bytes at the front
    std::memmove(buffer_.get(), buffer_.get() + pos_, end_ - pos_);
    end_ -= pos_;
    pos_ = 0;
  }
  if (end_ == kBufferSize) return false;
  const io::ReadResult r = input_.read(buffer_.get() + end_, kBufferSize - end_);
  if (r.error) {
    fail(wrapError(lineText(lines_.line()) + "を読み取れませんでした", Error(*r.error)));
    return false;
  }
  if (r.end || r.count == 0) {
    atEnd_ = true;
    return false;
  }
  end_ += r.count;
  return true;
}

int CsvReader::peek() {
  if (pos_ == end_ && !fill()) return -1;
  return static_cast<unsigned char>(buffer_[pos_]);
}

void CsvReader::decideSeparator() {
  // Separators outside quotes in the first record, as far as one buffer holds
  // it: a header line longer than 64 KiB is no roster anyone saved.
  decided_ = true;
  bool inQuotes = false;
  std::size_t commas = 0;
  std::size_t tabs = 0;
  std::size_t i = pos_;  // pos_ is 0 here, so fill() moves nothing under i
  while (true) {
    for (; i < end_; ++i) {
      const char c = buffer_[i];
      if (c == '"') {
        inQuotes = !inQuotes;  // "" inside quotes toggles twice
      } else if (!inQuotes) {
        if (c == ',') ++commas;
        if (c == '\t') ++tabs;
        if (c == '\r' || c == '\n') {
          separator_ = tabs > 0 && commas == 0 ? '\t' : ',';
          return;
        }
      }
    }
    if (!fill()) break;
  }
  separator_ = tabs > 0 && commas == 0 ? '\t' : ',';
}

bool CsvReader::takeSimpleRecord(CsvRecord& record) {
  const char separator = separator_;
  const char* const end = buffer_.get() + end_;
  const char* fieldStart = buffer_.get() + pos_;  // before end
  const char* copied = fieldStart;                // the bytes before it are in record.text_
  std::string& text = record.text_;
  bool special = false;
  const auto giveUp = [&] {
    text.clear();
    record.ends_.clear();
    return false;
  };
  // The marks of whole blocks of 16 bytes, taken in order: the next block
  // does not wait for the end of the field before.
  for (const char* block = fieldStart; block < end;) {
    std::uint32_t stops = stopMask(block, separator);
    if (end - block < 16) stops &= (std::uint32_t{1} << (end - block)) - 1;
    const char* next = block + 16;
    for (; stops != 0; stops &= stops - 1) {
      const char* const p = block + std::countr_zero(stops);
      if (*p == '"') {
        if (p != fieldStart) return giveUp();  // a quote within a field
        const char* close = p + 1;
        while ((close = findFieldStop(close, end, separator)) != end && (*close == separator || *close == ',')) ++close;
        if (close == end || *close != '"' || close + 1 == end) return giveUp();
        // "" inside, or text after the closing quote
        if (close[1] != separator && close[1] != '\r' && close[1] != '\n') return giveUp();
        appendBytes(text, copied, p);
        appendBytes(text, p + 1, close);
        copied = close + 1;
        special = true;
        next = close + 1;  // the separator or line end after it
        break;
      }
      if (*p != separator && *p != '\r' && *p != '\n') {
        special = true;  // a comma in a tab-separated field
        continue;
      }
      const std::size_t fieldEnd = text.size() + static_cast<std::size_t>(p - copied);
      record.ends_.push_back(static_cast<std::uint32_t>(fieldEnd) | (special ? CsvRecord::kSpecial : 0));
      special = false;
      if (*p == separator) {
        fieldStart = p + 1;
        continue;
      }
      // The line's end; with a CR, the byte after it must be in too.
      if (*p == '\r' && p + 1 == end) return giveUp();
      appendBytes(text, copied, p);
      if (record.ends_.size() > kMaxFields || record.weight() > maxRecordBytes_) return giveUp();
      pos_ = static_cast<std::size_t>(p - buffer_.get()) + (p[0] == '\r' && p[1] == '\n' ? 2 : 1);
      lines_.addBreak();
      return true;
    }
    block = next;
  }
  return giveUp();  // no line end in the buffer
}

Result<bool> CsvReader::next(CsvRecord& record) {
  if (failure_) return *failure_;
  if (!decided_) decideSeparator();
  record.text_.clear();
  record.ends_.clear();
  if (peek() < 0) {
    if (failure_) return *failure_;
    return false;
  }
  record.line = static_cast<std::size_t>(lines_.line());
  record.separator_ = separator_;
  if (onePass_ && takeSimpleRecord(record)) return true;
  const char separator = separator_;
  const auto tooLong = [&] {
    std::string text = lineText(record.line);
    text.append("から始まる行が長すぎます（1行は");
    appendInt(text, maxRecordBytes_);
    text.append("バイトまでです）");
    return fail(Error(std::move(text)));
  };

  while (true) {  // one field a pass
    bool special = false;  // the field may hold a comma, quote, CR or LF
    if (peek() == '"') {
      special = true;
      ++pos_;
      const std::uint64_t quoteLine = lines_.line();
      while (true) {
        if (pos_ == end_ && !fill()) {
          if (failure_) return *failure_;
          std::string text = lineText(quoteLine);
          text.append("で始まる引用符（\"）が閉じられないまま、入力が終わりました");
          return fail(Error(std::move(text)));
        }
        const char* begin = buffer_.get() + pos_;
        const char* end = buffer_.get() + end_;
        const auto* quote = static_cast<const char*>(std::memchr(begin, '"', static_cast<std::size_t>(end - begin)));
        const char* stop = quote != nullptr ? quote : end;
        // The closing quote too: a CR before it is a line end of its own.
        lines_.add(begin, quote != nullptr ? quote + 1 : stop);
        appendBytes(record.text_, begin, stop);
        pos_ = static_cast<std::size_t>(stop - buffer_.get());
        if (record.text_.size() > maxRecordBytes_) return tooLong();
        if (quote == nullptr) continue;
        ++pos_;
        if (peek() != '"') break;  // the closing quote
        ++pos_;                    // "" is one quote
        lines_.add('"');
        record.text_.push_back('"');
      }
    }
    // An unquoted field, or what follows a closing quote, up to the separator
    // or the line end. A quote or comma in it is text, and marks the field.
    while (pos_ < end_ || fill()) {
      const char* begin = buffer_.get() + pos_;
      const char* end = buffer_.get() + end_;
      const char* p = findFieldStop(begin, end, separator);
      const bool text = p != end && *p != separator && *p != '\r' && *p != '\n';
      if (text) ++p;
      special = special || text;
      appendBytes(record.text_, begin, p);
      pos_ = static_cast<std::size_t>(p - buffer_.get());
      if (record.text_.size() > maxRecordBytes_) return tooLong();
      if (p != end && !text) break;
    }
    if (failure_) return *failure_;  // a field cut short is not delivered
    record.ends_.push_back(static_cast<std::uint32_t>(record.text_.size()) | (special ? CsvRecord::kSpecial : 0));
    if (record.weight() > maxRecordBytes_) return tooLong();
    if (record.ends_.size() > kMaxFields) {
      std::string text = lineText(record.line);
      text.append("から始まる行の列が多すぎます（1行は");
      appendInt(text, kMaxFields);
      text.append("列までです）");
      return fail(Error(std::move(text)));
    }

    const int c = peek();
    if (c == separator) {
      ++pos_;
      record.text_.push_back(separator);
      continue;
    }
    if (c == '\r' || c == '\n') {
      ++pos_;
      lines_.addBreak();
      // A read failure met while looking for the LF of CR LF comes with the
      // next call: this record is whole.
      if (c == '\r' && peek() == '\n') ++pos_;
    }
    return true;  // at a line end or the end of the input
  }
}

void appendCsvField(std::string& out, std::string_view field) {
  bool quote = !field.empty() && (field.front() == ' ' || field.front() == '\t' || field.back() == ' ' ||
                                  field.back() == '\t');
  const char* end = field.data() + field.size();
  quote = quote || findAny(field.data(), end, ',', '"', '\r', '\n', '\n') != end;
  if (!quote) {
    out.append(field);
    return;
  }
  out.push_back('"');
  for (std::size_t q = field.find('"'); q != std::string_view::npos; q = field.find('"')) {
    out.append(field.substr(0, q + 1)).push_back('"');
    field.remove_prefix(q + 1);
  }
  out.append(field);
  out.push_back('"');
}

void CsvRecord::appendField(std::string_view field) {
  if (!ends_.empty()) text_.push_back(separator_);
  text_.append(field);
  const bool special = field.find_first_of(",\"\r\n") != std::string_view::npos;
  ends_.push_back(static_cast<std::uint32_t>(text_.size()) | (special ? kSpecial : 0));
}

bool CsvRecord::isPlain(std::size_t i) const {
  if (isSpecial(i)) return false;
  const std::string_view field = (*this)[i];
  return field.empty() || (field.front() != ' ' && field.front() != '\t' && field.back() != ' ' && field.back() != '\t');
}

void CsvRecord::appendAsCsv(std::string& out, std::size_t first, std::size_t last) const {
  for (std::size_t i = first; i < last;) {
    if (i > first) out.push_back(',');
    // Between two fields of text_ stands the separator: a run of them is
    // their CSV only where it is a comma.
    std::size_t plain = i;
    while (plain < last && isPlain(plain) && (plain == i || separator_ == ',')) ++plain;
    if (plain > i) {
      out.append(joined(i, plain));
      i = plain;
    } else {
      appendCsvField(out, (*this)[i]);
      ++i;
    }
  }
}

scan::Kernel csvScanKernel() { return scan::kScan; }
