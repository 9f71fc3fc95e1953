#include "calendar/roster_date.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <utility>

#include "calendar/birth_date.h"
#include "calendar/school_year.h"
#include "text/unicode.h"
#include "text/utf8.h"

namespace {

// Era letters are one ASCII byte; the present era is the first record.
static_assert([] {
  for (const Gengo& era : gengoList) {
    if (era.Alpha.size() != 1 || era.StartYear < 1) return false;
  }
  return true;
}());

constexpr char32_t kInvalid = 0x110000;  // a byte that is not UTF-8
constexpr char32_t kEnd = 0x110001;      // past the last character

constexpr std::size_t kQuoteLimit = 100;  // bytes of the cell shown in a message

// The full-width forms U+FF01..U+FF5E as their ASCII characters, and U+3000
// IDEOGRAPHIC SPACE as a space: Japanese input methods type both.
constexpr char32_t foldWidth(char32_t c) {
  if (c >= 0xFF01 && c <= 0xFF5E) return c - 0xFEE0;
  if (c == 0x3000) return U' ';
  return c;
}

constexpr bool isDigit(char32_t c) { return c >= U'0' && c <= U'9'; }

// The marks between year, month and day; a date uses one kind throughout.
constexpr bool isMark(char32_t c) {
  return c == U'.' || c == U'/' || c == U'-' || c == U'年' || c == U'月' || c == U'日';
}

struct Char {
  char32_t c;
  std::size_t length;  // bytes in the cell
};

struct Digits {
  std::size_t count = 0;
  std::int64_t value = 0;  // saturates at kSaturated
};

constexpr std::int64_t kSaturated = 100000;  // above every year that can be read

// Walks a cell character by character, folded; an ASCII byte is taken as it is.
class Scanner {
public:
  explicit Scanner(std::string_view s) : s_(s) {}

  bool atEnd() const { return pos_ == s_.size(); }

  Char peek() const {
    if (pos_ >= s_.size()) return {kEnd, 0};
    const auto b = static_cast<unsigned char>(s_[pos_]);
    if (b < 0x80) return {b, 1};
    const text::Decoded d = text::decodeUtf8(s_, pos_);
    if (!d.valid) return {kInvalid, 1};
    return {foldWidth(d.codePoint), d.length};
  }

  void advance(Char ch) { pos_ += ch.length; }
  void rewind(std::size_t pos) { pos_ = pos; }
  std::size_t position() const { return pos_; }

  bool take(char32_t c) {
    const Char ch = peek();
    if (ch.c != c) return false;
    pos_ += ch.length;
    return true;
  }

  // Era names are compared byte for byte, as the dialogue does.
  bool takeBytes(std::string_view prefix) {
    if (!s_.substr(pos_).starts_with(prefix)) return false;
    pos_ += prefix.size();
    return true;
  }

  void skipWhiteSpace() {
    for (;;) {
      const Char ch = peek();
      if (ch.c >= kInvalid || !text::isWhiteSpace(ch.c)) return;
      pos_ += ch.length;
    }
  }

