// Byte streams in and out: what the roster conversion reads and writes, over
// the console program's files and standard streams or the page's file slices.
// Nothing here needs an operating system: the page's build has them too.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace io {

struct ReadResult {
  std::size_t count = 0;             // bytes placed in the buffer
  bool end = false;                  // the input has ended (count is 0)
  std::optional<std::string> error;  // the platform's description of a failed read
};

class InputStream {
public:
  virtual ~InputStream() = default;
  // Blocks until at least one byte, the end or an error.
  virtual ReadResult read(char* buffer, std::size_t size) = 0;
};

class OutputStream {
public:
  virtual ~OutputStream() = default;
  // Writes all of `bytes`: nullopt once they are written, else the platform's
  // description of the failure (a full disk, a closed handle, a reader that
  // has gone), and the rest is dropped. One call is one write to the device
  // wherever the device allows, so that an escape sequence inside `bytes`
  // reaches a console whole.
  [[nodiscard]] virtual std::optional<std::string> write(std::string_view bytes) = 0;
};

}  // namespace io
