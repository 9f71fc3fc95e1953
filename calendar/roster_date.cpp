#include "calendar/roster_date.h"

#include <string>

#include "calendar/birth_date.h"
#include "text/unicode.h"

Result<CivilDate> parseRosterDate(std::string_view cell) {
  std::string text(text::trimWhiteSpace(cell));
  for (char& c : text) {
    if (c == '/' || c == '-') c = '.';
  }
  Result<CivilDate> date = parseDate(text);
  if (date) return date;
  std::string message = "「";
  message.append(cell).append("」は日付として読めません");
  return Error(std::move(message));
}
