// displayWidth on arbitrary bytes, invalid UTF-8 included. Its one-pass
// implementation with fast paths must agree with the rule read literally: cut
// into clusters, each as wide as its first code point of non-zero width (an
// invalid byte is a cluster of one column). Besides: clusters cover the text,
// a cluster measured alone is still one cluster, East-Asian mode is never
// narrower, and no cluster is wider than two columns.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz_check.h"
#include "text/display_width.h"

namespace {

std::size_t clusterWidth(std::string_view cluster, bool eastAsian) {
  for (std::size_t i = 0; i < cluster.size();) {
    const text::Decoded d = text::decodeUtf8(cluster, i);
    if (!d.valid) {
      FUZZ_CHECK(cluster.size() == 1);  // an invalid byte stands alone
      return 1;
    }
    const int w = text::codePointWidth(d.codePoint, eastAsian);
    FUZZ_CHECK(w >= 0 && w <= 2);
    if (w != 0) return static_cast<std::size_t>(w);
    i += d.length;
  }
  return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view s(reinterpret_cast<const char*>(data), size);
  const std::size_t narrow = text::displayWidth(s, false);
  const std::size_t wide = text::displayWidth(s, true);
  std::size_t clusters = 0;
  std::size_t narrowSum = 0;
  std::size_t wideSum = 0;
  for (std::size_t i = 0; i < s.size();) {
    const std::size_t n = text::graphemeClusterLength(s, i);
    FUZZ_CHECK(n >= 1 && n <= s.size() - i);
    const std::string_view cluster = s.substr(i, n);
    FUZZ_CHECK(text::graphemeClusterLength(cluster, 0) == n);
    narrowSum += clusterWidth(cluster, false);
    wideSum += clusterWidth(cluster, true);
    i += n;
    ++clusters;
  }
  FUZZ_CHECK(narrow == narrowSum);
  FUZZ_CHECK(wide == wideSum);
  FUZZ_CHECK(narrow <= wide);
  FUZZ_CHECK(wide <= 2 * clusters);
  return 0;
}
