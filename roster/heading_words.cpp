#include "roster/heading_words.h"

#include <cstddef>
#include <string>

#include "calendar/roster_date.h"
#include "text/unicode.h"
#include "text/utf8.h"

namespace {

// Whose date a heading names. A heading names the child's birth date when it
// holds a word of the birth date and no word of someone else or of another
// day. The words are found left to right, the longest one at each place, so a
// word inside a longer one is not found on its own (生まれ in 早生まれ, 生年
// in 先生年齢). Someone else's word decides over the child's: a heading that
// names both (児童の父の生年月日, 父子) is the other person's, and a wrong
// guess that way only ends in a question, never in a parent's date taken as
// the child's. Latin letters in any case.
enum class HeadingWordKind {
  birthDate,    // names a birth date
  child,        // names the child: the heading may be the child's date, as a bare 生年月日 may
  someoneElse,  // names another person: never the child's date
  otherDay,     // names another day of the child's: never the birth date
  notADate,     // holds a birth-date word but is no date
};

struct HeadingWord {
  std::string_view word;
  HeadingWordKind kind;
  bool wholeWord = false;  // not next to a Latin letter or a digit
};

using K = HeadingWordKind;
constexpr HeadingWord kHeadingWords[] = {
    // The birth date, as Japanese forms and English spreadsheets head it.
    {"生年月日", K::birthDate},
    {"誕生日", K::birthDate},
    {"誕生", K::birthDate},    // 誕生年月日, 誕生（西暦）
    {"生年", K::birthDate},    // 生年（西暦）; also the year of split columns (生年・生月・生日)
    {"生まれ", K::birthDate},  // 生まれ, 生まれた日
    {"出生日", K::birthDate},  // the word of official forms
    {"birth", K::birthDate},   // birth date, date of birth, birthday, Birthdate
    {"dob", K::birthDate, true},  // date of birth abbreviated; a word of its own, not inside a longer one
    // 早生まれ marks a child born from 1 January to 1 April (this program
    // writes such a column); it holds a mark, no date.
    {"早生まれ", K::notADate},
    // The child. Listed so that a reader sees them weighed; they decide
    // nothing on their own, since a bare 生年月日 is the child's too.
    {"児童", K::child},
    {"園児", K::child},
    {"生徒", K::child},
    {"本人", K::child},
    {"子", K::child},  // 子の生年月日; also inside 父子 and 親子, where the parent's word decides
    {"子ども", K::child},
    {"子供", K::child},
    {"こども", K::child},
    {"お子さま", K::child},
    {"お子様", K::child},
    {"幼児", K::child},
    {"乳児", K::child},
    {"child", K::child},
    {"student", K::child},
    {"pupil", K::child},
    // Someone else whose birth date a roster or an application form asks for.
    {"保護者", K::someoneElse},  // the guardian, on every school and nursery form
    {"父", K::someoneElse},      // also 父母, 祖父, 父兄, 叔父 and 父親: all someone else
    {"母", K::someoneElse},      // also 母親, 祖母, 保母
    {"親", K::someoneElse},      // also 両親, 親権者
    {"祖父", K::someoneElse},
    {"祖母", K::someoneElse},
    {"兄", K::someoneElse},      // siblings in the same school or nursery
    {"姉", K::someoneElse},
    {"弟", K::someoneElse},
    {"妹", K::someoneElse},
    {"きょうだい", K::someoneElse},
    {"兄弟", K::someoneElse},
    {"姉妹", K::someoneElse},
    {"世帯主", K::someoneElse},  // the head of the household, on municipal forms
    {"申請者", K::someoneElse},  // the applicant, who is the guardian
    {"担任", K::someoneElse},    // staff lists kept beside the class list
    {"職員", K::someoneElse},
    {"教員", K::someoneElse},
    {"教諭", K::someoneElse},
    {"保育士", K::someoneElse},
    {"先生", K::someoneElse},
    {"guardian", K::someoneElse},
    {"parent", K::someoneElse},  // also parents, grandparent
    {"mother", K::someoneElse},  // also grandmother
    {"father", K::someoneElse},
    {"sibling", K::someoneElse},
    {"brother", K::someoneElse},
    {"sister", K::someoneElse},
    {"teacher", K::someoneElse},
    {"staff", K::someoneElse},
    // Other days of a child that stand beside the birth date in a class list.
    {"入園日", K::otherDay},
    {"入学日", K::otherDay},
    {"入所日", K::otherDay},
    {"卒園日", K::otherDay},
    {"卒業日", K::otherDay},
    {"転入日", K::otherDay},
    {"退園日", K::otherDay},
    {"記入日", K::otherDay},
    {"提出日", K::otherDay},
    {"作成日", K::otherDay},
    {"受付日", K::otherDay},
    {"申込日", K::otherDay},
};

constexpr char lowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
constexpr bool isAsciiLetter(char c) { return lowerAscii(c) >= 'a' && lowerAscii(c) <= 'z'; }
constexpr bool isWordByte(char c) { return isAsciiLetter(c) || (c >= '0' && c <= '9'); }

// The table's word at text[at], or nullptr.
const HeadingWord* wordAt(std::string_view text, std::size_t at) {
  const HeadingWord* best = nullptr;
  for (const HeadingWord& w : kHeadingWords) {
    if (text.size() - at < w.word.size() || (best != nullptr && w.word.size() <= best->word.size())) continue;
    bool same = true;
    for (std::size_t i = 0; i < w.word.size() && same; ++i) same = lowerAscii(text[at + i]) == w.word[i];
    if (!same) continue;
    if (w.wholeWord && ((at > 0 && isWordByte(text[at - 1])) ||
                        (at + w.word.size() < text.size() && isWordByte(text[at + w.word.size()])))) {
      continue;
    }
    best = &w;
  }
  return best;
}

struct HeadingWords {
  bool birthDate = false;
  bool someoneElse = false;
  bool otherDay = false;
};

// The heading without the white space that spaces out its characters (生　年
// 月　日, 父 生年月日), but a space between Latin words or digits (Parent DOB).
std::string compactHeading(std::string_view cell) {
  std::string text;
  bool space = false;
  for (std::size_t i = 0; i < cell.size();) {
    const text::Decoded d = text::decodeUtf8(cell, i);
    if (d.valid && text::isWhiteSpace(d.codePoint)) {
      space = true;
    } else {
      if (space && !text.empty() && isWordByte(text.back()) && isWordByte(cell[i])) text.push_back(' ');
      space = false;
      text.append(cell.substr(i, d.length));
    }
    i += d.length;
  }
  return text;
}

HeadingWords headingWords(std::string_view heading) {
  HeadingWords found;
  const std::string cell = compactHeading(heading);
  for (std::size_t at = 0; at < cell.size();) {
    const HeadingWord* w = wordAt(cell, at);
    if (w == nullptr) {
      ++at;  // a table word never starts inside a UTF-8 sequence
      continue;
    }
    found.birthDate = found.birthDate || w->kind == K::birthDate;
    found.someoneElse = found.someoneElse || w->kind == K::someoneElse;
    found.otherDay = found.otherDay || w->kind == K::otherDay;
    at += w->word.size();
  }
  return found;
}

}  // namespace

// A heading that may name the child's birth date; a cell written like a date
// is a child's, whatever else it holds.
bool namesBirthDate(std::string_view cell) {
  const HeadingWords words = headingWords(cell);
  return words.birthDate && !words.someoneElse && !words.otherDay && !looksLikeRosterDate(cell);
}

// A heading over a date that is not the child's birth date: someone else's or
// another day.
bool namesOtherDate(std::string_view cell) {
  const HeadingWords words = headingWords(cell);
  return words.someoneElse || words.otherDay;
}

