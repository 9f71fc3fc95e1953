#include "formats/text_decoder.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "text/cp932.h"
#include "text/utf8.h"

#include "formats/scan.h"

#if PERMINA_SCAN_SSE2
#include <emmintrin.h>
#endif

namespace {

// Raw bytes held at once; also the window that decides between UTF-8 and
// code page 932.
constexpr std::size_t kBufferSize = 64 * 1024;

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD REPLACEMENT CHARACTER

constexpr bool isCp932Lead(unsigned char b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC); }
constexpr bool isCp932Trail(unsigned char b) { return b >= 0x40 && b <= 0xFC && b != 0x7F; }

// Single bytes that Windows' table maps but the program takes as undefined,
// so that every system decodes alike: 80 (to the C1 control U+0080), A0 and
// FD–FF (to the private-use U+F8F0–U+F8F3). They are no Shift_JIS characters,
// and glibc's converter knows none of them (Wine's only 80).
constexpr bool isUndefinedSingle(unsigned char b) { return b == 0x80 || b == 0xA0 || b >= 0xFD; }

enum class Sequence { valid, invalid, incomplete };

struct Check {
  Sequence kind;
  std::size_t length;  // valid: the sequence's; invalid: its maximal ill-formed subpart's
};

// The UTF-8 sequence that starts at b[p], a byte from 0x80 on, checked
// against the bytes up to b[end].
Check checkUtf8(const unsigned char* b, std::size_t p, std::size_t end) {
  const std::size_t length = text::utf8SequenceLength(b[p]);
  if (length == 0) return {Sequence::invalid, 1};
  const std::string_view s(reinterpret_cast<const char*>(b) + p, end - p);
  const std::size_t k = text::utf8WellFormedPrefix(s, 0, length);
  if (k == length) return {Sequence::valid, length};
  return {k == s.size() ? Sequence::incomplete : Sequence::invalid, k};
}

// Most of a roster is ASCII and three-byte characters (kana, kanji,
// full-width forms) with leads E1–EC or EE–EF, which take any two
// continuation bytes 80–BF. With SSE2 whole blocks of 16 such bytes are
// checked at once: each lead's two following bytes must be exactly the
// block's continuation bytes. Returns where the first block that holds
// anything else begins, moved back to the lead of a character that runs over
// from the block before; p itself for the portable kernel. Counts the line
// breaks of the blocks on the way.
template <scan::Kernel K>
std::size_t skipCommonBlocks(const unsigned char* b, std::size_t p, std::size_t end, scan::LineCount& lines) {
#if PERMINA_SCAN_SSE2
  if constexpr (K == scan::Kernel::sse2) {
    const __m128i top2 = _mm_set1_epi8(static_cast<char>(0xC0));
    const __m128i top4 = _mm_set1_epi8(static_cast<char>(0xF0));
    const __m128i continuation = _mm_set1_epi8(static_cast<char>(0x80));
    const __m128i threeByteLead = _mm_set1_epi8(static_cast<char>(0xE0));
    const __m128i e0 = _mm_set1_epi8(static_cast<char>(0xE0));  // E0 and ED limit their second byte
    const __m128i ed = _mm_set1_epi8(static_cast<char>(0xED));
    const __m128i lf = _mm_set1_epi8('\n');
    const __m128i cr = _mm_set1_epi8('\r');
    std::uint32_t carry = 0;  // continuation bytes that the last block's leads expect in this one
    for (; end - p >= 16; p += 16) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + p));
      const auto high = static_cast<std::uint32_t>(_mm_movemask_epi8(v));
      const auto conts =
          static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_and_si128(v, top2), continuation)));
      const __m128i limited = _mm_or_si128(_mm_cmpeq_epi8(v, e0), _mm_cmpeq_epi8(v, ed));
      const auto leads = static_cast<std::uint32_t>(
          _mm_movemask_epi8(_mm_andnot_si128(limited, _mm_cmpeq_epi8(_mm_and_si128(v, top4), threeByteLead))));
      const std::uint32_t expected = leads << 1 | leads << 2 | carry;
      if ((high & ~conts & ~leads) != 0 || (expected & 0xFFFF) != conts) break;
      carry = expected >> 16;
      // Five blocks in six of a roster hold no line break: one test for them.
      const __m128i crs = _mm_cmpeq_epi8(v, cr);
      const __m128i lfs = _mm_cmpeq_epi8(v, lf);
      if (_mm_movemask_epi8(_mm_or_si128(crs, lfs)) != 0) {
        lines.addBlock(static_cast<std::uint32_t>(_mm_movemask_epi8(crs)),
                       static_cast<std::uint32_t>(_mm_movemask_epi8(lfs)));
      } else {
        lines.addNoBreak();
      }
    }
    // A lead at byte 14 of the block before leaves 1, at byte 15 leaves 3.
    return p - (carry == 1 ? 2 : carry == 3 ? 1 : 0);
  }
