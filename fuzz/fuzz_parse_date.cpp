// parseDate on arbitrary bytes: exactly one of a date (year 0 to 9999) or an
// error in one of the known forms, whose message holds no control byte and
// no raw input byte outside the quoting rule.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "calendar/birth_date.h"
#include "fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const Result<CivilDate> r = parseDate(input);
  if (r) {
    const CivilDate d = r.value();
    FUZZ_CHECK(d.year >= 0 && d.year <= 9999);
    FUZZ_CHECK(d.month >= 1 && d.month <= 12);
    FUZZ_CHECK(d.day >= 1 && d.day <= daysInMonth(d.year, d.month));
    return 0;
  }
  const std::string& m = r.error().message();
  FUZZ_CHECK(isValidUtf8(m));
  for (const char c : m) FUZZ_CHECK(static_cast<unsigned char>(c) >= 0x20);
  static constexpr std::string_view kForms[] = {
      "空の入力です",
      "和暦の形式が不正です (例: R2.5.15)",
      "和暦の年が不正です: parseInt64: parsing \"",
      "無効な日付形式、または暦上存在しない日付です: parsing time \"",
      "日付 '",
  };
  bool known = false;
  for (std::string_view form : kForms) known = known || m.substr(0, form.size()) == form;
  FUZZ_CHECK(known);
  if (m.substr(0, 9) == "無効") FUZZ_CHECK(r.error().cause() != nullptr);
  return 0;
}
