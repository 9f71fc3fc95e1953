// Dumps how the program decodes every code of code page 932, one line each:
// the code's bytes in hex, a tab, then the UTF-8 in hex, or "-" for a code
// taken as undefined. Single bytes 00–FF first, then every lead byte (81–9F,
// E0–FC) with every trail byte (40–7E, 80–FC). cp932_test.py compares the
// dump with an independent decoder.
#include <string>

#include "platform/platform.h"
#include "formats/text_decoder.h"

namespace {

void appendHex(std::string& out, std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  for (const char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    out.push_back(kDigits[b >> 4]);
    out.push_back(kDigits[b & 15]);
  }
}

void dump(std::string& out, const std::string& code) {
  appendHex(out, code);
  out.push_back('\t');
  if (const std::optional<std::string> text = decodeCp932Code(code, platform::cp932Converter())) {
    appendHex(out, *text);
  } else {
    out.push_back('-');
  }
  out.push_back('\n');
}

}  // namespace

int main() {
  std::string out;
  for (int b = 0; b <= 0xFF; ++b) dump(out, std::string(1, static_cast<char>(b)));
  for (int lead = 0x81; lead <= 0xFC; ++lead) {
    if (lead == 0xA0) lead = 0xE0;
    for (int trail = 0x40; trail <= 0xFC; ++trail) {
      if (trail != 0x7F) dump(out, {static_cast<char>(lead), static_cast<char>(trail)});
    }
  }
  return platform::standardOutput().write(out) ? 1 : 0;
}
