// The page's entry points into the core: the header, one child's answer, the
// quick-reference table and a roster's conversion. Results go to the page's script as JSON; every
// Japanese text in them comes from the same code as the console program's.
//
// The page provides what the console program's platform layer provides
// there: the date (the device's local date, passed in), the roster's bytes
// (File slices, read by the script), the result's bytes (gathered by the
// script into a Blob) and code page 932 (the browser's Shift_JIS decoder).

#include <emscripten/emscripten.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "base/buffered_output.h"
#include "base/byte_stream.h"
#include "base/decimal.h"
#include "calendar/age_table.h"
#include "calendar/birth_date.h"
#include "calendar/roster_date.h"
#include "calendar/school_year.h"
#include "report/age_table_text.h"
#include "report/report.h"
#include "roster/result_file.h"
#include "roster/roster.h"
#include "roster/summary_text.h"
#include "roster/text_decoder.h"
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

namespace platform {

bool convertCp932(std::string_view bytes, std::string& out) {
  std::size_t length = 0;
  char* text = pageDecodeShiftJis(bytes.data(), bytes.size(), &length);
  if (text == nullptr) return false;
  out.append(text, length);
  std::free(text);
  return true;
}

}  // namespace platform

namespace {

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

CivilDate dateOf(int year, int month, int day) { return {year, month, day}; }

class ScriptInput final : public platform::InputStream {
public:
  platform::ReadResult read(char* buffer, std::size_t size) override {
    const int count = pageReadRoster(buffer, size);
    if (count < 0) return {0, false, std::string("ファイルを読めません（読み込みの途中でファイルが変わったか、消えました）")};
    if (count == 0) return {0, true, std::nullopt};
    return {static_cast<std::size_t>(count), false, std::nullopt};
  }
};

class ScriptOutput final : public platform::OutputStream {
public:
  std::optional<std::string> write(std::string_view bytes) override {
    pageWriteResult(bytes.data(), bytes.size());
    return std::nullopt;
  }
};

}  // namespace

extern "C" {

// {"title", "rule", "runDateLabel", "runDate", "baseDateLabel", "baseDate"}
EMSCRIPTEN_KEEPALIVE const char* permina_header(int year, int month, int day) {
  const CivilDate today = dateOf(year, month, day);
  result.assign("{");
  appendJsonField(result, "title", report::kTitle);
  appendJsonField(result, "rule", report::kCohortRule);
  appendJsonField(result, "runDateLabel", report::kRunDateLabel);
  appendJsonField(result, "runDate", formatDate(today));
  appendJsonField(result, "baseDateLabel", report::kBaseDateLabel);
  appendJsonField(result, "baseDate", report::baseDateText(getCurrentFiscalYear(today)));
  result.push_back('}');
  return result.c_str();
}

// {"error"} for a text that is no date, with the reason a roster's エラー
// column gives; else {"label", "date", "wareki", "earlyBorn"?, "future"?,
// "rows": [[offset, year, grade, age, highlighted]...], "pastTable"?, "age"?}.
EMSCRIPTEN_KEEPALIVE const char* permina_answer(const char* text, int year, int month, int day) {
  const CivilDate today = dateOf(year, month, day);
  result.assign("{");
  const Result<CivilDate> birth = parseRosterDate(text);
  if (!birth) {
    appendJsonField(result, "error", std::string(report::kErrorPrefix) + birth.error().message());
    result.push_back('}');
    return result.c_str();
  }
  const report::ChildReport child = report::childReport(birth.value(), today);
  appendJsonField(result, "label", report::kEnteredDateLabel);
  appendJsonField(result, "date", formatDate(child.birth));
  appendJsonField(result, "wareki", report::warekiDate(child.birth));
  if (child.earlyBorn) appendJsonField(result, "earlyBorn", report::kEarlyBornNote);
  if (child.future) appendJsonField(result, "future", report::kFutureNote);
  if (child.rows.empty()) appendJsonField(result, "pastTable", report::kPastTableNote);
  if (child.age) appendJsonField(result, "age", report::ageLine(*child.age));
  result.append(",\"rows\":[");
  for (std::size_t i = 0; i < child.rows.size(); ++i) {
    const lineData& row = child.rows[i];
    if (i > 0) result.push_back(',');
    result.push_back('[');
    appendJson(result, row.yearOffsetStr);
    result.push_back(',');
    appendJson(result, row.yearStr);
    result.push_back(',');
    appendJson(result, row.gradeName);
    result.push_back(',');
    appendJson(result, row.ageStr);
    result.append(row.isHighlight ? ",true]" : ",false]");
  }
  result.append("]}");
  return result.c_str();
}

// The quick-reference table of the school year `yearText` names (as `permina
// --table` reads it; empty: the present school year): {"year", "title",
// "note", "headings": [...], "rows": [[cells..., entrance mark or ""]...]}, or
// {"error"} with the console program's reason.
EMSCRIPTEN_KEEPALIVE const char* permina_age_table(const char* yearText, int year, int month, int day) {
  result.assign("{");
  std::int64_t schoolYear = getCurrentFiscalYear(dateOf(year, month, day));
  if (!text::trimWhiteSpace(yearText).empty()) {
    const Result<std::int64_t> read = parseTableYear(yearText);
    if (!read) {
      appendJsonField(result, "error", std::string(report::kErrorPrefix) + read.error().message());
      result.push_back('}');
      return result.c_str();
    }
    schoolYear = read.value();
  }
  result.append("\"year\":");
  appendInt(result, schoolYear);
  appendJsonField(result, "title", report::ageTableTitle(schoolYear));
  appendJsonField(result, "note", report::ageTableNote(schoolYear));
  result.append(",\"headings\":[");
  for (const std::string_view heading : report::kAgeTableHeadings) {
    appendJson(result, heading);
    result.push_back(',');
  }
  appendJson(result, report::kEntranceHeading);
  result.append("],\"rows\":[");
  bool first = true;
  for (const AgeTableRow& row : buildAgeTable(schoolYear)) {
    result.append(first ? "[" : ",[");
    first = false;
    for (const std::string& cell : report::ageTableCells(row)) {
      appendJson(result, cell);
      result.push_back(',');
    }
    appendJson(result, row.isEntrance ? report::kEntranceMark : "");
    result.push_back(']');
  }
  result.append("]}");
  return result.c_str();
}

// Converts the roster the script reads out to the script's sink, as
// `permina --csv` does. {"name"} (the result's file name), {"summary"} (the
// console program's line for a dropped roster, with the page's advice) and
// {"notes": [lines]}, or {"error"}.
EMSCRIPTEN_KEEPALIVE const char* permina_convert(const char* fileName, const char* column, int year, int month,
                                                 int day) {
  const std::string name = fileName;
  const std::string written = resultPathFor(name, 1, "");
  ScriptInput raw;
  DecodingInput input(raw);
  ScriptOutput sink;
  BufferedOutput out(sink);
  RosterOptions options;
  if (*column != '\0') options.column = std::string(column);
  options.columnChoice = ColumnChoice::pageField;
  const Result<RosterSummary> converted = convertRoster(input, out, dateOf(year, month, day), options);
  out.flush();
  result.assign("{");
  if (!converted) {
    appendJsonField(result, "error", rosterErrorLine(name, input.isWorkbook()
                                                               ? kExcelWorkbookMessage
                                                               : std::string_view(converted.error().message())));
    result.push_back('}');
    return result.c_str();
  }
  const RosterSummary& summary = converted.value();
  appendJsonField(result, "name", written);
  appendJsonField(result, "summary",
                  rosterSummaryLine(name, input.encodingName(), summary, written, ColumnChoice::pageField));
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
