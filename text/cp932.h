// Code page 932, Shift_JIS with the NEC and IBM extensions as Windows defines
// it. The core has no converter of its own: each front door passes one in,
// the console program the system's, the page the browser's Shift_JIS decoder.
#pragma once

#include <string>
#include <string_view>

class Cp932Converter {
public:
  virtual ~Cp932Converter() = default;
  // `bytes` holds whole characters. Appends their UTF-8 to `out` and returns
  // true; returns false with `out` as it was when the converter defines some
  // character of `bytes` nowhere.
  virtual bool convert(std::string_view bytes, std::string& out) const = 0;
};
