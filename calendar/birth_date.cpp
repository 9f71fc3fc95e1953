#include "calendar/birth_date.h"

#include <charconv>
#include <cstddef>
#include <cstring>
#include <system_error>
#include <utility>

#include "base/decimal.h"
#include "calendar/school_year.h"
#include "text/unicode.h"
#include "text/utf8.h"

namespace {

// Era letters are compared as one byte, and the western year is the era year
// plus StartYear - 1 added as a non-negative number.
static_assert([] {
  for (const Gengo& era : gengoList) {
    if (era.Alpha.size() != 1 || era.StartYear < 1) return false;
  }
  return true;
}());

constexpr bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Double quotes around `s`; bytes below 0x20 or from 0x80 up as \xNN in
// lowercase hex, '"' and '\' behind a backslash, every other byte unchanged.
void appendQuoted(std::string& out, std::string_view s) {
  constexpr char kHex[] = "0123456789abcdef";
  out.push_back('"');
  for (const char ch : s) {
    const auto b = static_cast<unsigned char>(ch);
    if (b < 0x20 || b >= 0x80) {
      out.append("\\x");
      out.push_back(kHex[b >> 4]);
      out.push_back(kHex[b & 0xF]);
    } else if (ch == '"' || ch == '\\') {
      out.push_back('\\');
      out.push_back(ch);
    } else {
      out.push_back(ch);
    }
  }
  out.push_back('"');
}

// ---- Layouts -------------------------------------------------------------

enum class Field { kYear, kDot, kMonth, kDay };

struct Element {
  std::string_view text;  // as named in failure texts
  Field field;
  bool twoDigits = false;  // month or day of exactly two digits, else one or two
};

struct LayoutElements {
  std::string_view text;
  Element elements[5];
};

constexpr LayoutElements kShortLayout{
    "2006.1.2",
    {{"2006", Field::kYear}, {".", Field::kDot}, {"1", Field::kMonth},
     {".", Field::kDot}, {"2", Field::kDay}}};
constexpr LayoutElements kLongLayout{
    "2006.01.02",
    {{"2006", Field::kYear}, {".", Field::kDot}, {"01", Field::kMonth, true},
     {".", Field::kDot}, {"02", Field::kDay, true}}};

const LayoutElements& layoutElements(Layout layout) {
  return layout == Layout::kShort ? kShortLayout : kLongLayout;
}

enum class Failure { kNone, kElement, kMonth, kExtraText, kDay };

struct Reading {
  Failure failure = Failure::kNone;
  YearMonthDay date{0, 0, 0};
  std::size_t restPos = 0;   // where the failed element or the extra text began
  std::string_view element;  // the failed element
};

// The reading itself, without building a failure text: parseDate's first
// reading fails for every rejected date, and its text would be thrown away.
Reading read(const LayoutElements& layout, std::string_view text) {
  Reading r;
  std::size_t pos = 0;
  for (const Element& e : layout.elements) {
    const std::string_view rest = text.substr(pos);
    r.restPos = pos;
    r.element = e.text;
    switch (e.field) {
      case Field::kYear:
        // Exactly four digits, no sign: 0000 to 9999.
        if (rest.size() < 4 || !isDigit(rest[0]) || !isDigit(rest[1]) || !isDigit(rest[2]) ||
            !isDigit(rest[3])) {
          r.failure = Failure::kElement;
          return r;
        }
        r.date.year = (rest[0] - '0') * 1000 + (rest[1] - '0') * 100 + (rest[2] - '0') * 10 +
                      (rest[3] - '0');
        pos += 4;
        break;
      case Field::kDot:
        if (rest.empty() || rest[0] != '.') {
          r.failure = Failure::kElement;
          return r;
        }
        pos += 1;
        break;
      case Field::kMonth:
      case Field::kDay: {
        const std::size_t length = rest.size() >= 2 && isDigit(rest[1]) ? 2 : 1;
        if (rest.empty() || !isDigit(rest[0]) || (e.twoDigits && length != 2)) {
          r.failure = Failure::kElement;
          return r;
        }
        const int value = length == 2 ? (rest[0] - '0') * 10 + (rest[1] - '0') : rest[0] - '0';
        pos += length;
        if (e.field == Field::kDay) {
          r.date.day = value;  // checked against the month once all is read
        } else if (value < 1 || value > 12) {
          r.failure = Failure::kMonth;
          return r;
        } else {
          r.date.month = value;
        }
        break;
      }
    }
  }
  if (pos != text.size()) {
    r.restPos = pos;
    r.failure = Failure::kExtraText;
    return r;
  }
  if (r.date.day < 1 || r.date.day > daysInMonth(r.date.year, r.date.month)) {
    r.failure = Failure::kDay;
  }
  return r;
}

std::string failureText(const LayoutElements& layout, std::string_view text, const Reading& r) {
  std::string out;
  // Room for the longest form, unless bytes of the text need escapes.
  out.reserve(64 + 2 * text.size());
  out.append("parsing time ");
  appendQuoted(out, text);
  switch (r.failure) {
    case Failure::kElement:
      out.append(" as ");
      appendQuoted(out, layout.text);
      out.append(": cannot parse ");
      appendQuoted(out, text.substr(r.restPos));
      out.append(" as ");
      appendQuoted(out, r.element);
      break;
    case Failure::kMonth:
      out.append(": month out of range");
      break;
    case Failure::kExtraText:
      out.append(": extra text: ");
      appendQuoted(out, text.substr(r.restPos));
      break;
    case Failure::kDay:
      out.append(": day out of range");
      break;
    case Failure::kNone:
      break;
  }
  return out;
}

// ---- Era dates -----------------------------------------------------------

// Decimal digits to a signed 64-bit integer.
Result<std::int64_t> parseInt64(std::string_view digits) {
  std::int64_t value = 0;
  const char* const end = digits.data() + digits.size();
  const auto [ptr, ec] = std::from_chars(digits.data(), end, value);
  if (ec == std::errc() && ptr == end) return value;
  std::string message = "parseInt64: parsing ";
  appendQuoted(message, digits);
  message.append(ec == std::errc::result_out_of_range ? ": value out of range"
                                                      : ": invalid syntax");
  return Error(std::move(message));
}

// Whether the trimmed line starts with an era's letter. The letter is sought
// in the line's upper-case form, but the era part is cut from the line itself
// by the letter's one byte, so only a first character of one byte counts: a
// longer one whose upper case is a letter (U+017F LATIN SMALL LETTER LONG S
// upper-cases to S) selects no era, and the line is read as a western date.
struct FirstLetter {
  bool oneByte = false;
  char32_t upper = 0;
};

FirstLetter firstLetter(std::string_view line) {
  // The characters of one byte are the ASCII ones.
  const auto b = static_cast<unsigned char>(line.front());
  if (b >= 0x80) return {};
  return {true, text::toUpperSimple(b)};
}

}  // namespace

