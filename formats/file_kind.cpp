/*
 * Matches a file's first bytes against one table of signatures. identify takes an entry only when
 * the head holds it whole and calls everything else text, so a head cut short also comes out as
 * text; isUndecidedHead walks the same table to tell when that answer may still change.
 */
#include "formats/file_kind.h"

namespace {

struct Signature {
  std::string_view bytes;
  FileKind kind;
};

constexpr Signature kSignatures[] = {
    {"\xEF\xBB\xBF", FileKind::utf8Signature},
    {"\xFF\xFE", FileKind::utf16le},
    {"\xFE\xFF", FileKind::utf16be},
    {std::string_view("PK\x03\x04", 4), FileKind::zip},  // a zip's first entry
    {std::string_view("PK\x05\x06", 4), FileKind::zip},  // an empty zip's end record
    {std::string_view("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8), FileKind::ole},  // .xls, an encrypted workbook
    {"%PDF-", FileKind::pdf},
    {std::string_view("\x89PNG\r\n\x1A\n", 8), FileKind::png},
    {std::string_view("\xFF\xD8\xFF", 3), FileKind::jpeg},
    {"GIF87a", FileKind::gif},
    {"GIF89a", FileKind::gif},
};

}  // namespace

FileKind identify(std::string_view head) {
  for (const Signature& s : kSignatures) {
    if (head.substr(0, s.bytes.size()) == s.bytes) return s.kind;
  }
  return FileKind::text;
}

bool isUndecidedHead(std::string_view head) {
  for (const Signature& s : kSignatures) {
    // An empty head begins every signature, so it is undecided; so is "PK", which identify calls
    // text until two more bytes arrive.
    if (head.size() < s.bytes.size() && s.bytes.substr(0, head.size()) == head) return true;
  }
  return false;
}

std::size_t signatureLength(FileKind kind) {
  switch (kind) {
    case FileKind::utf8Signature:
      return 3;
    case FileKind::utf16le:
    case FileKind::utf16be:
      return 2;
    default:
      return 0;
  }
}
