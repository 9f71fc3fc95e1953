// A file read by offsets: a zip is read from its end (the central directory)
// and then entry by entry, so it needs more than a stream. The console program
// reads a file by offsets; the page holds the dropped file in memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

namespace io {

class RandomAccessInput {
public:
  virtual ~RandomAccessInput() = default;
  // The size in bytes, fixed while it is read.
  virtual std::uint64_t size() const = 0;
  // Reads exactly `count` bytes from `offset` into `buffer`: nullopt once
  // they are there, else the platform's description of the failure. The
  // caller keeps offset + count within size().
  [[nodiscard]] virtual std::optional<std::string> readAt(std::uint64_t offset, char* buffer, std::size_t count) = 0;
};

// The bytes of a file already in memory; they must outlive the input.
class MemoryInput final : public RandomAccessInput {
public:
  explicit MemoryInput(std::string_view bytes) : bytes_(bytes) {}
  std::uint64_t size() const override { return bytes_.size(); }
  [[nodiscard]] std::optional<std::string> readAt(std::uint64_t offset, char* buffer, std::size_t count) override {
    if (count != 0) std::memcpy(buffer, bytes_.data() + offset, count);
    return std::nullopt;
  }

private:
  std::string_view bytes_;
};

}  // namespace io