#endif
  (void)b;
  (void)end;
  (void)lines;
  return p;
}

}  // namespace

namespace scan {

// Blocks by skipCommonBlocks, then, at a block it leaves, the next 16 bytes
// or so a character at a time. The line breaks are counted here, in the same
// pass: they cost next to nothing.
template <Kernel K>
std::size_t skipValidUtf8(const unsigned char* b, std::size_t p, std::size_t end, LineCount& counted) {
  // A copy the compiler may keep in registers: stores through `counted`
  // might change the bytes of b for all it knows.
  LineCount lines = counted;
  while (p < end) {
    p = skipCommonBlocks<K>(b, p, end, lines);
    for (const std::size_t stop = std::min(end, p + 16); p < stop;) {
      if (b[p] < 0x80) {
        lines.add(static_cast<char>(b[p]));
        ++p;
        continue;
      }
      const Check c = checkUtf8(b, p, end);
      if (c.kind != Sequence::valid) {
        counted = lines;
        return p;
      }
      lines.addNoBreak();
      p += c.length;
    }
  }
  counted = lines;
  return p;
}

template std::size_t skipValidUtf8<Kernel::portable>(const unsigned char*, std::size_t, std::size_t, LineCount&);
#if PERMINA_SCAN_SSE2
template std::size_t skipValidUtf8<Kernel::sse2>(const unsigned char*, std::size_t, std::size_t, LineCount&);
#endif

}  // namespace scan

namespace {

// The first byte from 0x80 on in b[p, end), or end.
std::size_t skipAscii(const unsigned char* b, std::size_t p, std::size_t end) {
  for (; p + 8 <= end; p += 8) {
    std::uint64_t word;
    std::memcpy(&word, b + p, 8);
    if ((word & 0x8080808080808080u) != 0) break;
  }
  while (p < end && b[p] < 0x80) ++p;
  return p;
}

// What the bytes of the deciding window say for each encoding.
struct Evidence {
  std::size_t utf8Characters = 0;  // valid UTF-8 sequences of two to four bytes
  std::size_t utf8Invalid = 0;     // ill-formed UTF-8 sequences, as many as would become U+FFFD
  std::size_t cp932Invalid = 0;    // lead bytes without a trail, and the single bytes 80, A0, FD–FF
};

// Reads b[0, end) both ways. A character cut by the window's end, not the
// text's, counts for neither.
Evidence weighEvidence(const unsigned char* b, std::size_t end, bool textEnds) {
  Evidence e;
  for (std::size_t p = 0; (p = skipAscii(b, p, end)) < end;) {
    const Check c = checkUtf8(b, p, end);
    if (c.kind == Sequence::incomplete && !textEnds) break;
    if (c.kind == Sequence::valid) {
      ++e.utf8Characters;
    } else {
      ++e.utf8Invalid;
    }
    p += c.length;  // an incomplete sequence's is the rest of the text
  }
  for (std::size_t p = 0; (p = skipAscii(b, p, end)) < end;) {
    if (isCp932Lead(b[p])) {
      if (p + 1 == end) {
        e.cp932Invalid += textEnds ? 1 : 0;
        break;
      }
      const bool paired = isCp932Trail(b[p + 1]);
      e.cp932Invalid += paired ? 0 : 1;
      p += paired ? 2 : 1;
    } else {
      e.cp932Invalid += isUndefinedSingle(b[p]) ? 1 : 0;
      ++p;
    }
  }
  return e;
}

// Text in code page 932 is seldom valid UTF-8 for more than a character or
// two: its kana and most kanji have leads 81–9F, which UTF-8 takes only as
// continuation bytes. So UTF-8 wins with no invalid sequence, with at least
// this many valid characters for each invalid one (a stray byte in a UTF-8
// roster), or when code page 932 would find as many faults itself.
constexpr std::size_t kUtf8CharactersPerFault = 4;

bool utf8ExplainsBetter(const Evidence& e) {
  return e.utf8Invalid == 0 || e.utf8Characters >= kUtf8CharactersPerFault * e.utf8Invalid ||
         e.cp932Invalid >= e.utf8Invalid;
}

}  // namespace