  // Up to `limit` digits; an era year may have any number of them.
  Digits digits(std::size_t limit) {
    Digits d;
    while (d.count < limit) {
      const Char ch = peek();
      if (!isDigit(ch.c)) break;
      d.value = d.value * 10 + static_cast<std::int64_t>(ch.c - U'0');
      if (d.value > kSaturated) d.value = kSaturated;
      ++d.count;
      pos_ += ch.length;
    }
    return d;
  }

private:
  std::string_view s_;
  std::size_t pos_ = 0;
};

enum class Problem {
  kNone,
  kNumber,
  kNoSeparators,
  kYearLast,
  kMixedMarks,
  kBadTime,
  kNotDate,
  kYearDigits,
  kNoSuchDay,
  kPast9999,
  kOutOfEra,
  kWrongWeekday,
};

// The weekdays as Excel's 曜日 format writes them, Sunday first.
constexpr char32_t kWeekdays[] = {U'日', U'月', U'火', U'水', U'木', U'金', U'土'};

// 0 for Sunday: 1 January 1970 was a Thursday.
int weekdayOf(CivilDate date) {
  const std::int64_t days = daysFromCivil(date.year, date.month, date.day);
  return static_cast<int>(((days + 4) % 7 + 7) % 7);
}

struct Parsed {
  Problem problem = Problem::kNone;
  CivilDate date;
  const Gengo* era = nullptr;
  // A weekday in brackets after the date: the date's text ends at dateEnd,
  // the weekday as written is [weekdayBegin, weekdayEnd).
  int weekday = -1;
  std::size_t dateEnd = 0;
  std::size_t weekdayBegin = 0;
  std::size_t weekdayEnd = 0;
};

// The era at the scanner's place, by name or by letter in either case.
const Gengo* takeEra(Scanner& sc) {
  for (const Gengo& e : gengoList) {
    if (sc.takeBytes(e.Name)) return &e;
  }
  const Char first = sc.peek();
  const char32_t upper = first.c >= U'a' && first.c <= U'z' ? first.c - 0x20 : first.c;
  for (const Gengo& e : gengoList) {
    if (upper == static_cast<unsigned char>(e.Alpha[0])) {
      sc.advance(first);
      return &e;
    }
  }
  return nullptr;
}

// The rest of the cell after the date: nothing, or a time of day, which is
// checked and dropped. White space, then H:MM or H:MM:SS; after a date with
// hyphens also ISO's T in place of the white space.
Problem readTimeOfDay(Scanner& sc, char32_t mark) {
  if (sc.atEnd()) return Problem::kNone;
  const Char ch = sc.peek();
  if (ch.c == U'T' && mark == U'-') {
    sc.advance(ch);
  } else if (ch.c < kInvalid && text::isWhiteSpace(ch.c)) {
    sc.skipWhiteSpace();
  } else {
    return Problem::kNotDate;
  }
  if (!isDigit(sc.peek().c)) return Problem::kNotDate;  // 2020/5/15 山田: no time at all
  const Digits hour = sc.digits(2);
  if (hour.value > 23 || !sc.take(U':')) return Problem::kBadTime;
  const Digits minute = sc.digits(2);
  if (minute.count != 2 || minute.value > 59) return Problem::kBadTime;
  if (sc.take(U':')) {
    const Digits second = sc.digits(2);
    if (second.count != 2 || second.value > 59) return Problem::kBadTime;
  }
  return sc.atEnd() ? Problem::kNone : Problem::kBadTime;
}

// A weekday in brackets after a date, as Excel's yyyy/m/d(aaa) and
// (aaaa) display it: (金), （金）, (金曜), (金曜日), maybe after white space
// and with white space inside the brackets. Nothing is taken when the cell
// holds no opening bracket there; kNotDate for a bracket that holds anything
// else (2020/5/15(予定)).
Problem readWeekday(Scanner& sc, Parsed& p) {
  const std::size_t dateEnd = sc.position();
  sc.skipWhiteSpace();
  if (!sc.take(U'(')) {  // ASCII and full-width alike, folded
    sc.rewind(dateEnd);
    return Problem::kNone;
  }
  sc.skipWhiteSpace();
  const std::size_t begin = sc.position();
  const Char ch = sc.peek();
  int weekday = -1;
  for (int i = 0; i < 7; ++i) {
    if (ch.c == kWeekdays[i]) weekday = i;
  }
  if (weekday < 0) return Problem::kNotDate;
  sc.advance(ch);
  if (sc.take(U'曜')) sc.take(U'日');
  const std::size_t end = sc.position();
  sc.skipWhiteSpace();
  if (!sc.take(U')')) return Problem::kNotDate;
  p.weekday = weekday;
  p.dateEnd = dateEnd;
  p.weekdayBegin = begin;
  p.weekdayEnd = end;
  return Problem::kNone;
}

// One pass over the trimmed cell; no allocation.
Parsed parse(std::string_view cell) {
  Parsed p;
  Scanner sc(cell);

  // Most cells start with a western year: an ASCII digit begins no era.
  const bool digitFirst = cell.front() >= '0' && cell.front() <= '9';
  if (!digitFirst) p.era = takeEra(sc);

  Digits year;
  if (p.era != nullptr) {
    // R2.5.15, R 2.5.15, R.2.5.15 and R . 2.5.15 read alike; one dot only.
    sc.skipWhiteSpace();
    if (sc.take(U'.')) sc.skipWhiteSpace();
    if (sc.take(U'元')) year = {1, 1};  // the first year of an era
  }
  if (year.count == 0) year = sc.digits(cell.size());
  if (year.count == 0) {
    p.problem = Problem::kNotDate;
    return p;
  }

  const Char markChar = sc.peek();
  const char32_t mark = markChar.c;
  if (mark != U'.' && mark != U'/' && mark != U'-' && mark != U'年') {
    p.problem = Problem::kNotDate;
    return p;
  }
  sc.advance(markChar);
  const bool kanji = mark == U'年';
  // 令和 2年 5月 5日: Japanese documents pad one-digit numbers to align them.
  if (kanji) sc.skipWhiteSpace();
  const Digits month = sc.digits(2);
  if (month.count == 0) {
    p.problem = Problem::kNotDate;
    return p;
  }
  const char32_t second = kanji ? U'月' : mark;
  const Char afterMonth = sc.peek();
  if (afterMonth.c != second) {
    p.problem = isMark(afterMonth.c) ? Problem::kMixedMarks : Problem::kNotDate;
    return p;
  }
  sc.advance(afterMonth);
  if (kanji) sc.skipWhiteSpace();
  const Digits day = sc.digits(2);
  if (day.count == 0) {
    p.problem = Problem::kNotDate;
    return p;
  }
  if (kanji && !sc.take(U'日')) {
    p.problem = isMark(sc.peek().c) ? Problem::kMixedMarks : Problem::kNotDate;
    return p;
  }
  p.problem = readWeekday(sc, p);
  if (p.problem != Problem::kNone) return p;
  p.problem = readTimeOfDay(sc, mark);
  if (p.problem != Problem::kNone) return p;

  std::int64_t y = year.value;
  if (p.era == nullptr) {
    if (year.count != 4) {
      p.problem = Problem::kYearDigits;
      return p;
    }
  } else if (year.value == 0) {
    p.problem = Problem::kNoSuchDay;  // an era counts from 元年
    return p;
  } else {
    y = year.value + p.era->StartYear - 1;  // at most kSaturated + StartYear
    if (y > 9999) {
      p.problem = Problem::kPast9999;
      return p;
    }
  }
  const int m = static_cast<int>(month.value);  // [0, 99]
  const int d = static_cast<int>(day.value);    // [0, 99]
  if (m < 1 || m > 12 || d < 1 || d > daysInMonth(y, m)) {
    p.problem = Problem::kNoSuchDay;
    return p;
  }
  p.date = CivilDate{y, m, d};
  if (p.era != nullptr && (p.date < p.era->StartDate || p.era->EndDate < p.date)) {
    p.problem = Problem::kOutOfEra;
  } else if (p.weekday >= 0 && p.weekday != weekdayOf(p.date)) {
    p.problem = Problem::kWrongWeekday;  // which of the two is wrong cannot be told
  }
  return p;
}

// A cell that is no date at all, told apart for a more useful message: a
// number (Excel's serial day number, or a date without separators), or a date
// with the year last. Runs only for rejected cells.
Problem classifyNotDate(std::string_view cell) {
  Scanner sc(cell);
  const Digits first = sc.digits(cell.size());
  if (first.count == 0) return Problem::kNotDate;
  if (sc.atEnd()) return first.count == 8 ? Problem::kNoSeparators : Problem::kNumber;

  const Char mark = sc.peek();
  if (mark.c != U'.' && mark.c != U'/' && mark.c != U'-') return Problem::kNotDate;
  sc.advance(mark);
  const Digits second = sc.digits(cell.size());
  if (second.count == 0) return Problem::kNotDate;
  if (sc.atEnd()) {
    // 43966.5 is a serial number with a time; 2020.5 is a date cut short.
    return mark.c == U'.' && !(first.count == 4 && second.count <= 2) ? Problem::kNumber
                                                                      : Problem::kNotDate;
  }
  if (first.count > 2 || second.count > 2 || !sc.take(mark.c)) return Problem::kNotDate;
  const Digits third = sc.digits(cell.size());
  const Char after = sc.peek();
  if (third.count == 4 && (sc.atEnd() || (after.c < kInvalid && text::isWhiteSpace(after.c)))) {
    return Problem::kYearLast;  // 5/15/2020, 15.5.2020, also with a time
  }
  return Problem::kNotDate;
}

// Characters that must not reach a message as they are: they would break or
// reorder the line it is shown in.
constexpr bool isHidden(char32_t c) {
  return c < 0x20 || (c >= 0x7F && c <= 0x9F) ||  // C0, DEL, C1
         c == 0x2028 || c == 0x2029 ||            // LINE and PARAGRAPH SEPARATOR
         (c >= 0x202A && c <= 0x202E) ||          // bidirectional embeddings, overrides
         (c >= 0x2066 && c <= 0x2069);            // bidirectional isolates
}

// The one or two digits of a trimmed month or day cell as written, without
// the unit after them (5, ０５, 5月); empty when the cell holds anything else.
std::string_view partDigits(std::string_view trimmed, char32_t unit) {
  Scanner sc(trimmed);
  const Digits digits = sc.digits(2);
  const std::size_t end = sc.position();
  sc.take(unit);
  if (digits.count == 0 || !sc.atEnd()) return {};
  return trimmed.substr(0, end);
}

// 「cell」, shown as appendShownCell shows it.
void appendQuotedCell(std::string& out, std::string_view cell) {
  out.append("「");
  appendShownCell(out, cell);
  out.append("」");
}

Error makeError(const Parsed& p, std::string_view cell) {
  Problem problem = p.problem;
  if (problem == Problem::kNotDate && p.era == nullptr) problem = classifyNotDate(cell);

  std::string m;
  m.reserve(256);
  if (problem == Problem::kWrongWeekday) {
    // 2020/5/15 は金曜日です（「木」と書かれています）
    appendShownCell(m, text::trimWhiteSpace(cell.substr(0, p.dateEnd)));
    m.append(" は");
    text::appendUtf8(m, kWeekdays[weekdayOf(p.date)]);
    m.append("曜日です（「");
    appendShownCell(m, cell.substr(p.weekdayBegin, p.weekdayEnd - p.weekdayBegin));
    m.append("」と書かれています）");
    return Error(std::move(m));
  }
  appendQuotedCell(m, cell);
  switch (problem) {
    case Problem::kNumber:
      m.append("は日付ではなく数値です。Excel で列の表示形式を「日付」にしてから保存してください");
      break;
    case Problem::kNoSeparators:
      m.append("は年・月・日の区切りがありません（例: 2020/5/15）");
      break;
    case Problem::kYearLast:
      m.append("は年・月・日の順に書いてください（例: 2020/5/15）");
      break;
    case Problem::kMixedMarks:
      m.append("は区切りの記号がそろっていません");
      break;
    case Problem::kBadTime:
      m.append("の時刻が読めません");
      break;
    case Problem::kYearDigits:
      m.append("の年は西暦4桁で書いてください");
      break;
    case Problem::kNoSuchDay:
      m.append("は暦にない日付です");
      break;
    case Problem::kPast9999:
      m.append("は9999年より後の日付です");
      break;
    case Problem::kOutOfEra:
      // The present era has no end yet to speak of.
      m.append("は").append(p.era->Name).append("の期間外です（");
      appendFormattedDate(m, p.era->StartDate);
      m.append("～");  // U+FF5E FULLWIDTH TILDE
      if (p.era != &gengoList.front()) appendFormattedDate(m, p.era->EndDate);
      m.append("）");
      break;
    case Problem::kNotDate:
    case Problem::kNone:
    case Problem::kWrongWeekday:
      m.append("は日付として読めません");
      break;
  }
  return Error(std::move(m));
}

// The form most rosters hold, a four-digit year, month and day between two
// marks of one kind (2020/5/15, 2020-05-15, 2020.5.15), read as parse()
// reads it, without its scanner; nullopt for anything else, and for a day
// that does not exist, whose message parse() gives.
std::optional<CivilDate> readPlainDate(std::string_view cell) {
  // Digits as 0 to 9, anything else as a larger value: one comparison each.
  unsigned d[10];
  const std::size_t n = cell.size();
  if (n < 8 || n > 10) return std::nullopt;
  for (std::size_t i = 0; i < n; ++i) d[i] = static_cast<unsigned char>(cell[i]) - unsigned{'0'};
  const char mark = cell[4];
  if ((d[0] | d[1] | d[2] | d[3]) > 9 || (mark != '/' && mark != '-' && mark != '.')) return std::nullopt;
  // Month at 5 and maybe 6, the mark again, day to the end in one or two digits.
  const bool twoDigitMonth = d[6] <= 9;
  const std::size_t dayAt = twoDigitMonth ? 8 : 7;
  if (cell[dayAt - 1] != mark || d[5] > 9 || dayAt >= n || n - dayAt > 2) return std::nullopt;
  if (d[dayAt] > 9 || (n - dayAt == 2 && d[dayAt + 1] > 9)) return std::nullopt;
  const int month = static_cast<int>(twoDigitMonth ? d[5] * 10 + d[6] : d[5]);
  const int day = static_cast<int>(n - dayAt == 2 ? d[dayAt] * 10 + d[dayAt + 1] : d[dayAt]);
  const std::int64_t year = d[0] * 1000 + d[1] * 100 + d[2] * 10 + d[3];
  if (month < 1 || month > 12 || day < 1 || day > daysInMonth(year, month)) return std::nullopt;
  return CivilDate{year, month, day};
}

}  // namespace

