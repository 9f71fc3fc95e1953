// In-memory stand-ins for the platform layer, for the tests, the benchmarks
// and the fuzz targets.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/platform.h"

// Records console calls; the text written through the BufferedOutput over
// `output` is interleaved with the attribute changes in `events`.
struct FakeConsole final : platform::ConsoleServices {
  bool isConsole = false;
  std::uint32_t mode = 0;
  bool attributesReadable = true;
  std::uint16_t attributes = 0x0007;
  unsigned codePage = 0;
  std::optional<std::string> pipe;
  std::vector<std::uint32_t> modesSet;
  std::vector<std::string>* events = nullptr;  // "attr XXXX" entries

  bool getConsoleMode(std::uint32_t& m) override {
    if (isConsole) m = mode;
    return isConsole;
  }
  void setConsoleMode(std::uint32_t m) override { modesSet.push_back(m); }
  bool getTextAttributes(std::uint16_t& a) override {
    if (attributesReadable) a = attributes;
    return attributesReadable;
  }
  void setTextAttributes(std::uint16_t a) override {
    attributes = a;
    if (events) {
      char buf[16];
      std::snprintf(buf, sizeof buf, "attr %04x", a);
      events->push_back(buf);
    }
  }
  unsigned getConsoleOutputCP() override { return codePage; }
  std::optional<std::string> pipeName() override { return pipe; }
};

// Collects writes; each write call is kept apart when `events` is set. Once
// `failAfter` bytes are in, every write fails with `failure`.
struct StringOutput final : io::OutputStream {
  std::string data;
  std::vector<std::string>* events = nullptr;  // "text ..." entries
  int calls = 0;
  std::size_t largestWrite = 0;
  std::optional<std::size_t> failAfter;
  std::string failure = "disk full";
  std::optional<std::string> write(std::string_view bytes) override {
    ++calls;
    largestWrite = std::max(largestWrite, bytes.size());
    if (failAfter && data.size() + bytes.size() > *failAfter) {
      data.append(bytes.substr(0, *failAfter - std::min(*failAfter, data.size())));
      return failure;
    }
    data.append(bytes);
    if (events) events->push_back("text " + std::string(bytes));
    return std::nullopt;
  }
};

// Counts the bytes written and keeps none: for output too large to keep.
struct CountingOutput final : io::OutputStream {
  std::size_t bytes = 0;
  std::optional<std::string> write(std::string_view written) override {
    bytes += written.size();
    return std::nullopt;
  }
};

// Serves `data` in reads of at most `chunk` bytes, then the end or `error`.
struct StringInput final : io::InputStream {
  std::string data;
  std::size_t chunk = 1 << 20;
  std::optional<std::string> error;
  std::size_t pos = 0;
  int reads = 0;
  int readsAfterEnd = 0;

  explicit StringInput(std::string d, std::size_t c = 1 << 20) : data(std::move(d)), chunk(c) {}
  io::ReadResult read(char* buffer, std::size_t size) override {
    ++reads;
    if (pos >= data.size()) {
      ++readsAfterEnd;
      if (error) return {0, false, error};
      return {0, true, std::nullopt};
    }
    std::size_t n = std::min({size, chunk, data.size() - pos});
    std::copy_n(data.data() + pos, n, buffer);
    pos += n;
    return {n, false, std::nullopt};
  }
};