std::optional<std::string> decodeCp932Code(std::string_view code, const Cp932Converter& cp932) {
  if (code.empty() || code.size() > 2) return std::nullopt;
  const auto first = static_cast<unsigned char>(code[0]);
  if (code.size() == 1 ? isCp932Lead(first) || isUndefinedSingle(first)
                       : !isCp932Lead(first) || !isCp932Trail(static_cast<unsigned char>(code[1]))) {
    return std::nullopt;
  }
  std::string text;
  if (!cp932.convert(code, text)) return std::nullopt;
  return text;
}

DecodingInput::DecodingInput(io::InputStream& raw, const Cp932Converter& cp932)
    : raw_(raw), cp932_(cp932), buffer_(std::make_unique<char[]>(kBufferSize)) {}

DecodingInput::~DecodingInput() = default;

std::string_view DecodingInput::encodingName() const {
  switch (mode_) {
    case Mode::utf8: return "UTF-8";
    case Mode::utf8Signature: return "UTF-8 (BOM付き)";
    case Mode::utf16le:
    case Mode::utf16be: return "UTF-16";
    case Mode::cp932: return "Shift_JIS";
    case Mode::detecting:
    case Mode::ascii:
    case Mode::notText: break;
  }
  return rawEnded_ && !failure_ && start_ == end_ ? "UTF-8" : "";
}

io::ReadResult DecodingInput::read(char* buffer, std::size_t size) {
  if (size == 0) return {};
  for (;;) {
    if (pendingAt_ < pending_.size()) {
      const std::size_t n = std::min(size, pending_.size() - pendingAt_);
      std::memcpy(buffer, pending_.data() + pendingAt_, n);
      pendingAt_ += n;
      return {n, false, std::nullopt};
    }
    if (start_ < valid_) {
      const std::size_t n = std::min(size, valid_ - start_);
      std::memcpy(buffer, buffer_.get() + start_, n);
      start_ += n;
      return {n, false, std::nullopt};
    }
    if (failure_) return {0, false, failure_};
    if (start_ == end_ && rawEnded_) return {0, true, std::nullopt};
    pending_.clear();
    pendingAt_ = 0;
    counted_ = 0;
    switch (mode_) {
      case Mode::detecting: detect(); break;
      case Mode::ascii:
      case Mode::utf8:
      case Mode::utf8Signature: scanUtf8(); break;
      case Mode::utf16le:
      case Mode::utf16be: convertUtf16(); break;
      case Mode::cp932: convertCp932(); break;
      case Mode::notText: return {0, false, failure_};  // not reached: these have failed
    }
  }
}

// Moves the bytes not yet delivered to the front of the buffer.
void DecodingInput::compact() {
  if (start_ == 0) return;
  std::memmove(buffer_.get(), buffer_.get() + start_, end_ - start_);
  end_ -= start_;
  valid_ -= std::min(valid_, start_);
  start_ = 0;
}

bool DecodingInput::fill() {
  if (rawEnded_ || failure_) return false;
  compact();
  if (end_ == kBufferSize) return false;
  const io::ReadResult r = raw_.read(buffer_.get() + end_, kBufferSize - end_);
  if (r.error) {
    failure_ = r.error;
    return false;
  }
  if (r.count == 0) {
    rawEnded_ = true;
    return false;
  }
  end_ += r.count;
  return true;
}

void DecodingInput::detect() {
  const std::string_view head(buffer_.get() + start_, end_ - start_);
  // The first bytes tell a file that is no text at all: the rest is not
  // read. The start of a signature waits for more bytes to decide.
  if (isUndecidedHead(head) && !rawEnded_) {
    fill();
    return;
  }
  kind_ = identify(head);
  switch (kind_) {
    case FileKind::utf8Signature:
      mode_ = Mode::utf8Signature;
      break;
    case FileKind::utf16le:
      mode_ = Mode::utf16le;
      break;
    case FileKind::utf16be:
      mode_ = Mode::utf16be;
      break;
    case FileKind::text:
      mode_ = Mode::ascii;
      return;
    default:
      mode_ = Mode::notText;
      failure_ = std::string(isPackage(kind_) ? kNotTextWorkbookMessage : kNotTextMessage);
      return;
  }
  start_ += signatureLength(kind_);
  valid_ = start_;
}

void DecodingInput::scanUtf8() {
  if (start_ == end_) {
    fill();
    return;
  }
  const auto* b = reinterpret_cast<const unsigned char*>(buffer_.get());
  if (mode_ != Mode::ascii) {
    const std::size_t p = scan::skipValidUtf8<scan::kScan>(b, start_, end_, lines_);
    if (p > start_) {
      valid_ = p;
      return;
    }
  } else if (const std::size_t p = skipAscii(b, start_, end_); p > start_) {
    valid_ = p;
    countLines({buffer_.get() + start_, p - start_});
    return;
  }
  if (mode_ == Mode::ascii) {
    decide();
    return;
  }
  const Check c = checkUtf8(b, start_, end_);
  if (c.kind == Sequence::incomplete && fill()) return;
  if (failure_) return;
  replace();
  start_ += c.length;
  valid_ = start_;
}

