// Buffered standard output (base/buffered_output.h) and the line reader of
// the dialogue.
//
// Output is gathered and written in large pieces, but never held back while
// the program waits: the line reader flushes before every read from its
// input, and the dialogue flushes at its end.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/buffered_output.h"
#include "platform/platform.h"

// Cuts the input into lines: a line ends at LF, one CR before the LF is
// dropped, bytes after the last LF form a last line. A line and its LF must
// fit in 65,536 bytes; a longer line is a failure and ends the reading.
// The UTF-8 signature EF BB BF that Notepad and Excel put at the start of a
// file is an encoding mark, not text: it is skipped at the very start of the
// input and nowhere else.
class LineReader {
public:
  static constexpr std::size_t kBufferSize = 65536;

  // `beforeRead` runs each time the reader is about to wait for input.
  LineReader(io::InputStream& input, std::function<void()> beforeRead);

  // The next line, valid until the next call; nullopt once the input has
  // ended or failed (and on every call after that).
  std::optional<std::string_view> next();

  // The first failure met, other than the end of input.
  const std::optional<std::string>& failure() const { return failure_; }

private:
  void skipSignature();

  io::InputStream& input_;
  std::function<void()> beforeRead_;
  std::unique_ptr<char[]> buffer_;
  std::size_t start_ = 0;  // first byte not yet delivered
  std::size_t end_ = 0;    // one past the last byte read
  bool atStart_ = true;    // whether the signature may still be ahead
  bool done_ = false;
  std::optional<std::string> failure_;
};

// The reader's description of a line longer than its buffer.
inline constexpr std::string_view kLineTooLongMessage =
    "1行が長すぎます（改行までに読める長さは65535バイトまでです）";
