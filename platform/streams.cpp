#include "platform/streams.h"

#include <algorithm>
#include <cstring>
#include <utility>

LineReader::LineReader(io::InputStream& input, std::function<void()> beforeRead)
    : input_(input), beforeRead_(std::move(beforeRead)), buffer_(new char[kBufferSize]) {}

std::optional<std::string_view> LineReader::next() {
  const auto deliver = [&](std::size_t from, std::size_t to) {
    std::string_view line(buffer_.get() + from, to - from);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    return line;
  };

  while (!done_) {
    if (atStart_) skipSignature();
    const void* lf = std::memchr(buffer_.get() + start_, '\n', end_ - start_);
    if (lf != nullptr) {
      const auto at = static_cast<std::size_t>(static_cast<const char*>(lf) - buffer_.get());
      const std::size_t from = start_;
      start_ = at + 1;
      return deliver(from, at);
    }
    if (start_ > 0) {  // keep the unfinished line at the front
      std::memmove(buffer_.get(), buffer_.get() + start_, end_ - start_);
      end_ -= start_;
      start_ = 0;
    }
    if (end_ == kBufferSize) {
      done_ = true;
      failure_ = std::string(kLineTooLongMessage);
      break;
    }
    if (beforeRead_) beforeRead_();
    const io::ReadResult r = input_.read(buffer_.get() + end_, kBufferSize - end_);
    if (r.error) {
      done_ = true;
      failure_ = *r.error;
      break;
    }
    if (r.end || r.count == 0) {
      done_ = true;
      if (end_ > start_) {
        const std::size_t from = start_;
        start_ = end_;
        return deliver(from, end_);
      }
      break;
    }
    end_ += r.count;
  }
  return std::nullopt;
}

void LineReader::skipSignature() {
  // Decided once the first three bytes are in, or sooner when the bytes so
  // far already differ from the mark; until then no line can end here,
  // since the mark holds no line feed.
  constexpr std::string_view kSignature = "\xEF\xBB\xBF";  // U+FEFF in UTF-8
  const std::size_t have = end_ - start_;
  const std::size_t compared = std::min(have, kSignature.size());
  if (std::string_view(buffer_.get() + start_, compared) != kSignature.substr(0, compared)) {
    atStart_ = false;
  } else if (have >= kSignature.size()) {
    start_ += kSignature.size();
    atStart_ = false;
  }
}