Result<CivilDate> parseRosterDate(std::string_view cell) {
  if (const std::optional<CivilDate> date = readPlainDate(cell)) return *date;
  const std::string_view trimmed = text::trimWhiteSpace(cell);
  if (trimmed.empty()) return Error("生年月日が空です");
  const Parsed p = parse(trimmed);
  if (p.problem == Problem::kNone) return p.date;
  return makeError(p, trimmed);
}

Result<RosterYear> parseRosterYear(std::string_view cell) {
  const std::string_view trimmed = text::trimWhiteSpace(cell);
  const auto fail = [&](std::string_view what) {
    std::string m;
    appendQuotedCell(m, trimmed);
    m.append(what);
    return Error(std::move(m));
  };
  Scanner sc(trimmed);
  RosterYear result;
  result.era = takeEra(sc);
  Digits year;
  if (result.era != nullptr) {
    sc.skipWhiteSpace();
    if (sc.take(U'.')) sc.skipWhiteSpace();
    if (sc.take(U'元')) year = {1, 1};
  }
  if (year.count == 0) year = sc.digits(result.era != nullptr ? trimmed.size() : 4);
  sc.take(U'年');
  if (year.count == 0 || !sc.atEnd()) return fail("は年として読めません");
  if (year.value == 0) return fail("は暦にない年です");
  if (result.era == nullptr) {
    result.year = year.value;
    return result;
  }
  result.year = year.value + result.era->StartYear - 1;  // at most kSaturated + StartYear
  if (result.year > result.era->EndDate.year) {
    Parsed p;
    p.problem = Problem::kOutOfEra;
    p.era = result.era;
    return makeError(p, trimmed);
  }
  return result;
}

