// The page's entry points into the core: the header, one child's answer, the
// quick-reference table, the 学歴 of a résumé and a roster's conversion. Results go to the page's script as JSON; every
// Japanese text in them comes from the same code as the console program's.
//
// The page provides what the console program's platform layer provides
// there: the date (the device's local date, passed in), the roster's bytes
// (File slices, read by the script), the result's bytes (gathered by the
// script into a Blob), code page 932 (the browser's Shift_JIS decoder) and
// inflating a workbook's parts (the browser's DecompressionStream).

#include <emscripten/emscripten.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/buffered_output.h"
#include "base/byte_stream.h"
#include "base/decimal.h"
#include "base/random_access.h"
#include "calendar/age_table.h"
#include "calendar/birth_date.h"
#include "calendar/gakureki.h"
#include "calendar/roster_date.h"
#include "calendar/school_year.h"
#include "report/age_table_text.h"
#include "report/gakureki_text.h"
#include "report/report.h"
#include "formats/csv.h"
#include "formats/file_kind.h"
#include "roster/result_file.h"
#include "roster/result_style.h"
#include "roster/roster_file.h"
#include "roster/csv_roster.h"
#include "roster/roster.h"
#include "roster/summary_text.h"
#include "formats/text_decoder.h"
#include "roster/workbook_roster.h"
#include "formats/workbook_writer.h"
#include "web/browser_inflater.h"
#include "web/page_advice.h"
#include "text/cp932.h"
#include "text/unicode.h"

// The script's side of the services, in the module's instance (page.js sets
// these members before it converts).
// clang-format off
// The bytes come from the page's main thread, the one place where every
// engine lets a page opened from a file read the chosen file, so the read may
// have to wait for them: Asyncify unwinds the conversion while it waits.
// readRoster(size, deliver) calls deliver with at most size bytes (none at the
// end) or null for a failed read, at once or later.
EM_JS(int, pageReadRoster, (char* buffer, std::size_t size), {
  return Asyncify.handleSleep(function(wakeUp) {
    Module["readRoster"](size, function(bytes) {
      if (bytes === null) return wakeUp(-1);
      HEAPU8.set(bytes, buffer);
      wakeUp(bytes.length);
    });
  });
});
EM_JS(void, pageWriteResult, (const char* bytes, std::size_t size), {
  Module["writeResult"](HEAPU8.subarray(bytes, bytes + size));
});
// The WHATWG Shift_JIS decoder is code page 932, except that it takes the
// single byte 0x80 as U+0080 where this program takes it as undefined. The
// text decoder replaces that byte before it calls here; should it come all
// the same, a result holding U+0080 fails, and the decoder then goes one
// character at a time, as after any failure, so the page cannot differ.
EM_JS(char*, pageDecodeShiftJis, (const char* bytes, std::size_t size, std::size_t* length), {
  var decoder = Module["shiftJisDecoder"] || (Module["shiftJisDecoder"] = new TextDecoder("shift_jis", {fatal: true}));
  var text;
  try {
    text = decoder.decode(HEAPU8.subarray(bytes, bytes + size));
  } catch (e) {
    // WebKit's decoder keeps the ASCII byte after an undefined lead byte and
    // gives it at the start of the next decode: a fresh one each time after
    // a failure.
    Module["shiftJisDecoder"] = null;
    return 0;
  }
  if (text.indexOf("\u0080") >= 0) return 0;
  // A byte of code page 932 gives at most three bytes of UTF-8 (half-width
  // katakana), two bytes at most three as well.
  var encoder = Module["utf8Encoder"] || (Module["utf8Encoder"] = new TextEncoder());
  var out = _malloc(size * 3 + 1);
  HEAPU32[length >> 2] = encoder.encodeInto(text, HEAPU8.subarray(out, out + size * 3)).written;
  return out;
});
// clang-format on

