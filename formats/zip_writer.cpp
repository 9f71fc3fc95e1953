/*
 * Builds a zip front to back on an output that is never rewound: every local header goes out
 * before its data, so the CRC-32 and both sizes must be known when an entry begins. All bytes pass
 * through emit, whose running offset gives each entry its place in the file. An entry that ends
 * with its stated length is kept in memory, and finish turns those kept entries into the central
 * directory and the end record.
 */
#include "formats/zip_writer.h"

#include <algorithm>

#include "formats/zip_format.h"

namespace zip {

namespace {

// The year counts from 1980 in the bits from 9 up, the month sits in bits 5 to 8 and the day in
// bits 0 to 4. Month and day count from 1, so the earliest date is 33, not 0.
constexpr std::uint16_t kDosDate = (0 << 9) | (1 << 5) | 1;  // 1980-01-01; the time is 00:00:00
constexpr std::uint16_t kVersion = 20;                         // 2.0: deflate; made by MS-DOS

// Low byte first, as zip requires, whatever the host's byte order: 0x1234 becomes 0x34, 0x12.
// Higher bits are dropped.
void put16(std::string& out, std::uint32_t v) {
  out.push_back(static_cast<char>(v & 0xFF));
  out.push_back(static_cast<char>((v >> 8) & 0xFF));
}
// Bits above the low 32 are dropped without an error, so sizes and offsets are checked against
// kMaxClassicSize before they get here.
void put32(std::string& out, std::uint64_t v) {
  put16(out, static_cast<std::uint32_t>(v & 0xFFFF));
  put16(out, static_cast<std::uint32_t>((v >> 16) & 0xFFFF));
}

}  // namespace

std::optional<WriteFailure> ZipWriter::emit(std::string_view bytes) {
  if (bytes.empty()) return std::nullopt;
  if (std::optional<std::string> problem = out_.write(bytes)) {
    return WriteFailure{WriteProblem::writeFailed, std::move(*problem)};
  }
  // Moves only after a successful write, so it equals the bytes the output has accepted.
  offset_ += bytes.size();
  return std::nullopt;
}

std::optional<WriteFailure> ZipWriter::add(std::string_view name, std::uint16_t method, std::uint32_t crc,
                                           std::uint64_t size, std::span<const std::string_view> pieces) {
  std::uint64_t compressedSize = 0;
  // Summed first because the header, which states the total, precedes the pieces.
  for (const std::string_view piece : pieces) compressedSize += piece.size();
  if (auto e = beginEntry(name, method, crc, size, compressedSize)) return e;
  for (const std::string_view piece : pieces) {
    if (auto e = entryData(piece)) return e;
  }
  return endEntry();
}

std::optional<WriteFailure> ZipWriter::beginEntry(std::string_view name, std::uint16_t method, std::uint32_t crc,
                                                  std::uint64_t size, std::uint64_t compressedSize) {
  if (size > kMaxClassicSize || compressedSize > kMaxClassicSize) return WriteFailure{WriteProblem::entryTooLarge, {}};
  if (offset_ > kMaxClassicSize || entries_.size() >= kMaxClassicEntries) {
    return WriteFailure{WriteProblem::archiveTooLarge, {}};
  }
  // Bit 11: the name is UTF-8. Without it a reader would take it as code page 437.
  const bool ascii = std::all_of(name.begin(), name.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  const std::uint16_t flags = ascii ? 0 : kUtf8NameFlag;
  std::string header;
  put32(header, kLocalHeader);
  put16(header, kVersion);  // needed
  put16(header, flags);     // the sizes are here
  put16(header, method);
  put16(header, 0);  // time 00:00:00
  put16(header, kDosDate);
  put32(header, crc);
  put32(header, compressedSize);
  put32(header, size);
  put16(header, static_cast<std::uint32_t>(name.size()));
  put16(header, 0);  // no extra field
  header.append(name);
  // Taken before the header is emitted, so offset_ still points at the header's first byte, which
  // the directory must record.
  open_ = Entry{std::string(name), flags, method, crc, compressedSize, size, offset_};
  written_ = 0;
  return emit(header);
}

std::optional<WriteFailure> ZipWriter::entryData(std::string_view piece) {
  // written_ never exceeds compressedSize, so the subtraction cannot wrap: with 10 stated and 7
  // written, a piece of 3 passes and one of 4 is refused before any of it is written.
  if (!open_ || open_->compressedSize - written_ < piece.size()) return WriteFailure{WriteProblem::wrongSize, {}};
  written_ += piece.size();
  return emit(piece);
}

std::optional<WriteFailure> ZipWriter::endEntry() {
  if (!open_ || written_ != open_->compressedSize) return WriteFailure{WriteProblem::wrongSize, {}};
  // Only here does an entry join the directory's list.
  entries_.push_back(std::move(*open_));
  open_.reset();
  return std::nullopt;
}

std::optional<WriteFailure> ZipWriter::finish() {
  const std::uint64_t directoryOffset = offset_;
  std::string directory;
  for (const Entry& e : entries_) {
    put32(directory, kCentralHeader);
    put16(directory, kVersion);  // made by: MS-DOS attributes
    put16(directory, kVersion);  // needed
    put16(directory, e.flags);
    put16(directory, e.method);
    put16(directory, 0);
    put16(directory, kDosDate);
    put32(directory, e.crc);
    put32(directory, e.compressedSize);
    put32(directory, e.size);
    put16(directory, static_cast<std::uint32_t>(e.name.size()));
    put16(directory, 0);  // extra field
    put16(directory, 0);  // comment
    put16(directory, 0);  // disk
    put16(directory, 0);  // internal attributes
    put32(directory, 0);  // external attributes
    put32(directory, e.offset);
    directory.append(e.name);
  }
  // The offset is tested first, so the subtraction after it cannot wrap.
  if (directoryOffset > kMaxClassicSize || directory.size() > kMaxClassicSize - directoryOffset) {
    return WriteFailure{WriteProblem::archiveTooLarge, {}};
  }
  // Taken before the end record is appended to the same string, since the stated size covers the
  // central headers alone.
  const std::uint64_t directorySize = directory.size();
  put32(directory, kEndOfCentralDirectory);
  put16(directory, 0);  // this disk
  put16(directory, 0);  // the directory's disk
  // Entries on this disk, then in all: equal, as there is one disk.
  put16(directory, static_cast<std::uint32_t>(entries_.size()));
  put16(directory, static_cast<std::uint32_t>(entries_.size()));
  put32(directory, directorySize);
  put32(directory, directoryOffset);
  put16(directory, 0);  // no comment
  return emit(directory);
}

}  // namespace zip