void appendShownCell(std::string& out, std::string_view cell) {
  constexpr std::string_view kReplacement = "\uFFFD";
  std::size_t shown = 0;
  for (std::size_t i = 0; i < cell.size();) {
    const text::Decoded d = text::decodeUtf8(cell, i);
    const bool replace = !d.valid || isHidden(d.codePoint);
    const std::size_t length = replace ? kReplacement.size() : d.length;
    if (shown + length > kQuoteLimit) {
      out.append("…");  // U+2026 HORIZONTAL ELLIPSIS
      break;
    }
    out.append(replace ? kReplacement : cell.substr(i, d.length));
    shown += length;
    i += d.length;
  }
}

bool looksLikeRosterDate(std::string_view cell) {
  if (readPlainDate(cell)) return true;
  const std::string_view trimmed = text::trimWhiteSpace(cell);
  if (trimmed.empty()) return false;
  const Parsed p = parse(trimmed);
  const Problem problem =
      p.problem == Problem::kNotDate && p.era == nullptr ? classifyNotDate(trimmed) : p.problem;
  switch (problem) {
    case Problem::kNone:
    case Problem::kYearLast:
    case Problem::kMixedMarks:
    case Problem::kBadTime:
    case Problem::kYearDigits:
    case Problem::kNoSuchDay:
    case Problem::kPast9999:
    case Problem::kOutOfEra:
    case Problem::kWrongWeekday:
      return true;
    case Problem::kNumber:
    case Problem::kNoSeparators:
    case Problem::kNotDate:
      break;
  }
  return false;
}

