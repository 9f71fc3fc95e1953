// Raw DEFLATE decompression (RFC 1951, no zlib or gzip wrapper), the method
// of a workbook's zip entries. The core has no inflater of its own: each
// front door passes one in, the console program zlib, the page the browser's
// DecompressionStream("deflate-raw").
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

// One DEFLATE stream being inflated, fed its compressed bytes in pieces.
class InflateStream {
public:
  virtual ~InflateStream() = default;

  struct Step {
    std::size_t consumed = 0;          // bytes of `input` used up
    std::size_t produced = 0;          // bytes placed in `output`
    bool end = false;                  // the stream's last block is done
    std::optional<std::string> error;  // the data is not DEFLATE; nothing more can come
  };
  // Inflates from `input` into `output`, as far as either reaches. A step
  // that consumes nothing and produces nothing needs more input (or more
  // room, when `capacity` is 0). After `end` or an error, call no more.
  virtual Step inflate(std::string_view input, char* output, std::size_t capacity) = 0;
};

class Inflater {
public:
  virtual ~Inflater() = default;
  // A new stream, or nullptr when there is no memory for one.
  virtual std::unique_ptr<InflateStream> start() const = 0;
};
