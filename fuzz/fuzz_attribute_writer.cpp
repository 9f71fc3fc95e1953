// The attribute writer on arbitrary byte streams over a recording console: no
// escape byte reaches the console, the text bytes arrive in order and none is
// invented, every attribute set is the saved word or a program color over the
// background, a stream that ends with the reset leaves the saved word, and
// the result does not depend on how the stream is cut into writes.
//
// Input: two bytes of saved attributes, one byte seeding the cut lengths,
// then the stream.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/console.h"
#include "fuzz_check.h"
#include "tests/fakes.h"

namespace {

struct Change {
  std::uint16_t attributes;
  std::size_t textBefore;  // bytes on the console when the change was made
  bool operator==(const Change&) const = default;
};

struct Console final : platform::ConsoleServices {
  const StringOutput* sink = nullptr;
  std::uint16_t saved = 0;
  std::uint16_t attributes = 0;
  std::vector<Change> changes;
  bool getConsoleMode(std::uint32_t&) override { return true; }
  void setConsoleMode(std::uint32_t) override {}
  bool getTextAttributes(std::uint16_t& a) override {
    a = attributes;
    return true;
  }
  void setTextAttributes(std::uint16_t a) override {
    const std::uint16_t fg = a & 0x0F;
    FUZZ_CHECK(a == saved || ((a & 0xFF00) == 0 && (fg == 0x4 || fg == 0xC || fg == 0xE || fg == 0xB)));
    if (a != saved) FUZZ_CHECK((a & 0xF0) == (attributes & 0xF0));  // the background is kept
    attributes = a;
    changes.push_back({a, sink->data.size()});
  }
  unsigned getConsoleOutputCP() override { return 0; }
  std::optional<std::string> pipeName() override { return std::nullopt; }
};

// One pass of the stream through a fresh writer, in pieces of `cuts` lengths
// (the last piece takes the rest); an empty `cuts` writes it whole. The
// buffered output lives across runs: making one costs a large allocation.
struct Run {
  std::string text;
  std::vector<Change> changes;
  std::uint16_t last;
};

Run run(std::uint16_t saved, std::string_view stream, const std::vector<std::size_t>& cuts) {
  static StringOutput sink;
  static BufferedOutput out(sink);
  sink.data.clear();
  Console console;
  console.sink = &sink;
  console.saved = saved;
  console.attributes = saved;
  attributeWriter writer(out, console, saved);
  for (const std::size_t n : cuts) {
    if (stream.empty()) break;
    writer.write(stream.substr(0, n));
    stream.remove_prefix(std::min(n, stream.size()));
  }
  writer.write(stream);
  out.flush();
  return {std::move(sink.data), std::move(console.changes), console.attributes};
}

bool isSubsequence(std::string_view part, std::string_view whole) {
  std::size_t at = 0;
  for (const char c : part) {
    at = whole.find(c, at);
    if (at == std::string_view::npos) return false;
    ++at;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 3) return 0;
  const auto saved = static_cast<std::uint16_t>(data[0] | (data[1] << 8));
  const std::string_view stream(reinterpret_cast<const char*>(data) + 3, size - 3);

  // Cut lengths of 1 to 8 bytes, so that sequences split across writes.
  std::vector<std::size_t> cuts;
  std::uint32_t x = data[2] | 0x100u;
  for (std::size_t total = 0; total < stream.size();) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    cuts.push_back(1 + x % 8);
    total += cuts.back();
  }

  const Run whole = run(saved, stream, {});
  const Run pieces = run(saved, stream, cuts);
  FUZZ_CHECK(whole.text == pieces.text);
  FUZZ_CHECK(whole.changes == pieces.changes);

  FUZZ_CHECK(whole.text.find('\x1b') == std::string::npos);
  FUZZ_CHECK(isSubsequence(whole.text, stream));
  if (stream.find('\x1b') == std::string_view::npos) FUZZ_CHECK(whole.text == stream);
  if (stream.ends_with("\x1b[0m")) FUZZ_CHECK(whole.last == saved);
  return 0;
}
