// The whole dialogue on arbitrary standard input with a fixed start time:
// every line read is answered with exactly one error line or one report, the
// output is valid UTF-8 whatever the input, and the farewell line ends it.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "app/dialogue.h"
#include "fuzz_check.h"
#include "text/unicode.h"

namespace {

struct Input final : platform::InputStream {
  std::string_view data;
  std::size_t chunk;
  platform::ReadResult read(char* buffer, std::size_t size) override {
    if (data.empty()) return {0, true, std::nullopt};
    const std::size_t n = std::min({size, chunk, data.size()});
    std::memcpy(buffer, data.data(), n);
    data.remove_prefix(n);
    return {n, false, std::nullopt};
  }
};

struct Sink final : platform::OutputStream {
  std::string data;
  void write(std::string_view bytes) override { data.append(bytes); }
};

struct NoConsole final : platform::ConsoleServices {
  bool getConsoleMode(std::uint32_t&) override { return false; }
  void setConsoleMode(std::uint32_t) override {}
  bool getTextAttributes(std::uint16_t&) override { return false; }
  void setTextAttributes(std::uint16_t) override {}
  unsigned getConsoleOutputCP() override { return 0; }
  std::optional<std::string> pipeName() override { return std::nullopt; }
};

std::size_t count(std::string_view haystack, std::string_view needle) {
  std::size_t n = 0;
  for (std::size_t at = haystack.find(needle); at != std::string_view::npos; at = haystack.find(needle, at + 1)) ++n;
  return n;
}

// Lines the dialogue must answer, counted independently of its reader.
std::size_t expectedAnswers(std::string_view in) {
  std::size_t answers = 0;
  while (!in.empty()) {
    const std::size_t lf = in.find('\n');
    std::string_view line = in.substr(0, lf);
    if (line.size() > 65535) break;  // too long: reading ends
    if (lf == std::string_view::npos && line.size() == 65536) break;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    const std::string word = text::toLower(text::trimWhiteSpace(line));
    if (word == "0" || word == "q" || word == "quit" || word == "exit") break;
    ++answers;
    if (lf == std::string_view::npos) break;
    in.remove_prefix(lf + 1);
  }
  return answers;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  Input in;
  in.chunk = 1 + data[0] % 64;
  in.data = std::string_view(reinterpret_cast<const char*>(data) + 1, size - 1);
  const std::string_view input = in.data;
  Sink out, err;
  NoConsole console;
  ConsoleState state;  // color off, as for a pipe
  runDialogue({in, out, err}, {{2025, 6, 1}, 9, 0, 0}, state, console);

  FUZZ_CHECK(isValidUtf8(out.data));
  FUZZ_CHECK(out.data.find('\x1b') == std::string::npos);
  const std::string_view farewell = "\n> プログラムを終了します。\n";
  FUZZ_CHECK(out.data.size() >= farewell.size() &&
             out.data.compare(out.data.size() - farewell.size(), farewell.size(), farewell) == 0);
  const std::size_t answers = count(out.data, "\n> エラー: ") + count(out.data, "\n入力された生年月日: ");
  FUZZ_CHECK(answers == expectedAnswers(input));
  FUZZ_CHECK(isValidUtf8(err.data));
  return 0;
}
