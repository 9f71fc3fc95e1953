// Raw DEFLATE compression (RFC 1951, no zlib or gzip wrapper), the method of
// a written workbook's zip entries. The core has no deflater of its own: the
// console program passes zlib in; without one, entries are stored.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

// One DEFLATE stream being compressed, fed its bytes in pieces.
class DeflateStream {
public:
  virtual ~DeflateStream() = default;

  // Compresses `input`, appending to `output`, and may keep some of it back
  // for later calls. nullopt on success, else the reason; after a failure or
  // after deflate() with `end`, call no more.
  [[nodiscard]] virtual std::optional<std::string> write(std::string_view input, std::string& output) = 0;

  // Compresses `input` and everything kept back, appending to `output`.
  // `end`: the output closes with the final block. Otherwise it stops at a
  // byte boundary without a final block (a sync flush), so that streams made
  // separately, each but the last ended so, concatenate into one valid
  // DEFLATE stream: no stream refers back into another's bytes.
  [[nodiscard]] virtual std::optional<std::string> deflate(std::string_view input, bool end, std::string& output) = 0;
};

class Deflater {
public:
  virtual ~Deflater() = default;
  // A new stream, or nullptr when there is no memory for one.
  virtual std::unique_ptr<DeflateStream> start() const = 0;
};
