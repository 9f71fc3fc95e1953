// The zip format's records as the reader and the writer both name them.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zip {

// Signatures.
inline constexpr std::uint32_t kLocalHeader = 0x04034b50;
inline constexpr std::uint32_t kCentralHeader = 0x02014b50;
inline constexpr std::uint32_t kEndOfCentralDirectory = 0x06054b50;
inline constexpr std::uint32_t kZip64End = 0x06064b50;
inline constexpr std::uint32_t kZip64Locator = 0x07064b50;

// Fixed sizes of the records.
inline constexpr std::size_t kLocalHeaderSize = 30;
inline constexpr std::size_t kCentralHeaderSize = 46;
inline constexpr std::size_t kEndSize = 22;
inline constexpr std::size_t kZip64EndSize = 56;
inline constexpr std::size_t kZip64LocatorSize = 20;
inline constexpr std::size_t kMaxComment = 65'535;

// Methods and flags.
inline constexpr std::uint16_t kStored = 0;
inline constexpr std::uint16_t kDeflated = 8;
inline constexpr std::uint16_t kAesMethod = 99;               // WinZip AES
inline constexpr std::uint16_t kEncryptedFlag = 0x0001;       // traditional PKWARE encryption
inline constexpr std::uint16_t kStrongEncryptionFlag = 0x0040;
inline constexpr std::uint16_t kUtf8NameFlag = 0x0800;         // the name (and comment) in UTF-8

// A zip without ZIP64 counts sizes and offsets in 32 bits, entries in 16;
// the largest value of each marks ZIP64 and so is not a size either.
inline constexpr std::uint64_t kMaxClassicSize = 0xFFFF'FFFEu;
inline constexpr std::size_t kMaxClassicEntries = 0xFFFE;

}  // namespace zip
