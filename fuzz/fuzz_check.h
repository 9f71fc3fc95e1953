// Property checks for the fuzz targets: a failed check aborts, which the
// fuzzer reports with the input that caused it.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "text/utf8.h"

#define FUZZ_CHECK(cond)                                                          \
  do {                                                                            \
    if (!(cond)) {                                                                \
      std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond); \
      std::abort();                                                               \
    }                                                                             \
  } while (0)

inline bool isValidUtf8(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    const text::Decoded d = text::decodeUtf8(s, i);
    if (!d.valid) return false;
    i += d.length;
  }
  return true;
}
