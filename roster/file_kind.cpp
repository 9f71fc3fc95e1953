/*
 * Tells a file's kind by comparing its first bytes with a table of signatures, and words the
 * refusal for kinds that hold no roster. A head shorter than a signature cannot match it, so a
 * partial one may come out as text. A caller reading in pieces can ask isUndecidedHead() whether
 * to gather more bytes first.
 */
#include "roster/file_kind.h"

#include <string>

namespace {

struct Signature {
  std::string_view bytes;
  FileKind kind;
};

constexpr Signature kSignatures[] = {
    {std::string_view("PK\x03\x04", 4), FileKind::workbook},  // a zip's first entry
    {std::string_view("PK\x05\x06", 4), FileKind::workbook},  // an empty zip's end record
    {std::string_view("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8), FileKind::workbook},  // OLE: .xls, encrypted
    {"%PDF-", FileKind::pdf},
    {std::string_view("\x89PNG\r\n\x1A\n", 8), FileKind::png},
    {std::string_view("\xFF\xD8\xFF", 3), FileKind::jpeg},
    {"GIF87a", FileKind::gif},
    {"GIF89a", FileKind::gif},
};

}  // namespace

FileKind identifyFile(std::string_view head) {
  for (const Signature& s : kSignatures) {
    if (head.substr(0, s.bytes.size()) == s.bytes) return s.kind;
  }
  return FileKind::text;
}

bool isUndecidedHead(std::string_view head) {
  for (const Signature& s : kSignatures) {
    // "PK" begins a zip signature and gives true, while a full "%PDF-" is already decided and
    // gives false. An empty head begins them all, so it gives true.
    if (head.size() < s.bytes.size() && s.bytes.substr(0, head.size()) == head) return true;
  }
  return false;
}

std::string notRosterMessage(FileKind kind) {
  std::string_view what;
  switch (kind) {
    case FileKind::text:
    case FileKind::workbook:
      return {};
    case FileKind::pdf:
      what = "PDF ファイルのようです。PDF からは名簿を読めません。";
      break;
    case FileKind::png:
      what = "画像ファイル（PNG）のようです。画像からは名簿を読めません。";
      break;
    case FileKind::jpeg:
      what = "画像ファイル（JPEG）のようです。画像からは名簿を読めません。";
      break;
    case FileKind::gif:
      what = "画像ファイル（GIF）のようです。画像からは名簿を読めません。";
      break;
  }
  return std::string(what).append(kRosterFileAdvice);
}