void appendFormattedDate(std::string& out, CivilDate date) {
  // Put together on the stack and appended once: every report shows a date.
  char text[64];  // at most 51 bytes: a sign and 19 digits, two ints of 11 characters, three kanji
  char* const end = text + sizeof text;
  char* p = text;
  const auto put = [&](std::string_view piece) {
    if (piece.size() > static_cast<std::size_t>(end - p)) return;  // never so long: see above
    std::memcpy(p, piece.data(), piece.size());
    p += piece.size();
  };
  const auto putInt = [&](auto value) { p = std::to_chars(p, end, value).ptr; };

  // At least four year digits, after the sign of a year before 0.
  const bool negative = date.year < 0;
  const std::uint64_t magnitude = negative ? 0 - static_cast<std::uint64_t>(date.year)
                                           : static_cast<std::uint64_t>(date.year);
  if (negative) put("-");
  for (std::uint64_t below = 1000; below > 1 && magnitude < below; below /= 10) put("0");
  putInt(magnitude);
  put("年");
  putInt(date.month);
  put("月");
  putInt(date.day);
  put("日");
  out.append(text, static_cast<std::size_t>(p - text));
}

std::optional<WarekiMatch> WarekiPattern::match(std::string_view text) const {
  // One pass, no step back: every group is a run of digits followed by '.' or
  // the end, which no digit can take, so the greedy run is the only choice.
  std::size_t pos = 0;
  const auto digits = [&](std::size_t limit) {
    const std::size_t start = pos;
    while (pos < text.size() && pos - start < limit && isDigit(text[pos])) ++pos;
    return text.substr(start, pos - start);
  };
  const auto dot = [&] {
    if (pos == text.size() || text[pos] != '.') return false;
    ++pos;
    return true;
  };
  if (text.empty() || text[0] == '0') return std::nullopt;  // no leading zero
  const std::string_view year = digits(text.size());
  if (year.empty() || !dot()) return std::nullopt;
  const std::string_view month = digits(2);
  if (month.empty() || !dot()) return std::nullopt;
  const std::string_view day = digits(2);
  if (day.empty() || pos != text.size()) return std::nullopt;
  return WarekiMatch{year, month, day};
}

