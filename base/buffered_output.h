// Output gathered and written to a byte stream in large pieces.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "base/byte_stream.h"

class BufferedOutput {
public:
  explicit BufferedOutput(io::OutputStream& sink) : sink_(sink) { buffer_.reserve(kFlushAt); }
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
  io::OutputStream& sink_;
  std::string buffer_;
  std::optional<std::string> failure_;
};
