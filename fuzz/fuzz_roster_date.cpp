// parseRosterDate on arbitrary bytes: exactly one of a date (year 0 to 9999,
// a day the calendar has) or an error. Whatever the dialogue's parser accepts
// is accepted with the same date. A message is valid UTF-8, holds no control
// byte, is short whatever the cell, and is one of the known texts. White space
// added at both ends changes nothing, and neither does writing the printable
// ASCII characters in their full-width forms. The input cut at its commas into
// an era, a year, a month and a day reads, when it does, to a real date, and
// is then written like one.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "calendar/birth_date.h"
#include "calendar/roster_date.h"
#include "fuzz_check.h"

namespace {

// The quoted cell (at most 100 bytes and an ellipsis) and the longest tail.
constexpr std::size_t kMessageLimit = 400;

constexpr std::string_view kTails[] = {
    "は日付ではなく数値です。Excel で列の表示形式を「日付」にしてから保存してください",
    "は年・月・日の区切りがありません（例: 2020/5/15）",
    "は年・月・日の順に書いてください（例: 2020/5/15）",
    "は区切りの記号がそろっていません",
    "の時刻が読めません",
    "は日付として読めません",
    "の年は西暦4桁で書いてください",
    "は暦にない日付です",
    "は9999年より後の日付です",
    "は令和の期間外です（2019年5月1日～）",
    "は平成の期間外です（1989年1月8日～2019年4月30日）",
    "は昭和の期間外です（1926年12月25日～1989年1月7日）",
};

void checkMessage(std::string_view m) {
  FUZZ_CHECK(m.size() <= kMessageLimit);
  FUZZ_CHECK(isValidUtf8(m));
  for (const char c : m) {
    const auto b = static_cast<unsigned char>(c);
    FUZZ_CHECK(b >= 0x20 && b != 0x7F);
  }
  if (m == "生年月日が空です") return;
  // A weekday not the date's own: the date as written, then both weekdays.
  if (m.ends_with("」と書かれています）")) {
    FUZZ_CHECK(m.find(" は") != std::string_view::npos && m.find("曜日です（「") != std::string_view::npos);
    return;
  }
  FUZZ_CHECK(m.starts_with("「"));
  bool known = false;
  for (const std::string_view tail : kTails) {
    known = known || m.ends_with(std::string("」") + std::string(tail));
  }
  FUZZ_CHECK(known);
}

// Printable ASCII as U+FF01..U+FF5E, every other byte unchanged.
std::string widen(std::string_view s) {
  std::string out;
  for (const char c : s) {
    if (c > 0x20 && c < 0x7F) {
      const char32_t w = static_cast<char32_t>(c) + 0xFEE0;
      out.push_back(static_cast<char>(0xE0 | (w >> 12)));
      out.push_back(static_cast<char>(0x80 | ((w >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (w & 0x3F)));
    } else {
      out.push_back(c);
    }
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const Result<CivilDate> r = parseRosterDate(input);

  std::string_view cells[4];
  std::string_view rest = input;
  for (std::string_view& cell : cells) {
    const std::size_t comma = rest.find(',');
    cell = rest.substr(0, comma);
    rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
  }
  const Result<CivilDate> parts = parseRosterDateParts(cells[0], cells[1], cells[2], cells[3]);
  if (parts) {
    FUZZ_CHECK(parts.value().day <= daysInMonth(parts.value().year, parts.value().month));
    FUZZ_CHECK(looksLikeRosterDateParts(cells[0], cells[1], cells[2], cells[3]));
  } else {
    FUZZ_CHECK(isValidUtf8(parts.error().message()));
  }

  const Result<CivilDate> dialogue = parseDate(input);
  if (dialogue) FUZZ_CHECK(r && r.value() == dialogue.value());

  const std::string padded = " \u3000" + std::string(input) + "\t\u3000";
  const Result<CivilDate> again = parseRosterDate(padded);
  FUZZ_CHECK(r.ok() == again.ok());

  const Result<CivilDate> wide = parseRosterDate(widen(input));
  FUZZ_CHECK(r.ok() == wide.ok());

  if (r) {
    const CivilDate d = r.value();
    FUZZ_CHECK(d.year >= 0 && d.year <= 9999);
    FUZZ_CHECK(d.month >= 1 && d.month <= 12);
    FUZZ_CHECK(d.day >= 1 && d.day <= daysInMonth(d.year, d.month));
    FUZZ_CHECK(again.value() == d && wide.value() == d);
    return 0;
  }
  checkMessage(r.error().message());
  FUZZ_CHECK(again.error().message() == r.error().message());
  checkMessage(wide.error().message());
  return 0;
}
