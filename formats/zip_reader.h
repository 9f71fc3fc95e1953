// The zip container of a workbook (.xlsx, .xlsm): the central directory read
// from the end of the file, and an entry's data streamed through the inflater
// that the front door passes in. Only what workbooks use: entries stored or
// deflated, ZIP64 for large parts, one disk. The central directory is the
// truth; a local header only says where an entry's data starts.
//
// A zip bomb is refused: the stated sizes must keep to the limits below,
// the entries' data may not overlap, inflating stops at the stated size, so
// that a false size cannot inflate past it, and the bytes inflated are
// counted against one budget for the archive, each time a part is read.
// How well a part compresses says nothing: Excel's own sheets of repeated
// text compress more than a hundredfold.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/byte_stream.h"
#include "base/inflater.h"
#include "base/random_access.h"
#include "formats/workbook_error.h"

namespace zip {

// The most entries a zip may list: the classic zip's own maximum without
// ZIP64. A workbook has a dozen parts and a few per sheet, chart or picture.
inline constexpr std::uint64_t kMaxEntries = 65'535;
// The most one entry may inflate to: 2 GiB. Excel's grid bounds a sheet:
// its 1,048,576 rows, full height with 30 filled columns of short values,
// are about 1.2 GiB of XML, and a cell holds at most 32,767 characters. It
// is also the most a signed 32-bit size states, where many zip tools stop.
inline constexpr std::uint64_t kMaxEntrySize = std::uint64_t{2} << 30;
// The most all entries together may state to inflate to: 4 GiB.
inline constexpr std::uint64_t kMaxTotalSize = std::uint64_t{4} << 30;
// The most an archive may inflate over all its reads, each read of a part
// counted again: 6 GiB, the largest part read three times, as a sheet is
// (once to measure it, once to convert it, once to copy it when it holds no
// roster). Past it is work that no workbook needs.
inline constexpr std::uint64_t kMaxInflatedTotal = 3 * kMaxEntrySize;

struct Entry {
  std::string name;  // as stored, without leading '/': a part name
  std::uint16_t flags = 0;
  std::uint16_t method = 0;  // 0 stored, 8 deflated
  std::uint32_t crc32 = 0;
  std::uint64_t compressedSize = 0;
  std::uint64_t uncompressedSize = 0;
  std::uint64_t localHeaderOffset = 0;
  std::uint64_t dataLimit = 0;  // where the next entry's local header or the central directory starts
};

// An entry's uncompressed bytes piece by piece, for a part too large to
// hold whole: inflating stops at the stated size, and the size and CRC-32
// are checked when the last piece has been read.
class EntryReader {
public:
  // An entry of no bytes.
  EntryReader() = default;
  // Appends the next piece (at most 64 KiB) to `out`: true when it did,
  // false at the end, after the checks. Fails as Archive::extract does;
  // after a failure or the end, call no more.
  WorkbookResult<bool> read(std::string& out);

private:
  friend class Archive;

  io::RandomAccessInput* file_ = nullptr;
  Entry entry_;
  std::uint64_t dataStart_ = 0;
  std::unique_ptr<InflateStream> stream_;  // nullptr: stored
  std::unique_ptr<char[]> input_;
  std::string_view pending_;  // read from the file, not yet inflated
  std::uint64_t taken_ = 0;     // compressed bytes read from the file
  std::uint64_t produced_ = 0;  // uncompressed bytes handed out
  std::uint32_t crc_ = 0;
  bool ended_ = false;
  std::uint64_t* inflated_ = nullptr;  // the archive's count, against its budget
  std::uint64_t budget_ = 0;
};

class Archive {
public:
  // Reads the central directory of `file`, which must outlive the archive.
  // Fails with notZip, passwordProtected, legacyFormat, damaged, tooLarge or
  // readFailed. `inflateBudget` is the most its reads may inflate in all.
  static WorkbookResult<Archive> open(io::RandomAccessInput& file, std::uint64_t inflateBudget = kMaxInflatedTotal);

  const std::vector<Entry>& entries() const { return entries_; }
  // The entry of that name, compared without regard to ASCII case as part
  // names are; nullptr when there is none.
  const Entry* find(std::string_view name) const;

  // The entry's bytes to be read piece by piece. Fails with encryptedEntry,
  // unsupportedMethod, damaged or readFailed; its reads fail with tooLarge
  // once the archive has inflated more than its budget in all.
  WorkbookResult<EntryReader> openEntry(const Entry& entry, const Inflater& inflater) const;
  // Writes the entry's uncompressed bytes to `out` in pieces. Fails with
  // encryptedEntry, unsupportedMethod, damaged, falseSize, readFailed, or
  // with the output's error as readFailed; some bytes may have been written.
  [[nodiscard]] std::optional<WorkbookError> extract(const Entry& entry, const Inflater& inflater, io::OutputStream& out);
  // Writes the entry's data as it is stored, compressed and unchecked, to
  // `out` in pieces: an entry copied into another zip as it is. Fails with
  // encryptedEntry, unsupportedMethod, damaged or readFailed, or with the
  // output's error as writeFailed; some bytes may have been written.
  [[nodiscard]] std::optional<WorkbookError> copyStored(const Entry& entry, io::OutputStream& out) const;
  // The entry's bytes whole, when there are at most `limit` of them (else tooLarge).
  WorkbookResult<std::string> read(const Entry& entry, const Inflater& inflater,
                                   std::uint64_t limit = kMaxEntrySize);

private:
  explicit Archive(io::RandomAccessInput& file) : file_(&file) {}
  // Where the entry's data starts in the file, after its local header; fails
  // as openEntry does before it reads any data.
  WorkbookResult<std::uint64_t> dataStart(const Entry& entry) const;

  io::RandomAccessInput* file_;
  std::vector<Entry> entries_;
  // Bytes inflated by every read of every entry; on the heap, so that the
  // readers' pointer to it holds when the archive moves.
  std::unique_ptr<std::uint64_t> inflated_ = std::make_unique<std::uint64_t>(0);
  std::uint64_t budget_ = kMaxInflatedTotal;
};

// The CRC-32 of ISO 3309 that zip uses, continued from `crc` over `bytes`.
std::uint32_t crc32(std::uint32_t crc, std::string_view bytes);
// The CRC-32 of bytes A followed by bytes B, from A's CRC, B's CRC and B's
// length, without the bytes: for a part whose pieces are made apart.
std::uint32_t crc32Combine(std::uint32_t crcA, std::uint32_t crcB, std::uint64_t lengthB);

}  // namespace zip
