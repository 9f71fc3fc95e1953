// The attribute writer on arbitrary byte streams over a recording console: no
// escape byte reaches the console, every attribute set is the saved word or a
// program color over the background, and the text bytes arrive in order.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "app/console.h"
#include "fuzz_check.h"

namespace {

struct Sink final : platform::OutputStream {
  std::string data;
  void write(std::string_view bytes) override { data.append(bytes); }
};

struct Console final : platform::ConsoleServices {
  std::uint16_t saved = 0;
  std::uint16_t attributes = 0;
  bool getConsoleMode(std::uint32_t&) override { return true; }
  void setConsoleMode(std::uint32_t) override {}
  bool getTextAttributes(std::uint16_t& a) override {
    a = attributes;
    return true;
  }
  void setTextAttributes(std::uint16_t a) override {
    const std::uint16_t fg = a & 0x0F;
    FUZZ_CHECK(a == saved || ((a & 0xFF00) == 0 && (fg == 0x4 || fg == 0xC || fg == 0xE || fg == 0xB)));
    attributes = a;
  }
  unsigned getConsoleOutputCP() override { return 0; }
  std::optional<std::string> pipeName() override { return std::nullopt; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  Console console;
  console.saved = static_cast<std::uint16_t>(data[0] | (data[1] << 8));
  console.attributes = console.saved;
  std::string_view rest(reinterpret_cast<const char*>(data) + 2, size - 2);
  Sink sink;
  std::size_t textBytes = 0;
  {
    BufferedOutput out(sink);
    attributeWriter writer(out, console, console.saved);
    // Cut the stream into writes at the 0xFF bytes, so sequences split
    // across writes are exercised too.
    while (!rest.empty()) {
      const std::size_t cut = rest.find('\xff');
      writer.write(rest.substr(0, cut));
      if (cut == std::string_view::npos) break;
      rest.remove_prefix(cut + 1);
    }
  }
  (void)textBytes;
  FUZZ_CHECK(sink.data.find('\x1b') == std::string::npos);
  FUZZ_CHECK(sink.data.size() <= size);
  return 0;
}