namespace {

// The browser's Shift_JIS decoder, through the page's script.
class BrowserCp932 final : public Cp932Converter {
public:
  bool convert(std::string_view bytes, std::string& out) const override {
    std::size_t length = 0;
    char* text = pageDecodeShiftJis(bytes.data(), bytes.size(), &length);
    if (text == nullptr) return false;
    out.append(text, length);
    std::free(text);
    return true;
  }
};

// The returned text lives until the next call.
std::string result;

void appendJson(std::string& out, std::string_view text) {
  out.push_back('"');
  for (const char c : text) {
    const auto b = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out.push_back('\\');
      out.push_back(c);
    } else if (b < 0x20) {
      constexpr char kHex[] = "0123456789abcdef";
      out.append("\\u00");
      out.push_back(kHex[b >> 4]);
      out.push_back(kHex[b & 15]);
    } else {
      out.push_back(c);
    }
  }
  out.push_back('"');
}

void appendJsonField(std::string& out, std::string_view name, std::string_view text) {
  if (out.back() != '{') out.push_back(',');
  appendJson(out, name);
  out.push_back(':');
  appendJson(out, text);
}

void appendJsonFlag(std::string& out, std::string_view name, bool value) {
  if (out.back() != '{') out.push_back(',');
  appendJson(out, name);
  out.append(value ? ":true" : ":false");
}

void appendJsonNumber(std::string& out, std::string_view name, std::int64_t value) {
  if (out.back() != '{') out.push_back(',');
  appendJson(out, name);
  out.push_back(':');
  appendInt(out, value);
}

// ,"name":["a","b"]
template <class Texts>
void appendJsonList(std::string& out, std::string_view name, const Texts& texts) {
  if (out.back() != '{') out.push_back(',');
  appendJson(out, name);
  out.push_back(':');
  char separator = '[';
  for (const auto& text : texts) {
    out.push_back(separator);
    separator = ',';
    appendJson(out, text);
  }
  if (separator == '[') out.push_back('[');
  out.push_back(']');
}

CivilDate dateOf(int year, int month, int day) { return {year, month, day}; }

class ScriptInput final : public io::InputStream {
public:
  io::ReadResult read(char* buffer, std::size_t size) override {
    const int count = pageReadRoster(buffer, size);
    if (count < 0) return {0, false, std::string("ファイルを読めません（読み込みの途中でファイルが変わったか、消えました）")};
    if (count == 0) return {0, true, std::nullopt};
    return {static_cast<std::size_t>(count), false, std::nullopt};
  }
};

class ScriptOutput final : public io::OutputStream {
public:
  std::optional<std::string> write(std::string_view bytes) override {
    pageWriteResult(bytes.data(), bytes.size());
    return std::nullopt;
  }
};

// The roster's first bytes, read ahead to tell what the file is
// (identify), then given back before the rest.
class PeekedInput final : public io::InputStream {
public:
  explicit PeekedInput(io::InputStream& raw) : raw_(raw) {
    while (size_ < sizeof head_ && !after_) {
      io::ReadResult read = raw_.read(head_ + size_, sizeof head_ - size_);
      size_ += read.count;
      if (read.end || read.error) after_ = io::ReadResult{0, read.end, std::move(read.error)};
    }
  }

  std::string_view head() const { return {head_, size_}; }

  io::ReadResult read(char* buffer, std::size_t size) override {
    if (given_ < size_) {
      const std::size_t count = std::min(size, size_ - given_);
      std::memcpy(buffer, head_ + given_, count);
      given_ += count;
      return {count, false, std::nullopt};
    }
    if (after_) return *after_;
    return raw_.read(buffer, size);
  }

private:
  io::InputStream& raw_;
  char head_[kFileHeadSize] = {};
  std::size_t size_ = 0;
  std::size_t given_ = 0;
  std::optional<io::ReadResult> after_;  // the end or failure met while peeking
};

constexpr std::string_view kCsvType = "text/csv";
// The page marks an early-born child with a note of its own look, not the
// console's line of asterisks.
constexpr std::string_view kPageEarlyBornNote = "早生まれ";
constexpr std::string_view kWorkbookType = "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet";
// Any copy that is not a plain workbook (.xlsm, a template) is offered as Excel's with macros: the
// name's extension is what Excel goes by.
constexpr std::string_view kMacroWorkbookType = "application/vnd.ms-excel.sheet.macroEnabled.12";