Result<YearMonthDay> readDate(Layout layout, std::string_view text) {
  const LayoutElements& elements = layoutElements(layout);
  const Reading r = read(elements, text);
  if (r.failure != Failure::kNone) return Error(failureText(elements, text, r));
  return r.date;
}

std::string formatDate(CivilDate date) {
  std::string out;
  out.reserve(24);
  appendFormattedDate(out, date);
  return out;
}

Result<CivilDate> parseDate(std::string_view line) {
  const std::string_view trimmed = text::trimWhiteSpace(line);
  if (trimmed.empty()) return Error("空の入力です");

  const Gengo* era = nullptr;
  std::string_view rest;
  const FirstLetter first = firstLetter(trimmed);
  for (const Gengo& e : gengoList) {
    if (first.oneByte && first.upper == static_cast<unsigned char>(e.Alpha[0])) {
      era = &e;
      rest = trimmed.substr(e.Alpha.size());
      break;
    }
    if (trimmed.starts_with(e.Name)) {  // byte-wise; the name is never upper-cased
      era = &e;
      rest = trimmed.substr(e.Name.size());
      break;
    }
  }

  std::string eraDateText;  // a western date is read from the line itself
  std::string_view dateText = trimmed;
  if (era != nullptr) {
    // R2.5.15, R 2.5.15, R.2.5.15 and R . 2.5.15 read alike; one dot only.
    rest = text::trimWhiteSpace(rest);
    if (rest.starts_with('.')) rest = text::trimWhiteSpace(rest.substr(1));
    const std::optional<WarekiMatch> m = warekiPattern.match(rest);
    if (!m) return Error("和暦の形式が不正です (例: R2.5.15)");
    const Result<std::int64_t> n = parseInt64(m->year);
    if (!n) return Error("和暦の年が不正です: " + n.error().message());
    // Exact in unsigned arithmetic: at most 2^63 - 1 plus 2018. A year past
    // 9999 fails the reading after its first four digits.
    const std::uint64_t year =
        static_cast<std::uint64_t>(n.value()) + static_cast<std::uint64_t>(era->StartYear - 1);
    // Short enough to stay in the string's own storage for any year below 10^8.
    appendInt(eraDateText, year);
    eraDateText.append(1, '.').append(m->month).append(1, '.').append(m->day);
    dateText = eraDateText;
  }

  // "2006.1.2" reads every text that "2006.01.02" reads, so the second
  // reading only matters for its failure text, which the message reports.
  Reading r = read(kShortLayout, dateText);
  if (r.failure != Failure::kNone) {
    r = read(kLongLayout, dateText);
    if (r.failure != Failure::kNone) {
      return wrapError("無効な日付形式、または暦上存在しない日付です",
                       Error(failureText(kLongLayout, dateText, r)));
    }
  }
  const CivilDate date{r.date.year, r.date.month, r.date.day};

  if (era != nullptr && (date < era->StartDate || era->EndDate < date)) {
    std::string message = "日付 '";
    appendFormattedDate(message, date);
    message.append("' は「").append(era->Name).append("」の期間外です (");
    appendFormattedDate(message, era->StartDate);
    message.append(" 〜 ");
    appendFormattedDate(message, era->EndDate);
    message.append(")");
    return Error(std::move(message));
  }
  return date;
}
