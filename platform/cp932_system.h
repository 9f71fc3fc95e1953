// The system's conversion of code page 932, one per platform: iconv in
// platform_posix.cpp, MultiByteToWideChar in platform_windows.cpp. The
// converter the roster is handed wraps it once, in cp932_system.cpp.
#pragma once

#include <string>
#include <string_view>

namespace platform {

// `bytes` holds whole characters. Appends their UTF-8 to `out` and returns
// true; returns false with `out` as it was when the system's table defines
// some character of `bytes` nowhere.
bool convertCp932BySystem(std::string_view bytes, std::string& out);

}  // namespace platform
