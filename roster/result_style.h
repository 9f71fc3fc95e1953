// The look of a roster's result workbook, in one place: each role of a cell
// the conversion writes, as a font, a fill and a number format. The page
// shows the present year and the entrance years in the same colours.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "formats/workbook_writer.h"

// The fills, as RGB: light blue and light yellow.
inline constexpr std::uint32_t kPresentYearColour = 0xE3EFFB;
inline constexpr std::uint32_t kEntranceColour = 0xFFF1B8;

// A fill's colour as styles.xml takes it: opaque.
inline constexpr std::uint32_t kOpaque = 0xFF000000;
// The added 生年月日's number format: 2020年12月31日, as the CSV result writes it.
inline constexpr std::string_view kBirthDateFormat = "yyyy\"年\"m\"月\"d\"日\"";

// A colour as CSS writes it: "#e3effb".
std::string cssColour(std::uint32_t rgb);

// The roles' styles in a writer. The first made for a writer fixes the
// order of its styles part, so it is made before any sheet.
struct ResultStyles {
  explicit ResultStyles(workbook::WorkbookWriter& writer);

  workbook::StyleId plain = workbook::kPlainStyle;  // a cell of the roster's own
  workbook::StyleId header = 0;       // a heading: bold
  workbook::StyleId presentYear = 0;  // the present school year's heading: bold on light blue
  workbook::StyleId entrance = 0;     // an entrance year's grade: bold on light yellow, told by more than its colour
  workbook::StyleId birthDate = 0;    // the added 生年月日: 2020年12月31日, as the CSV result writes it
};
