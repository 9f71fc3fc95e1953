// Buffered standard output and the line reader of the dialogue.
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

#include "platform/platform.h"

class BufferedOutput {
public:
  explicit BufferedOutput(platform::OutputStream& sink) : sink_(sink) { buffer_.reserve(kFlushAt); }
  BufferedOutput(const BufferedOutput&) = delete;
  BufferedOutput& operator=(const BufferedOutput&) = delete;
  ~BufferedOutput() { flush(); }

  // Appends `bytes`. The buffer is written out before a call would take it
  // past kFlushAt, so that the bytes of one call (a line with its escape
  // sequences) reach the device in a single write, and no write is larger
  // than a Linux pipe holds: a larger one waits halfway for the reader. Only
  // a call longer than kFlushAt itself, such as the error line that quotes a
  // long rejected line, goes out in several writes of kFlushAt and less.
  void write(std::string_view bytes) {
    if (buffer_.size() + bytes.size() > kFlushAt) {
      flush();
      for (; bytes.size() > kFlushAt; bytes.remove_prefix(kFlushAt)) send(bytes.substr(0, kFlushAt));
    }
    buffer_.append(bytes);
  }

  // Appends what `build` appends to the string it is given, and writes out
  // as write() would with those bytes: the bytes before them first when
  // together they pass kFlushAt, and of bytes longer than kFlushAt pieces of
  // kFlushAt. Saves putting them together elsewhere and copying them in.
  // `build` must not use this object.
  template <typename Build>
  void writeBuilt(Build&& build) {
    const std::size_t before = buffer_.size();
    build(buffer_);
    if (buffer_.size() <= kFlushAt) return;
    const std::string_view all = buffer_;
    std::size_t sent = 0;
    if (before > 0) {
      send(all.substr(0, before));
      sent = before;
    }
    for (; all.size() - sent > kFlushAt; sent += kFlushAt) send(all.substr(sent, kFlushAt));
    buffer_.erase(0, sent);
  }

  void flush() {
    if (buffer_.empty()) return;
    send(buffer_);
    buffer_.clear();
  }

  // The platform's description of the first failed write, if any.
  const std::optional<std::string>& failure() const { return failure_; }

private:
  // After a failed write nothing more reaches the sink: output that has lost
  // bytes in the middle must not go on as if it were whole.
  void send(std::string_view bytes) {
    if (!failure_) failure_ = sink_.write(bytes);
  }

  static constexpr std::size_t kFlushAt = 64 * 1024;  // a Linux pipe's capacity
  platform::OutputStream& sink_;
  std::string buffer_;
  std::optional<std::string> failure_;
};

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
  LineReader(platform::InputStream& input, std::function<void()> beforeRead);

  // The next line, valid until the next call; nullopt once the input has
  // ended or failed (and on every call after that).
  std::optional<std::string_view> next();

  // The first failure met, other than the end of input.
  const std::optional<std::string>& failure() const { return failure_; }

private:
  void skipSignature();

  platform::InputStream& input_;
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