namespace {

// A day cell may carry the weekday as a date cell does (15(金), 15日（金曜日）):
// the part before the bracket, and the bracket on.
std::pair<std::string_view, std::string_view> splitWeekday(std::string_view day) {
  std::size_t at = day.find('(');
  const std::size_t wide = day.find("\xEF\xBC\x88");  // U+FF08 FULLWIDTH LEFT PARENTHESIS
  if (wide < at) at = wide;
  if (at == std::string_view::npos) return {day, {}};
  return {text::trimWhiteSpace(day.substr(0, at)), day.substr(at)};
}

// The year of a split date behind an era column: digits or 元, maybe with 年.
std::string_view eraYearDigits(std::string_view trimmed) {
  Scanner sc(trimmed);
  Digits digits;
  if (sc.take(U'元')) digits = {1, 1};
  if (digits.count == 0) digits = sc.digits(trimmed.size());
  const std::size_t end = sc.position();
  sc.take(U'年');
  if (digits.count == 0 || !sc.atEnd()) return {};
  return trimmed.substr(0, end);
}

}  // namespace

const Gengo* parseRosterEra(std::string_view cell) {
  const std::string_view trimmed = text::trimWhiteSpace(cell);
  for (const Gengo& e : gengoList) {
    // 令和 or 令: a form's era column often has room for one kanji.
    if (trimmed == e.Name || trimmed == e.Name.substr(0, text::decodeUtf8(e.Name, 0).length)) return &e;
  }
  Scanner sc(trimmed);
  const Gengo* era = takeEra(sc);
  return era != nullptr && sc.atEnd() && sc.position() > 0 && trimmed.size() <= 3 ? era : nullptr;
}

