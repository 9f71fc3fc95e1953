// The byte scans under the roster's reading, each in two forms: with SSE2
// (every x86-64 machine) and portable (what other machines run, and x86-64
// built with PERMINA_PORTABLE_SCAN). The reading uses kScan; the fuzz target
// fuzz_fast_paths holds both forms to each other and to plain references.
// Also the one count of lines that the CSV reader and the decoder share.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

// SSE2 kernels are compiled wherever the target has SSE2, portable ones always.
#if defined(__SSE2__) || defined(_M_X64)
#define PERMINA_SCAN_SSE2 1
#else
#define PERMINA_SCAN_SSE2 0
#endif

namespace scan {

enum class Kernel { portable, sse2 };

// The kernels this build has: both with SSE2, the portable ones alone without.
inline constexpr bool kHaveSse2 = PERMINA_SCAN_SSE2 != 0;

// The kernels the reading uses. Not inline: each file that includes this has
// its own, so that only the two files that use it (csv.cpp, text_decoder.cpp)
// differ between a build and its twin over the portable scans, and the twin
// recompiles those two alone.
#if defined(PERMINA_PORTABLE_SCAN)
constexpr Kernel kScan = Kernel::portable;
#else
constexpr Kernel kScan = kHaveSse2 ? Kernel::sse2 : Kernel::portable;
#endif

// Which of the 16 bytes from p end an unquoted CSV field or mean that it must
// be quoted on output (the separator, CR, LF, a quote or a comma), as bits
// from the lowest. Defined in csv.cpp for both kernels.
template <Kernel K>
std::uint32_t csvStopMask(const char* p, char separator);

// Lines as a text's reader sees them: CR LF, LF and a lone CR end one each.
// Fed the text in pieces of any size, the count is the same; the CSV reader
// and the decoder both count with it.
class LineCount {
public:
  // The line of the next byte, from 1.
  std::uint64_t line() const { return breaks_ + 1; }

  // Takes the line breaks of [p, end), after the text before it. A line of a
  // roster is a hundred bytes or so: memchr finds its end in a few steps,
  // where a byte-by-byte count took as long as the decoder's check of UTF-8.
  void add(const char* p, const char* end);

  // One byte of the text. Most bytes are above CR: one test for them.
  void add(char c) {
    if (static_cast<unsigned char>(c) > '\r') {
      afterCR_ = false;
      return;
    }
    breaks_ += static_cast<unsigned>(c == '\r' || (c == '\n' && !afterCR_));
    afterCR_ = c == '\r';
  }

  // Bytes that hold no CR or LF (a character from U+0080 on).
  void addNoBreak() { afterCR_ = false; }

  // A line end that the reader took whole: CR LF, LF or a CR with no LF after it.
  void addBreak() {
    ++breaks_;
    afterCR_ = false;
  }

  // The 16 bytes of a block, given by which of them are CR and which LF
  // (bits from the lowest).
  void addBlock(std::uint32_t cr, std::uint32_t lf) {
    // Bit by bit: x86-64 without POPCNT makes std::popcount a call, and a
    // block holds a line break or none.
    for (std::uint32_t m = cr | (lf & ~(cr << 1 | static_cast<std::uint32_t>(afterCR_))); m != 0; m &= m - 1) {
      ++breaks_;
    }
    afterCR_ = (cr >> 15 & 1) != 0;
  }

private:
  std::uint64_t breaks_ = 0;
  bool afterCR_ = false;  // the last byte taken was CR
};

// The first byte in b[p, end) that does not begin a whole valid UTF-8
// sequence (invalid, or cut off by end), or end. The line breaks before it
// go to `lines`. Defined in text_decoder.cpp for both kernels.
template <Kernel K>
std::size_t skipValidUtf8(const unsigned char* b, std::size_t p, std::size_t end, LineCount& lines);

inline void LineCount::add(const char* p, const char* const end) {
  if (p == end) return;
  // Every CR and every LF, less the LFs right after a CR.
  for (const char* q = p; (q = static_cast<const char*>(std::memchr(q, '\r', static_cast<std::size_t>(end - q)))) != nullptr;
       ++q) {
    ++breaks_;
  }
  for (const char* q = p; (q = static_cast<const char*>(std::memchr(q, '\n', static_cast<std::size_t>(end - q)))) != nullptr;
       ++q) {
    if (q == p ? !afterCR_ : q[-1] != '\r') ++breaks_;
  }
  afterCR_ = end[-1] == '\r';
}

}  // namespace scan
