#include "roster/result_style.h"

std::string cssColour(std::uint32_t rgb) {
  constexpr std::string_view kDigits = "0123456789abcdef";
  std::string css = "#";
  for (int shift = 20; shift >= 0; shift -= 4) css.push_back(kDigits[(rgb >> shift) & 0xF]);
  return css;
}

ResultStyles::ResultStyles(workbook::WorkbookWriter& writer) {
  using workbook::CellLook;
  const workbook::NumberFormat date{0, workbook::kDateFormatCode};
  const CellLook bold{true, 0, {}, 10};
  const CellLook present{true, kOpaque | kPresentYearColour, {}, 10};
  const CellLook entering{true, kOpaque | kEntranceColour, {}, 10};
  // Each role, then each with a date's format (as the writer makes it for a
  // date cell), then the birth date's: the order the results have always had.
  writer.addStyle(CellLook{false, 0, date, 10});
  header = writer.addStyle(bold);
  presentYear = writer.addStyle(present);
  entrance = writer.addStyle(entering);
  for (CellLook look : {bold, present, entering}) {
    look.format = date;
    writer.addStyle(look);
  }
  birthDate = writer.addStyle(CellLook{false, 0, workbook::NumberFormat{0, kBirthDateFormat}, 14});
}
