/*
 * Reads the --gakureki options into a plan, has the school events built from it and writes them as
 * a table, as CSV or as résumé lines. parseGakurekiArguments first walks through the arguments and
 * then checks how they combine, so an option may stand before the one it depends on.
 * runGakurekiCommand passes the plan to buildGakureki and picks one of the three writers for the
 * events. The table and the CSV have the same columns, and only the table measures display widths.
 */
#include "console/gakureki_command.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <initializer_list>
#include <iterator>
#include <cstddef>
#include <optional>
#include <string_view>
#include <utility>

#include "calendar/roster_date.h"
#include "console/dialogue.h"
#include "platform/streams.h"
#include "report/gakureki_text.h"
#include "formats/csv.h"

namespace {

// The added column is the last, at index kColumns - 1; the heading row and rowOf both fill it by
// that index.
constexpr std::size_t kColumns = report::kGakurekiColumns + 1;  // and 予定

// A count from 0 to `max`, in ASCII digits.
std::optional<int> readCount(std::string_view text, int max) {
  int value = 0;
  // At most three digits means at most 999, so the conversion cannot overflow. Signs and spaces
  // are refused, leading zeros are not: "03" is 3, while "0003" is too long.
  if (text.empty() || text.size() > 3 || text.find_first_not_of("0123456789") != std::string_view::npos) {
    return std::nullopt;
  }
  (void)std::from_chars(text.data(), text.data() + text.size(), value);  // digits only, at most 3
  if (value > max) return std::nullopt;
  return value;
}

// Unlike readCount, this sets no limit on the length: optionalYears takes a long number as a count
// and refuses it, rather than leaving it for the date.
bool isDigits(std::string_view text) {
  return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

// The options that may stand once; --ronin, --ryunen and --kyugaku may
// stand once for each school.
constexpr std::string_view kSingleOptions[] = {"--csv",     "--rireki",  "--wareki", "--seireki",
                                               "--hoiku",   "--kosen",   "--daigaku", "--tandai",
                                               "--senmon",  "--shushi",  "--hakushi"};

// One --ronin, --ryunen or --kyugaku as given, checked once the plan is known.
struct LostYears {
  // Points to one of the three literals chosen in the loop, so it can be compared and quoted after
  // the loop has moved on.
  std::string_view option;
  std::optional<School> school;  // none: --ronin N, before the school after 高校
  int years = 0;
};

}  // namespace

Result<GakurekiCommand> parseGakurekiArguments(const std::vector<std::string>& arguments, std::size_t from) {
  GakurekiCommand command;
  GakurekiPlan& plan = command.plan;
  bool haveDate = false;
  bool csv = false;
  bool rireki = false;
  // Empty means that neither was given, which a plain bool could not tell from a choice; the check
  // against --rireki below needs the difference.
  std::optional<bool> calendar;  // --wareki true, --seireki false
  // The views point into `arguments`, which outlives them.
  std::vector<std::string_view> seen;  // options given once at most
  std::vector<LostYears> lost;
  // Held outside the plan until the checks are done, so that "not given" stays distinct from a
  // number of years.
  std::optional<int> doctorYears;
  const auto once = [&](std::string_view option) -> std::optional<Error> {
    if (std::find(seen.begin(), seen.end(), option) != seen.end()) {
      return Error(std::string(option) + " は1回だけ指定できます");
    }
    seen.push_back(option);
    return std::nullopt;
  };
  // The years after an option whose years may be left out: the next
  // argument when it is digits alone.
  const auto optionalYears = [&](std::size_t& i, std::string_view option, int fallback,
                                 std::initializer_list<int> allowed) -> Result<int> {
    // `i` is a reference and moves only when the next word is used up. In "--daigaku 2001.4.2" the
    // dots make the word no count, so the fallback 4 is returned and the loop reads the date next.
    if (i + 1 == arguments.size() || !isDigits(arguments[i + 1])) return fallback;
    const std::string& text = arguments[++i];
    // The 99 only bounds the reading; the allowed list decides. "--daigaku 5" is read as 5, is not
    // in {4, 6}, and gives 「--daigaku の年数は 4 か 6 です: 5」.
    const std::optional<int> years = readCount(text, 99);
    if (years && std::find(allowed.begin(), allowed.end(), *years) != allowed.end()) return *years;
    std::string m(option);
    m.append(" の年数は ");
    bool first = true;
    for (const int a : allowed) {
      if (!first) m.append(" か ");
      first = false;
      m.append(std::to_string(a));
    }
    return Error(m.append(" です: ").append(text));
  };

  for (std::size_t i = from; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    if (std::find(std::begin(kSingleOptions), std::end(kSingleOptions), argument) != std::end(kSingleOptions)) {
      // One test here covers every option in kSingleOptions, so the branches below need not look
      // for their own repetition.
      if (std::optional<Error> repeated = once(argument)) return *repeated;
    }
    if (argument == "--csv") {
      csv = true;
    } else if (argument == "--rireki") {
      rireki = true;
    } else if (argument == "--wareki" || argument == "--seireki") {
      // once() sees two different options here and lets both through, so the pair has to be
      // refused separately.
      if (calendar) return Error("--wareki と --seireki はどちらか1つだけ指定できます");
      calendar = argument == "--wareki";
    } else if (argument == "--hoiku") {
      if (i + 1 == arguments.size()) return Error("--hoiku のあとに年数（0～3）がありません");
      // The count is required, so the next word is used up whatever it is: "--hoiku --csv" is an
      // error about the years, not a --csv.
      const std::optional<int> years = readCount(arguments[++i], 3);
      if (!years) return Error("--hoiku の年数は 0～3 です: " + arguments[i]);
      plan.kindergartenYears = *years;
    } else if (argument == "--kosen") {
      plan.technical = true;
    } else if (argument == "--daigaku" || argument == "--tandai" || argument == "--senmon") {
      // Catches two different options of the three; the same one twice has already been refused by
      // once().
      if (hasHigherSchool(plan)) return Error("--daigaku、--tandai、--senmon はどれか1つだけ指定できます");
      const bool university = argument == "--daigaku";
      const Result<int> years = university ? optionalYears(i, argument, 4, {4, 6})
                                           : optionalYears(i, argument, 2, {2, 3});
      if (!years) return years.error();
      plan.higherYears = years.value();
      plan.higher = university ? School::university
                               : argument == "--tandai" ? School::juniorCollege : School::vocational;
    } else if (argument == "--shushi") {
      plan.master = true;
    } else if (argument == "--hakushi") {
      const Result<int> years = optionalYears(i, argument, 3, {3, 4});
      if (!years) return years.error();
      doctorYears = years.value();
    } else if (argument == "--ronin" || argument == "--ryunen" || argument == "--kyugaku") {
      const std::string_view option = argument == "--ronin" ? "--ronin" : argument == "--ryunen" ? "--ryunen" : "--kyugaku";
      if (i + 1 == arguments.size()) return Error(std::string(option) + " のあとに 学校:年数（例: 大学:1）がありません");
      const std::string_view value = arguments[++i];
      // Until a colon is found the whole value is the count, which is the form "--ronin 1".
      LostYears entry{option, std::nullopt, 0};
      std::string_view years = value;
      std::size_t colon = value.find(':');
      std::size_t colonSize = 1;
      if (colon == std::string_view::npos) {
        colon = value.find("\uFF1A");  // U+FF1A FULLWIDTH COLON, as a Japanese keyboard types it
        // The fullwidth colon is three bytes in UTF-8. In 大学：1 it is found at byte 6, so the count
        // starts at byte 9; with an ASCII colon it would start at 7.
        colonSize = 3;
      }
      if (colon != std::string_view::npos) {
        const std::string_view name = value.substr(0, colon);
        entry.school = report::parseSchool(name);
        if (!entry.school) {
          return Error(std::string(option) + " の学校が分かりません: " + std::string(name) + "（" +
                       std::string(report::kSchoolChoices) + "のいずれか）");
        }
        years = value.substr(colon + colonSize);
      } else if (option != "--ronin") {
        // Only --ronin may leave the school out, which is why a missing school can mean the school
        // after 高校 when the entries are resolved.
        return Error(std::string(option) + " は 学校:年数 で指定してください（例: 大学:1）: " + std::string(value));
      }
      const std::optional<int> count = readCount(years, kMaxLostYears);
      if (!count) {
        return Error(std::string(option) + " の年数は 0～" + std::to_string(kMaxLostYears) +
                     " で指定してください: " + std::string(value));
      }
      entry.years = *count;
      // Only collected here: "--ronin 1 --daigaku" is allowed, and the school it means is not
      // known until the loop has ended.
      lost.push_back(entry);
    } else if (argument.starts_with('-')) {
      // A date never starts with '-'; what does is an option.
      return Error("不明なオプションです: " + argument);
    } else if (haveDate) {
      return Error("--gakureki の生年月日は1つだけ指定できます: " + argument);
    } else {
      const Result<CivilDate> birth = parseRosterDate(argument);
      if (!birth) return Error("--gakureki の生年月日: " + birth.error().message());
      command.birth = birth.value();
      haveDate = true;
    }
  }
  if (!haveDate) return Error("--gakureki のあとに生年月日がありません");
  if (csv && rireki) return Error("--csv と --rireki はどちらか1つだけ指定できます");
  if (calendar && !rireki) return Error("--wareki と --seireki は --rireki と一緒に指定してください");
  if (plan.technical && hasHigherSchool(plan)) {
    return Error("--kosen と --daigaku、--tandai、--senmon は一緒に指定できません");
  }
  // Tests whether --hakushi was given, not its number. It does not need --shushi, only --daigaku.
  if ((plan.master || doctorYears) && plan.higher != School::university) {
    return Error("--shushi と --hakushi は --daigaku と一緒に指定してください");
  }
  // An empty optional never equals 4, so this passes when --hakushi is absent.
  if (doctorYears == 4 && plan.higherYears != 6) {
    return Error("--hakushi 4 は6年制の大学（--daigaku 6）のあとに指定できます");
  }
  // 0 stands for no doctoral course. It is set before the loop below because isInPlan is asked
  // about the finished plan.
  plan.doctorYears = doctorYears.value_or(0);
  for (const LostYears& entry : lost) {
    // The default serves --ronin without a school: with --tandai, "--ronin 1" is counted for the
    // junior college.
    School school = plan.higher;
    if (entry.school) {
      school = *entry.school;
    } else if (!hasHigherSchool(plan)) {
      return Error("--ronin の学校がありません（--daigaku などで進学先を指定するか、高校:1 のように書いてください）");
    }
    const std::string name(report::schoolName(school));
    // Relies on the order of the School enumerators: those before highSchool are refused.
    // Reordering them would change what --ronin accepts.
    if (entry.option == "--ronin" && school < School::highSchool) {
      return Error("--ronin は高校から先の学校に指定できます: " + name);
    }
    if (school == School::kindergarten) return Error(std::string(entry.option) + " は小学校から先の学校に指定できます: " + name);
    if (!isInPlan(plan, school)) {
      return Error(std::string(entry.option) + " の" + name + "は、この学歴にありません");
    }
    const std::size_t index = schoolIndex(school);
    // Each option has its own array with one slot per school, so --ryunen and --kyugaku can both
    // be given for the same school.
    int& slot = entry.option == "--ronin" ? plan.ronin[index] : entry.option == "--ryunen" ? plan.ryunen[index]
                                                                                          : plan.kyugaku[index];
    // Compares the resolved schools, not the words typed: with --daigaku, "--ronin 1 --ronin 大学:1"
    // fills the same slot twice and is refused.
    if (slot != 0) return Error(std::string(entry.option) + " の" + name + "は1回だけ指定できます");
    slot = entry.years;
  }
  command.form = csv ? GakurekiCommand::Form::csv : rireki ? GakurekiCommand::Form::rireki : GakurekiCommand::Form::table;
  // Japanese years are the default; runGakurekiCommand passes this on for the --rireki form alone.
  command.wareki = calendar.value_or(true);
  return command;
}

namespace {

// The cells come first and the planned mark last; for an event that is not planned the last cell
// stays empty.
std::array<std::string, kColumns> rowOf(const GakurekiEvent& event) {
  const report::GakurekiCells cells = report::gakurekiCells(event);
  std::array<std::string, kColumns> row;
  std::copy(cells.begin(), cells.end(), row.begin());
  if (event.planned) row[kColumns - 1] = report::kPlannedMark;
  return row;
}

}  // namespace

void layOutGakureki(const ConsoleWriter& console, const GakurekiCommand& command,
                    const std::vector<GakurekiEvent>& events, CivilDate today, std::string& out) {
  std::array<std::string, kColumns> heading;
  std::copy(report::kGakurekiHeadings.begin(), report::kGakurekiHeadings.end(), heading.begin());
  heading[kColumns - 1] = report::kPlannedHeading;
  std::vector<std::array<std::string, kColumns>> rows;
  std::array<std::size_t, kColumns> column{};
  // Starting from the headings keeps a column at least as wide as its heading, and gives usable
  // widths even when there are no events.
  for (std::size_t c = 0; c < kColumns; ++c) column[c] = console.displayWidth(heading[c]);
  for (const GakurekiEvent& event : events) {
    rows.push_back(rowOf(event));
    for (std::size_t c = 0; c < kColumns; ++c) column[c] = std::max(column[c], console.displayWidth(rows.back()[c]));
  }
  // As the quick-reference table: cells filled to their column's width and
  // joined by two spaces, the last one not filled, no space at a line's end.
  const auto layOut = [&](const std::array<std::string, kColumns>& cells) {
    // Where the last cell is empty, the filling after the cell before it would end the line, so
    // trailing spaces are taken off again.
    std::string line;
    for (std::size_t c = 0; c < kColumns; ++c) {
      line.append(cells[c]);
      // The column is the maximum over all its cells, so the subtraction cannot go below zero. A
      // cell 4 wide in a column of 8 gets 8 - 4 + 2 = 6 spaces.
      if (c + 1 < kColumns) line.append(column[c] - console.displayWidth(cells[c]) + 2, ' ');
    }
    while (!line.empty() && line.back() == ' ') line.pop_back();
    out.append(line).push_back('\n');
  };
  std::size_t width = 0;
  // The rule is as long as a full row: the widths plus two for each gap. Columns of 10, 6 and 4
  // would give 12 + 8 + 4 = 24 hyphens.
  for (std::size_t c = 0; c < kColumns; ++c) width += column[c] + (c + 1 < kColumns ? 2 : 0);

  out.append(report::gakurekiTitle(command.birth)).push_back('\n');
  out.append(report::gakurekiNote(today)).push_back('\n');
  const std::string lost = report::lostYearsNote(command.plan);
  if (!lost.empty()) out.append(lost).push_back('\n');
  out.append(width, '-').push_back('\n');
  layOut(heading);
  out.append(width, '-').push_back('\n');
  for (const auto& row : rows) layOut(row);
}

std::string gakurekiCsv(const std::vector<GakurekiEvent>& events) {
  std::string out(kExcelCsvSignature);
  for (const std::string_view heading : report::kGakurekiHeadings) {
    appendCsvField(out, heading);
    // A comma follows every heading because the planned column comes after them all.
    out.push_back(',');
  }
  // Written without appendCsvField, as is the mark in the rows, so neither text may hold a comma,
  // a quote or a line break.
  out.append(report::kPlannedHeading).append("\r\n");
  for (const GakurekiEvent& event : events) {
    for (const std::string& cell : report::gakurekiCells(event)) {
      appendCsvField(out, cell);
      out.push_back(',');
    }
    // When nothing is written here the row ends in its comma, which leaves an empty last field and
    // keeps the number of fields equal in every row.
    if (event.planned) out.append(report::kPlannedMark);
    out.append("\r\n");
  }
  return out;
}

std::string rirekiText(const std::vector<GakurekiEvent>& events, bool wareki) {
  std::string out;
  for (const GakurekiEvent& event : events) out.append(report::rirekiLine(event, wareki)).push_back('\n');
  return out;
}

int runGakurekiCommand(const GakurekiCommand& command) {
  // Read once, so that the events and the date in the table's note agree even when the run passes
  // midnight.
  const CivilDate today = platform::localNow().date;
  const Result<std::vector<GakurekiEvent>> events = buildGakureki(command.birth, command.plan, today);
  if (!events) {
    // A birth date or plan that yields no events counts as wrong use, hence the hint and status 2.
    // Nothing has gone to standard output yet.
    platform::tellStandardError("エラー: --gakureki: " + events.error().message() +
                                    "\n使い方は「permina --help」で表示されます。\n");
    return 2;
  }
  BufferedOutput out(platform::standardOutput());
  if (command.form == GakurekiCommand::Form::csv) {
    // The CSV goes straight to the buffer, past the ConsoleWriter, which only the two text forms
    // use.
    out.write(gakurekiCsv(events.value()));
  } else {
    ConsoleWriter console(out, consoleState(), platform::consoleServices());
    std::string text;
    if (command.form == GakurekiCommand::Form::rireki) {
      text = rirekiText(events.value(), command.wareki);
    } else {
      layOutGakureki(console, command, events.value(), today, text);
    }
    console.printColored(text);
  }
  // Has to come before the failure test: a write error may show only when the buffered bytes are
  // sent, and the command would otherwise return 0 for lost output.
  out.flush();
  if (out.failure()) {
    platform::tellStandardError(writeErrorLine(*out.failure()));
    return 1;
  }
  return 0;
}
