// The 学歴 of a résumé from a birth date on standard output (`permina
// --gakureki DATE`): a table laid out for the console, CSV for Excel, or the
// lines as a Japanese résumé (履歴書) writes them.
#pragma once

#include <string>
#include <vector>

#include "base/error.h"
#include "calendar/civil_date.h"
#include "calendar/gakureki.h"
#include "platform/console.h"

struct GakurekiCommand {
  CivilDate birth;
  GakurekiPlan plan;
  enum class Form { table, csv, rireki };
  Form form = Form::table;
  bool wareki = true;  // for Form::rireki: --wareki (the default) or --seireki
};

// The arguments after --gakureki, from `from` on: the birth date (in any form
// a roster's date cell takes) and the options. The error is the reason for
// the usage error line, without "エラー: ".
[[nodiscard]] Result<GakurekiCommand> parseGakurekiArguments(const std::vector<std::string>& arguments,
                                                             std::size_t from);

// The events as the console shows them: the title, the notes, the column
// names and one line per event aligned by display width, then the years
// lost, if any. Appended to `out`.
void layOutGakureki(const ConsoleWriter& console, const GakurekiCommand& command,
                    const std::vector<GakurekiEvent>& events, CivilDate today, std::string& out);

// The events as CSV the way the quick-reference table writes it: UTF-8 with
// the signature, CR LF, the column names, then 予定 (○ for an event still
// ahead).
std::string gakurekiCsv(const std::vector<GakurekiEvent>& events);

// The résumé's lines, one event a line, each ending in a line feed.
std::string rirekiText(const std::vector<GakurekiEvent>& events, bool wareki);

// Writes the 学歴 as of today; returns the exit status: 0, 1 when writing
// failed, 2 when the birth date's 学歴 leaves the years the program covers
// (the reason on standard error).
int runGakurekiCommand(const GakurekiCommand& command);
