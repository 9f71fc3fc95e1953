// A zip written as a stream: each entry whole, its data already stored or
// deflated, then the central directory. Classic zip alone (no ZIP64): at
// most 65,534 entries and 4 GiB. Every entry is dated 1980-01-01 00:00, so
// the same entries give the same bytes.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/byte_stream.h"

namespace zip {

enum class WriteProblem {
  entryTooLarge,    // an entry past 4 GiB, stored or compressed
  archiveTooLarge,  // the zip past 4 GiB, or past its count of entries
  wrongSize,        // an entry's data was not as long as begun
  writeFailed,      // the output refused the bytes (its message)
};

struct WriteFailure {
  WriteProblem problem;
  std::string message;  // the output's words, for writeFailed
};

class ZipWriter {
public:
  // `out` must outlive the writer.
  explicit ZipWriter(io::OutputStream& out) : out_(out) {}

  // Writes one entry: `name`, its method (kStored, kDeflated), the
  // CRC-32 and size of its uncompressed data, and its data as written, in
  // pieces. After a failure the output is to be thrown away.
  [[nodiscard]] std::optional<WriteFailure> add(std::string_view name, std::uint16_t method, std::uint32_t crc, std::uint64_t size,
                                  std::span<const std::string_view> pieces);
  // The same for data that follows its header in pieces, its CRC-32 and
  // sizes known first (an entry of another zip, copied as it is stored):
  // beginEntry, then exactly `compressedSize` bytes through entryData, then
  // endEntry. A name that is not ASCII is marked as UTF-8.
  [[nodiscard]] std::optional<WriteFailure> beginEntry(std::string_view name, std::uint16_t method, std::uint32_t crc,
                                                       std::uint64_t size, std::uint64_t compressedSize);
  [[nodiscard]] std::optional<WriteFailure> entryData(std::string_view piece);
  [[nodiscard]] std::optional<WriteFailure> endEntry();
  // Writes the central directory: the zip is whole.
  [[nodiscard]] std::optional<WriteFailure> finish();

  std::size_t entries() const { return entries_.size(); }

private:
  struct Entry {
    std::string name;
    std::uint16_t flags = 0;
    std::uint16_t method = 0;
    std::uint32_t crc = 0;
    std::uint64_t compressedSize = 0;
    std::uint64_t size = 0;
    std::uint64_t offset = 0;
  };

  [[nodiscard]] std::optional<WriteFailure> emit(std::string_view bytes);

  io::OutputStream& out_;
  std::uint64_t offset_ = 0;
  std::vector<Entry> entries_;
  // The entry begun and not yet ended, and its data written so far.
  std::optional<Entry> open_;
  std::uint64_t written_ = 0;
};

}  // namespace zip
