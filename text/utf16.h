// Conversion between UTF-8 and UTF-16 for the Windows console, whose API
// speaks UTF-16 while the program speaks UTF-8. Text reaches the console in
// pieces: a UTF-8 sequence may be split across two writes and a surrogate pair
// across two reads, so both converters carry an unfinished character over to
// the next piece. What cannot be converted becomes U+FFFD REPLACEMENT
// CHARACTER, one for each maximal ill-formed subpart of UTF-8 and one for each
// unpaired surrogate.
#pragma once

#include <string>
#include <string_view>

namespace text {

// UTF-8 in, UTF-16 out.
class Utf8ToUtf16 {
public:
  // Appends the UTF-16 of `bytes` to `out`. A sequence that is cut off at the
  // end of `bytes` but could still become valid is held back and completed
  // by the next call.
  void convert(std::string_view bytes, std::u16string& out);
  // Appends U+FFFD for a held-back sequence, if there is one, and forgets it.
  void finish(std::u16string& out);
  // True while an unfinished sequence is held back.
  bool pending() const { return !tail_.empty(); }

private:
  std::string tail_;  // at most 3 bytes
};

// UTF-16 in, UTF-8 out.
class Utf16ToUtf8 {
public:
  // Appends the UTF-8 of `units` to `out`. A high surrogate at the end of
  // `units` is held back until the next call shows whether a low surrogate
  // follows.
  void convert(std::u16string_view units, std::string& out);
  // Appends U+FFFD for a held-back high surrogate, if there is one, and forgets it.
  void finish(std::string& out);
  bool pending() const { return high_ != 0; }

private:
  char16_t high_ = 0;  // a held-back high surrogate, or 0
};

// Whole-text conversions, for names and arguments that arrive in one piece.
std::u16string toUtf16(std::string_view bytes);
std::string toUtf8(std::u16string_view units);

}  // namespace text