// At the first byte from 0x80 on: up to kBufferSize bytes from there decide.
void DecodingInput::decide() {
  compact();
  while (end_ < kBufferSize && fill()) {
  }
  if (failure_) return;
  const Evidence e = weighEvidence(reinterpret_cast<const unsigned char*>(buffer_.get()), end_, rawEnded_);
  mode_ = utf8ExplainsBetter(e) ? Mode::utf8 : Mode::cp932;
}

void DecodingInput::convertUtf16() {
  const auto* b = reinterpret_cast<const unsigned char*>(buffer_.get());
  const bool little = mode_ == Mode::utf16le;
  const auto unitAt = [&](std::size_t p) {
    return little ? static_cast<char32_t>(b[p] | (b[p + 1] << 8)) : static_cast<char32_t>((b[p] << 8) | b[p + 1]);
  };
  std::size_t p = start_;
  while (p + 2 <= end_) {
    const char32_t u = unitAt(p);
    if (u < 0x80) {
      pending_.push_back(static_cast<char>(u));
      p += 2;
    } else if (u >= 0xD800 && u <= 0xDBFF) {
      if (p + 4 > end_) {
        if (!rawEnded_) break;  // the low surrogate may be in the next read
        replace();
        p += 2;
        continue;
      }
      const char32_t low = unitAt(p + 2);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        text::appendUtf8(pending_, 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00));
        p += 4;
      } else {
        replace();
        p += 2;
      }
    } else if (u >= 0xDC00 && u <= 0xDFFF) {
      replace();
      p += 2;
    } else {
      text::appendUtf8(pending_, u);
      p += 2;
    }
  }
  if (p == start_) {
    if (!rawEnded_) {
      fill();
      return;
    }
    replace();  // the text ends in the middle of a unit
    p = end_;
  }
  start_ = valid_ = p;
  countPending();
}

void DecodingInput::convertCp932() {
  const auto* b = reinterpret_cast<const unsigned char*>(buffer_.get());
  std::size_t run = start_;  // the characters from here on go to the converter together
  const auto flush = [&](std::size_t to) {
    if (to == run) return;
    const std::string_view bytes(buffer_.get() + run, to - run);
    if (!cp932_.convert(bytes, pending_)) {
      // Some character is undefined: one at a time finds which.
      for (std::size_t i = 0; i < bytes.size();) {
        const std::size_t length = isCp932Lead(static_cast<unsigned char>(bytes[i])) ? 2 : 1;
        if (const std::optional<std::string> text = decodeCp932Code(bytes.substr(i, length), cp932_)) {
          pending_ += *text;
        } else {
          replace();
        }
        i += length;
      }
    }
    run = to;
  };
  const auto undefined = [&](std::size_t p, std::size_t length) {
    flush(p);
    replace();
    run = p + length;
  };
  std::size_t p = start_;
  while (p < end_) {
    const unsigned char c = b[p];
    if (c < 0x80) {
      ++p;
    } else if (isCp932Lead(c)) {
      if (p + 1 == end_ && !rawEnded_) break;  // the trail byte may be in the next read
      if (p + 1 < end_ && isCp932Trail(b[p + 1])) {
        p += 2;
      } else {
        // A lead byte without its trail stands alone; the next byte is read
        // afresh, so that a comma or a line feed after it stays.
        undefined(p, 1);
        ++p;
      }
    } else if (isUndefinedSingle(c)) {
      undefined(p, 1);
      ++p;
    } else {
      ++p;  // A1–DF, the half-width katakana
    }
  }
  flush(p);
  if (p == start_) {
    fill();
    return;
  }
  start_ = valid_ = p;
  countPending();
}

void DecodingInput::replace() {
  if (replaced_ == 0) {
    countPending();
    firstReplacedLine_ = lines_.line();
  }
  ++replaced_;
  pending_ += kReplacement;
  counted_ = pending_.size();
}

void DecodingInput::countPending() {
  countLines(std::string_view(pending_).substr(counted_));
  counted_ = pending_.size();
}

void DecodingInput::countLines(std::string_view text) {
  if (replaced_ != 0 || text.empty()) return;
  lines_.add(text.data(), text.data() + text.size());
}
