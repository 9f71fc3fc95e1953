/*
 * Adapts the platform's conversion function to the Cp932Converter interface through one object
 * without state, built on first use and shared by callers.
 */
#include "platform/cp932_system.h"

#include "platform/platform.h"

namespace platform {

namespace {

class SystemCp932 final : public Cp932Converter {
public:
  bool convert(std::string_view bytes, std::string& out) const override { return convertCp932BySystem(bytes, out); }
};

}  // namespace

const Cp932Converter& cp932Converter() {
  static const SystemCp932 converter;
  return converter;
}

}  // namespace platform
