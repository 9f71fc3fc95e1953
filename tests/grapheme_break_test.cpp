#include <gtest/gtest.h>

#include <cstddef>
#include <numeric>
#include <string_view>
#include <vector>

#include "text/display_width.h"

namespace {

// A fixed array rather than a vector: the table of a thousand cases is then
// constant data, which compiles in a moment, not a constructor per case.
constexpr std::size_t kMaxClusters = 32;

struct Case {
  const char* line;                         // as in the conformance file: ÷ break, × no break
  const char* text;                         // UTF-8; may hold NUL, so its length is the sum of `clusters`
  std::size_t clusters[kMaxClusters] = {};  // byte length of each cluster, then zeros
};

const Case kConformance[] = {
#include "grapheme_break_cases.inc"
};

// Beyond the conformance file: bytes that are not UTF-8 are clusters of their
// own, and Prepend and CR LF next to ASCII, which displayWidth treats apart.
const Case kExtra[] = {
    {"invalid byte, then o + U+0301", "\xffo\xcc\x81", {1, 3}},
    {"e + U+0301, then an invalid byte", "e\xcc\x81\xff", {3, 1}},
    {"truncated U+3000 before x", "\xe3\x80x", {1, 1, 1}},
    {"a lone continuation byte stops a ZWJ sequence",
     "\xf0\x9f\x91\xa8\xe2\x80\x8d\x80\xf0\x9f\x91\xa9",
     {7, 1, 4}},
    {"U+0D4E (Prepend) takes the next ASCII letter", "\xe0\xb5\x8exy", {4, 1}},
    {"U+0600 (Prepend) before a line feed", "\xd8\x80\n", {2, 1}},
    {"CR LF", "\r\n\r", {2, 1}},
};

std::vector<std::size_t> cut(std::string_view s) {
  std::vector<std::size_t> lengths;
  for (std::size_t pos = 0; pos < s.size();) {
    const std::size_t n = text::graphemeClusterLength(s, pos);
    if (n == 0) break;  // would never end
    lengths.push_back(n);
    pos += n;
  }
  return lengths;
}

void check(const Case& c) {
  std::vector<std::size_t> clusters;
  for (std::size_t length : c.clusters) {
    if (length != 0) clusters.push_back(length);
  }
  const std::size_t size = std::accumulate(clusters.begin(), clusters.end(), std::size_t{0});
  EXPECT_EQ(cut(std::string_view(c.text, size)), clusters) << c.line;
}

TEST(GraphemeBreak, Conformance) {
  for (const Case& c : kConformance) check(c);
}

TEST(GraphemeBreak, Extra) {
  for (const Case& c : kExtra) check(c);
}

TEST(GraphemeBreak, AtAndPastTheEnd) {
  EXPECT_EQ(text::graphemeClusterLength("", 0), 0u);
  EXPECT_EQ(text::graphemeClusterLength("ab", 2), 0u);
  EXPECT_EQ(text::graphemeClusterLength("a\xcc\x81", 1), 2u);  // from the mark on
}

}  // namespace
