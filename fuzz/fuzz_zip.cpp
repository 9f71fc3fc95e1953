// The zip reader on arbitrary bytes: opening gives the entries or one of the
// problems with a message; every entry read whole either fails the same way
// or gives exactly its stated size with its stated CRC-32, never more than
// the stated size however the data inflates.
#include <cstddef>
#include <cstdint>

#include "fuzz_check.h"
#include "platform/zlib_inflater.h"
#include "formats/zip_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  io::MemoryInput input(bytes);
  auto archive = zip::Archive::open(input);
  if (!archive) {
    FUZZ_CHECK(!archive.error().error.message().empty());
    FUZZ_CHECK(isValidUtf8(archive.error().error.message()));
    return 0;
  }
  FUZZ_CHECK(archive.value().entries().size() <= zip::kMaxEntries);
  std::size_t tried = 0;
  for (const zip::Entry& entry : archive.value().entries()) {
    if (++tried > 64) break;
    FUZZ_CHECK(entry.uncompressedSize <= zip::kMaxEntrySize);
    FUZZ_CHECK(archive.value().find(entry.name) != nullptr);
    const auto read = archive.value().read(entry, platform::zlibInflater(), 1 << 20);
    if (!read) {
      FUZZ_CHECK(isValidUtf8(read.error().error.message()));
      continue;
    }
    FUZZ_CHECK(read.value().size() == entry.uncompressedSize);
    FUZZ_CHECK(zip::crc32(0, read.value()) == entry.crc32);
  }
  return 0;
}