bool looksLikeRosterDateParts(std::string_view year, std::string_view month, std::string_view day) {
  return parseRosterYear(year) && !partDigits(text::trimWhiteSpace(month), U'月').empty() &&
         !partDigits(splitWeekday(text::trimWhiteSpace(day)).first, U'日').empty();
}

bool looksLikeRosterDateParts(std::string_view era, std::string_view year, std::string_view month,
                              std::string_view day) {
  if (text::trimWhiteSpace(era).empty()) return looksLikeRosterDateParts(year, month, day);
  return parseRosterEra(era) != nullptr && !eraYearDigits(text::trimWhiteSpace(year)).empty() &&
         !partDigits(text::trimWhiteSpace(month), U'月').empty() &&
         !partDigits(splitWeekday(text::trimWhiteSpace(day)).first, U'日').empty();
}

Result<CivilDate> parseRosterDateParts(std::string_view year, std::string_view month, std::string_view day) {
  return parseRosterDateParts({}, year, month, day);
}

Result<CivilDate> parseRosterDateParts(std::string_view eraCell, std::string_view year, std::string_view month,
                                       std::string_view day) {
  const std::string_view parts[] = {text::trimWhiteSpace(year), text::trimWhiteSpace(month),
                                    text::trimWhiteSpace(day)};
  const std::string_view eraText = text::trimWhiteSpace(eraCell);
  constexpr std::string_view kUnits[] = {"年", "月", "日"};
  std::string empty;
  std::size_t emptyCount = 0;
  for (std::size_t i = 0; i < 3; ++i) {
    if (!parts[i].empty()) continue;
    if (emptyCount++ > 0) empty.append("・");
    empty.append(kUnits[i]);
  }
  if (emptyCount == 3 && eraText.empty()) return Error("生年月日が空です");
  if (emptyCount > 0) return Error("生年月日の" + empty + "が空です");

  std::string date;
  if (eraText.empty()) {
    const Result<RosterYear> read = parseRosterYear(parts[0]);
    if (!read) return read.error();
    date.append(parts[0]);
    if (date.ends_with(kUnits[0])) date.resize(date.size() - kUnits[0].size());
  } else {
    // The era and the year read together: 令和 and 2 are 令和2年, 元 its first.
    const Gengo* era = parseRosterEra(eraText);
    std::string m;
    if (era == nullptr) {
      appendQuotedCell(m, eraText);
      m.append("は元号として読めません（令和・平成・昭和、R・H・S）");
      return Error(std::move(m));
    }
    const std::string_view digits = eraYearDigits(parts[0]);
    if (digits.empty()) {
      appendQuotedCell(m, parts[0]);
      m.append("は年として読めません（元号の列があるため、年は数字だけで書きます）");
      return Error(std::move(m));
    }
    date.append(era->Name).append(digits);
  }
  date.append(kUnits[0]);
  std::string_view weekday;
  for (std::size_t i = 1; i < 3; ++i) {
    std::string_view part = parts[i];
    if (i == 2) std::tie(part, weekday) = splitWeekday(part);
    const std::string_view digits = partDigits(part, i == 1 ? U'月' : U'日');
    if (digits.empty()) {
      std::string m;
      appendQuotedCell(m, parts[i]);
      m.append(i == 1 ? "は月として読めません" : "は日として読めません");
      return Error(std::move(m));
    }
    date.append(digits).append(kUnits[i]);
  }
  date.append(weekday);
  // Read as one date cell, so a day that does not exist, a year not of four
  // digits, a date out of its era and a weekday not its own get the date
  // cell's own messages.
  return parseRosterDate(date);
}