// A workbook roster, its bytes all read into memory (a zip is read from its
// end): each sheet converted into a new workbook written to the script's
// sink, its entries stored (the page has no deflater). {"name", "type",
// "summary", "sheets": [lines], "notes": []}, or {"error", "sheets"?} when it
// cannot be read or no sheet holds a roster, as the console program writes
// them for a dropped workbook.
void convertWorkbookFile(const std::string& name, io::InputStream& raw, double fileSize, const RosterOptions& options,
                           CivilDate today) {
  const auto fail = [&](std::string_view message, const std::vector<std::string>& sheets = {}) {
    result.assign("{");
    appendJsonField(result, "error", rosterErrorLine(name, message));
    if (!sheets.empty()) appendJsonList(result, "sheets", sheets);
    result.push_back('}');
  };
  std::string bytes;
  // The size the script gave: the file's, unless it has changed since.
  constexpr std::size_t kStep = std::size_t{1} << 20;
  bytes.reserve(static_cast<std::size_t>(std::min(std::max(fileSize, 0.0), double{std::size_t{1} << 30})) + kStep);
  for (;;) {
    const std::size_t at = bytes.size();
    bytes.resize(at + kStep);
    io::ReadResult read = raw.read(bytes.data() + at, kStep);
    bytes.resize(at + read.count);
    if (read.error) return fail(*read.error);
    if (read.end) break;
  }
  io::MemoryInput file(bytes);
  Result<std::unique_ptr<workbook::Spreadsheet>> book = openWorkbookRoster(file, browserInflater());
  if (!book) return fail(book.error().message());
  const std::string written = resultPathFor(name, 1, "", std::string(book.value()->extension()));
  ScriptOutput sink;
  const SheetAdvice advice{kPageWrongColumnAdvice, pageColumnFailureMessage};
  const Result<WorkbookRosterOutcome, WorkbookRosterFailure> converted =
      convertWorkbookRoster(*book.value(), sink, nullptr, today, options, advice);
  if (!converted) return fail(converted.error().message, converted.error().lines);
  const std::string line = workbookSummaryLine(name, converted.value().sheets.size(), written);
  result.assign("{");
  appendJsonField(result, "name", written);
  appendJsonField(result, "type", book.value()->extension() == ".xlsx" ? kWorkbookType : kMacroWorkbookType);
  appendJsonField(result, "summary", line);
  appendJsonList(result, "sheets", converted.value().lines);
  appendJsonList(result, "notes", std::vector<std::string>());
  result.push_back('}');
}

}  // namespace

