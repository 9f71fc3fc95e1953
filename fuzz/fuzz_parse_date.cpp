// parseDate on arbitrary bytes: exactly one of a date (year 0 to 9999) or an
// error in one of the known forms. Outside its quoted parts a message holds
// only the program's own text (valid UTF-8, no control byte); inside them only
// bytes 0x20 to 0x7F, with the escapes of the quoting rule (DEL is written as
// itself, as the rule says). Trimming white
// space at either end of the line changes nothing.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "calendar/birth_date.h"
#include "calendar/school_year.h"
#include "fuzz_check.h"
#include "text/unicode.h"

namespace {

// Reads one quoted part at the front of `s`, checking that it holds only the
// quoting rule's output, and returns the bytes it stands for.
std::optional<std::string> takeQuoted(std::string_view& s) {
  if (!s.starts_with('"')) return std::nullopt;
  std::string bytes;
  std::size_t i = 1;
  const auto hex = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;  // uppercase hex is not the rule's
  };
  while (i < s.size() && s[i] != '"') {
    const auto b = static_cast<unsigned char>(s[i]);
    FUZZ_CHECK(b >= 0x20 && b <= 0x7F);
    if (s[i] != '\\') {
      bytes.push_back(s[i++]);
      continue;
    }
    FUZZ_CHECK(i + 1 < s.size());
    if (s[i + 1] == '"' || s[i + 1] == '\\') {
      bytes.push_back(s[i + 1]);
      i += 2;
      continue;
    }
    FUZZ_CHECK(s[i + 1] == 'x' && i + 3 < s.size());
    const int hi = hex(s[i + 2]), lo = hex(s[i + 3]);
    FUZZ_CHECK(hi >= 0 && lo >= 0);
    const int value = hi * 16 + lo;
    FUZZ_CHECK(value < 0x20 || value >= 0x80);  // every other byte is written as itself
    bytes.push_back(static_cast<char>(value));
    i += 4;
  }
  FUZZ_CHECK(i < s.size());  // closed
  s.remove_prefix(i + 1);
  return bytes;
}

bool take(std::string_view& s, std::string_view prefix) {
  if (!s.starts_with(prefix)) return false;
  s.remove_prefix(prefix.size());
  return true;
}

bool isAllDigits(std::string_view s) {
  for (const char c : s) {
    if (c < '0' || c > '9') return false;
  }
  return !s.empty();
}

// The date text D of a reading failure is the trimmed line, or for an era
// date the western year and the typed month and day, digits and dots only.
void checkDateText(const std::string& d, std::string_view trimmed) {
  if (d == trimmed) return;
  for (const char c : d) FUZZ_CHECK((c >= '0' && c <= '9') || c == '.');
}

// The reading failure that follows the date error's colon.
void checkReadingFailure(std::string_view m, std::string_view trimmed) {
  FUZZ_CHECK(take(m, "parsing time "));
  const std::optional<std::string> d = takeQuoted(m);
  FUZZ_CHECK(d.has_value());
  checkDateText(*d, trimmed);
  if (m == ": month out of range" || m == ": day out of range") return;
  if (take(m, ": extra text: ")) {
    const std::optional<std::string> extra = takeQuoted(m);
    FUZZ_CHECK(extra && !extra->empty() && d->ends_with(*extra) && m.empty());
    return;
  }
  FUZZ_CHECK(take(m, " as \"2006.01.02\": cannot parse "));
  const std::optional<std::string> rest = takeQuoted(m);
  FUZZ_CHECK(rest && d->ends_with(*rest));
  FUZZ_CHECK(m == " as \"2006\"" || m == " as \".\"" || m == " as \"01\"" || m == " as \"02\"");
}

// "YYYY年M月D日" as formatDate writes a date of years 0 to 9999.
void takeFormattedDate(std::string_view& m) {
  FUZZ_CHECK(m.size() >= 4 && isAllDigits(m.substr(0, 4)));
  m.remove_prefix(4);
  for (const std::string_view unit : {"年", "月", "日"}) {
    if (unit != "年") {
      std::size_t n = 0;
      while (n < m.size() && n < 2 && m[n] >= '0' && m[n] <= '9') ++n;
      FUZZ_CHECK(n >= 1 && m[0] != '0');
      m.remove_prefix(n);
    }
    FUZZ_CHECK(take(m, unit));
  }
}

void checkRangeError(std::string_view m) {
  FUZZ_CHECK(take(m, "日付 '"));
  takeFormattedDate(m);
  FUZZ_CHECK(take(m, "' は「"));
  bool known = false;
  for (const Gengo& era : gengoList) {
    const std::string tail = std::string(era.Name) + "」の期間外です (" + formatDate(era.StartDate) + " 〜 " +
                             formatDate(era.EndDate) + ")";
    known = known || m == tail;
  }
  FUZZ_CHECK(known);
}

void checkError(const Error& error, std::string_view trimmed) {
  std::string_view m = error.message();
  FUZZ_CHECK(isValidUtf8(m));
  for (const char c : m) FUZZ_CHECK(static_cast<unsigned char>(c) >= 0x20);
  if (m == "空の入力です") {
    FUZZ_CHECK(trimmed.empty() && error.cause() == nullptr);
    return;
  }
  FUZZ_CHECK(!trimmed.empty());
  if (m == "和暦の形式が不正です (例: R2.5.15)") {
    FUZZ_CHECK(error.cause() == nullptr);
    return;
  }
  if (take(m, "和暦の年が不正です: parseInt64: parsing ")) {
    const std::optional<std::string> digits = takeQuoted(m);
    FUZZ_CHECK(digits && isAllDigits(*digits) && (*digits)[0] != '0');
    FUZZ_CHECK(digits->size() > 19 || (digits->size() == 19 && *digits > "9223372036854775807"));
    FUZZ_CHECK(m == ": value out of range" && error.cause() == nullptr);
    return;
  }
  if (take(m, "無効な日付形式、または暦上存在しない日付です: ")) {
    FUZZ_CHECK(error.cause() != nullptr && error.cause()->message() == m);
    checkReadingFailure(m, trimmed);
    return;
  }
  FUZZ_CHECK(error.cause() == nullptr);
  checkRangeError(m);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::string_view trimmed = text::trimWhiteSpace(input);
  const Result<CivilDate> r = parseDate(input);

  // White space added at both ends is trimmed away again.
  const std::string padded = " \u3000" + std::string(input) + "\t\u3000";
  const Result<CivilDate> again = parseDate(padded);
  FUZZ_CHECK(r.ok() == again.ok());

  if (r) {
    const CivilDate d = r.value();
    FUZZ_CHECK(d.year >= 0 && d.year <= 9999);
    FUZZ_CHECK(d.month >= 1 && d.month <= 12);
    FUZZ_CHECK(d.day >= 1 && d.day <= daysInMonth(d.year, d.month));
    FUZZ_CHECK(again.value() == d);
    return 0;
  }
  checkError(r.error(), trimmed);
  FUZZ_CHECK(again.error().message() == r.error().message());
  return 0;
}
