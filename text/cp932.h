// The code page 932 converter, provided by the front door: the console
// program's platform layer (the system's converter) or the page (the
// browser's Shift_JIS decoder).
#pragma once

#include <string>
#include <string_view>

namespace platform {

// Code page 932, Shift_JIS with the NEC and IBM extensions as Windows defines
// it. `bytes` holds whole characters. Appends
// their UTF-8 to `out` and returns true; returns false with `out` as it was
// when the converter defines some character of `bytes` nowhere.
bool convertCp932(std::string_view bytes, std::string& out);

}  // namespace platform
