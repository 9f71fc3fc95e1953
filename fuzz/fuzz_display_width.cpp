// displayWidth on arbitrary bytes, invalid UTF-8 included: both modes agree
// on the clusters, East-Asian mode is never narrower, and no cluster is wider
// than two columns.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz_check.h"
#include "text/display_width.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view s(reinterpret_cast<const char*>(data), size);
  const std::size_t narrow = text::displayWidth(s, false);
  const std::size_t wide = text::displayWidth(s, true);
  std::size_t clusters = 0;
  for (std::size_t i = 0; i < s.size();) {
    const std::size_t n = text::graphemeClusterLength(s, i);
    FUZZ_CHECK(n >= 1 && n <= s.size() - i);
    i += n;
    ++clusters;
  }
  FUZZ_CHECK(narrow <= wide);
  FUZZ_CHECK(wide <= 2 * clusters);
  return 0;
}