extern "C" {

// {"title", "rule", "runDateLabel", "runDate", "baseDateLabel", "baseDate",
// "presentColour", "entranceColour"}: the last two the result workbook's fills
EMSCRIPTEN_KEEPALIVE const char* permina_header(int year, int month, int day) {
  const CivilDate today = dateOf(year, month, day);
  result.assign("{");
  appendJsonField(result, "title", report::kTitle);
  appendJsonField(result, "rule", report::kCohortRule);
  appendJsonField(result, "runDateLabel", report::kRunDateLabel);
  appendJsonField(result, "runDate", formatDate(today));
  appendJsonField(result, "baseDateLabel", report::kBaseDateLabel);
  appendJsonField(result, "baseDate", report::baseDateText(getCurrentFiscalYear(today)));
  appendJsonField(result, "presentColour", cssColour(kPresentYearColour));
  appendJsonField(result, "entranceColour", cssColour(kEntranceColour));
  appendJsonField(result, "scan", csvScanKernel() == scan::Kernel::sse2 ? "sse2" : "portable");
  result.push_back('}');
  return result.c_str();
}

// {"blank": true} for a text of white space alone, which asks nothing;
// {"entered", "error"} for a text that is no date, with the reason a roster's
// エラー column gives; else {"label", "date", "wareki", "earlyBorn"?,
// "future"?, "headings": [...], "rows": [{"offset", "year", "yearText",
// "grade", "age", "present", "entrance"}...], "pastTable"?, "age"?}.
EMSCRIPTEN_KEEPALIVE const char* permina_answer(const char* text, int year, int month, int day) {
  const CivilDate today = dateOf(year, month, day);
  result.assign("{");
  if (text::trimWhiteSpace(text).empty()) {
    appendJsonFlag(result, "blank", true);
    result.push_back('}');
    return result.c_str();
  }
  const Result<CivilDate> birth = parseRosterDate(text);
  if (!birth) {
    appendJsonField(result, "entered", std::string(report::kEnteredTextLabel) + text);
    appendJsonField(result, "error", errorLine(birth.error().message()));
    result.push_back('}');
    return result.c_str();
  }
  const report::ChildReport child = report::childReport(birth.value(), today);
  appendJsonField(result, "label", report::kEnteredDateLabel);
  appendJsonField(result, "date", formatDate(child.birth));
  appendJsonField(result, "wareki", report::warekiDate(child.birth));
  if (child.earlyBorn) appendJsonField(result, "earlyBorn", kPageEarlyBornNote);
  if (child.future) appendJsonField(result, "future", report::kFutureNote);
  if (child.rows.empty()) appendJsonField(result, "pastTable", report::kPastTableNote);
  if (child.age) appendJsonField(result, "age", report::ageLine(*child.age));
  appendJsonList(result, "headings", report::kGradeTableHeadings);
  result.append(",\"rows\":[");
  for (std::size_t i = 0; i < child.rows.size(); ++i) {
    const lineData& row = child.rows[i];
    const GradeRow& fact = child.grades[i];
    if (i > 0) result.push_back(',');
    result.push_back('{');
    appendJsonField(result, "offset", row.yearOffsetStr);
    appendJsonNumber(result, "year", fact.schoolYear);
    appendJsonField(result, "yearText", row.yearStr);
    appendJsonField(result, "grade", row.gradeName);
    appendJsonField(result, "age", row.ageStr);
    appendJsonFlag(result, "present", fact.isPresentYear);
    appendJsonFlag(result, "entrance", fact.isEntrance);
    result.push_back('}');
  }
  result.append("]}");
  return result.c_str();
}

// The quick-reference table of the school year `yearText` names (as `permina
// --table` reads it; empty: the present school year): {"year", "asked"
// (false for the present school year of an empty text), "title", "note",
// "headings": [...], "mark" (the entrance column's), "rows": [{"cells": [[parts]...], "entrance"}...]}, where
// a cell's parts are its text cut where a narrow view may wrap it and the
// last cell is the entrance column's mark, or {"error"} with the console
// program's reason.
EMSCRIPTEN_KEEPALIVE const char* permina_age_table(const char* yearText, int year, int month, int day) {
  result.assign("{");
  std::int64_t schoolYear = getCurrentFiscalYear(dateOf(year, month, day));
  const bool asked = !text::trimWhiteSpace(yearText).empty();
  if (asked) {
    const Result<std::int64_t> read = parseTableYear(yearText);
    if (!read) {
      appendJsonField(result, "error", errorLine(read.error().message()));
      result.push_back('}');
      return result.c_str();
    }
    schoolYear = read.value();
  }
  appendJsonNumber(result, "year", schoolYear);
  appendJsonFlag(result, "asked", asked);
  appendJsonField(result, "title", report::ageTableTitle(schoolYear));
  appendJsonField(result, "note", report::ageTableNote(schoolYear));
  result.append(",\"headings\":[");
  for (const std::string_view heading : report::kAgeTableHeadings) {
    appendJson(result, heading);
    result.push_back(',');
  }
  appendJson(result, report::kEntranceHeading);
  result.push_back(']');
  appendJsonField(result, "mark", report::kEntranceMark);
  result.append(",\"rows\":[");
  bool first = true;
  for (const report::AgeTableLine& row : report::ageTableLines(schoolYear)) {
    result.append(first ? "{\"cells\":[" : ",{\"cells\":[");
    first = false;
    for (std::size_t c = 0; c < row.cells.size(); ++c) {
      const std::string_view cell = row.cells[c];
      result.push_back('[');
      if (row.wrapAfter[c] == 0) {
        appendJson(result, cell);
      } else {
        appendJson(result, cell.substr(0, row.wrapAfter[c]));
        result.push_back(',');
        appendJson(result, cell.substr(row.wrapAfter[c]));
      }
      result.append("],");
    }
    result.push_back('[');
    appendJson(result, row.mark);
    result.append("]]");
    appendJsonFlag(result, "entrance", row.isEntrance);
    result.push_back('}');
  }
  result.append("]}");
  return result.c_str();
}

// The line for a roster whose conversion ended without an answer (the
// worker failed): {"error"}.
EMSCRIPTEN_KEEPALIVE const char* permina_roster_failure(const char* fileName, const char* reason) {
  result.assign("{");
  appendJsonField(result, "error",
                  rosterErrorLine(fileName, std::string("変換の途中で問題が発生しました（") + reason + "）"));
  result.push_back('}');
  return result.c_str();
}

// The 学歴 of a résumé (as `permina --gakureki`) for the birth date `text`
// (as a roster's cell reads it) and the page's choices: 幼稚園 of
// `kindergarten` years (0: none), 高専 instead of 高校, the school after 高校
// (`higher`: 0 none, 1 大学, 2 短期大学, 3 専門学校) of `higherYears`, 修士課程,
// 博士課程 of `doctorYears` (0: none), and the years lost: 浪人 before and
// 留年・休学 in 高校 (or 高専), the school after it, 修士課程 and 博士課程. {"title", "note", "lost"?,
// "headings": [...], "rows": [[cells..., 予定 mark or ""]...], "wareki":
// [lines], "seireki": [lines]}, or {"error"}.
EMSCRIPTEN_KEEPALIVE const char* permina_gakureki(const char* text, int kindergarten, int technical, int higher,
                                                  int higherYears, int master, int doctorYears, int roninHigh,
                                                  int ryunenHigh, int roninHigher, int ryunenHigher, int roninMaster,
                                                  int ryunenMaster, int roninDoctor, int ryunenDoctor, int year,
                                                  int month, int day) {
  const int lost[] = {roninHigh, ryunenHigh, roninHigher, ryunenHigher, roninMaster, ryunenMaster, roninDoctor,
                      ryunenDoctor};
  result.assign("{");
  const auto fail = [](std::string_view message) {
    appendJsonField(result, "error", errorLine(message));
    result.push_back('}');
    return result.c_str();
  };
  const Result<CivilDate> birth = parseRosterDate(text);
  if (!birth) return fail(birth.error().message());
  GakurekiPlan plan;
  constexpr School kHigher[] = {School::elementary, School::university, School::juniorCollege, School::vocational};
  // The page's own choices; anything else would be a fault of its script.
  if (kindergarten < 0 || kindergarten > 3 || higher < 0 || higher > 3 ||
      (higher != 0 && (higherYears < 2 || higherYears > 6)) ||
      (doctorYears != 0 && doctorYears != 3 && doctorYears != 4)) {
    return fail("学校の年数が選べる値ではありません");
  }
  plan.kindergartenYears = kindergarten;
  plan.technical = technical != 0;
  plan.higher = kHigher[higher];
  plan.higherYears = higherYears;
  plan.master = master != 0;
  plan.doctorYears = doctorYears;
  if (plan.technical && hasHigherSchool(plan)) return fail("高等専門学校のあとの進学は選べません");
  if ((plan.master || plan.doctorYears > 0) && plan.higher != School::university) {
    return fail("大学院は大学のあとに選んでください");
  }
  if (plan.doctorYears == 4 && plan.higherYears != 6) return fail("4年の博士課程は6年制の大学のあとに選んでください");
  const School stages[] = {plan.technical ? School::technical : School::highSchool, plan.higher, School::master,
                           School::doctor};
  const bool chosen[] = {true, hasHigherSchool(plan), plan.master, plan.doctorYears > 0};
  for (std::size_t i = 0; i < 4; ++i) {
    const int ronin = lost[2 * i];
    const int ryunen = lost[2 * i + 1];
    if (ronin < 0 || ronin > kMaxLostYears || ryunen < 0 || ryunen > kMaxLostYears) {
      return fail("浪人・留年の年数は0～20です");
    }
    if (ronin == 0 && ryunen == 0) continue;
    if (!chosen[i]) return fail("浪人・留年を数える学校が選ばれていません");
    plan.ronin[schoolIndex(stages[i])] = ronin;
    plan.ryunen[schoolIndex(stages[i])] = ryunen;
  }
  const CivilDate today = dateOf(year, month, day);
  const Result<std::vector<GakurekiEvent>> events = buildGakureki(birth.value(), plan, today);
  if (!events) return fail(events.error().message());
  appendJsonField(result, "title", report::gakurekiTitle(birth.value()));
  appendJsonField(result, "note", report::gakurekiNote(today));
  const std::string lostNote = report::lostYearsNote(plan);
  if (!lostNote.empty()) appendJsonField(result, "lost", lostNote);
  result.append(",\"headings\":[");
  for (const std::string_view heading : report::kGakurekiHeadings) {
    appendJson(result, heading);
    result.push_back(',');
  }
  appendJson(result, report::kPlannedHeading);
  result.append("],\"rows\":[");
  bool first = true;
  for (const GakurekiEvent& event : events.value()) {
    result.append(first ? "[" : ",[");
    first = false;
    for (const std::string& cell : report::gakurekiCells(event)) {
      appendJson(result, cell);
      result.push_back(',');
    }
    appendJson(result, event.planned ? report::kPlannedMark : "");
    result.push_back(']');
  }
  result.push_back(']');
  for (const bool wareki : {true, false}) {
    result.append(wareki ? ",\"wareki\":[" : ",\"seireki\":[");
    first = true;
    for (const GakurekiEvent& event : events.value()) {
      if (!first) result.push_back(',');
      first = false;
      appendJson(result, report::rirekiLine(event, wareki));
    }
    result.push_back(']');
  }
  result.push_back('}');
  return result.c_str();
}

// Converts the roster the script reads (`fileSize` bytes, as the script
// last knew it) out to the script's sink: a workbook as the console program
// converts a dropped one (see convertWorkbookFile), any other file as
// `permina --csv` does. {"name"} (the result's file name), {"type"} (its
// media type), {"summary"} (the console program's line for a dropped roster,
// with the page's advice) and {"notes": [lines]}, or {"error"}.
EMSCRIPTEN_KEEPALIVE const char* permina_convert(const char* fileName, const char* column, double fileSize, int year,
                                                 int month, int day) {
  const std::string name = fileName;
  ScriptInput raw;
  PeekedInput peeked(raw);
  RosterOptions options;
  if (*column != '\0') options.column = std::string(column);
  const Result<RosterFormat> format = openRoster(peeked.head());
  if (!format) {
    result.assign("{");
    appendJsonField(result, "error", rosterErrorLine(name, format.error().message()));
    result.push_back('}');
    return result.c_str();
  }
  if (format.value() == RosterFormat::workbook) {
    convertWorkbookFile(name, peeked, fileSize, options, dateOf(year, month, day));
    return result.c_str();
  }
  const std::string written = resultPathFor(name, 1, "");
  static const BrowserCp932 cp932;
  DecodingInput input(peeked, cp932);
  ScriptOutput sink;
  BufferedOutput out(sink);
  const Result<RosterSummary, RosterFailure> converted = convertRoster(input, out, dateOf(year, month, day), options);
  out.flush();
  result.assign("{");
  if (!converted) {
    appendJsonField(result, "error", rosterErrorLine(name, pageColumnFailureMessage(converted.error())));
    result.push_back('}');
    return result.c_str();
  }
  const RosterSummary& summary = converted.value();
  appendJsonField(result, "name", written);
  appendJsonField(result, "type", kCsvType);
  appendJsonField(result, "summary",
                  rosterSummaryLine(name, input.encodingName(), summary, written, kPageWrongColumnAdvice));
  result.append(",\"notes\":[");
  bool first = true;
  const auto note = [&](std::string_view text) {
    if (text.empty()) return;
    if (!first) result.push_back(',');
    first = false;
    appendJson(result, text);
  };
  if (summary.rowsWithoutDate > 0 && !noDateRead(summary)) note(kReasonsNote);
  note(replacedNote(name, input));
  result.append("]}");
  return result.c_str();
}

}  // extern "C"
