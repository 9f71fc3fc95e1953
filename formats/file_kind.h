// What a file is, by its first bytes, before it is read; a zip or an OLE
// compound file is told further by its parts when it is opened as a workbook
// (workbook::Workbook::open). The one place that sniffs a file.
#pragma once

#include <cstddef>
#include <string_view>

enum class FileKind {
  // Text: without a signature (UTF-8 or code page 932, which the decoder
  // tells apart), or with one.
  text,
  utf8Signature,
  utf16le,
  utf16be,
  // Told further by the parts.
  zip,
  ole,
  // No text and no workbook.
  pdf,
  png,
  jpeg,
  gif,
  // A zip or an OLE compound file, told by its parts.
  xlsx,
  emptyZip,
  ods,
  openDocument,  // another OpenDocument file: a text, a presentation
  numbers,
  docx,
  pptx,
  encryptedWorkbook,
  xls,
  xlsb,
};

// The bytes identify looks at; a shorter file gives them all.
inline constexpr std::size_t kFileHeadSize = 8;

// The kind of a file whose first bytes (up to kFileHeadSize) are `head`.
// A zip is one whether it starts with an entry or, empty, with its end record.
FileKind identify(std::string_view head);

// Whether more bytes after `head` could make identify say otherwise: `head`
// is the start of a signature it knows.
bool isUndecidedHead(std::string_view head);

// Text of any of its forms, which the decoder reads.
inline bool isText(FileKind kind) {
  return kind == FileKind::text || kind == FileKind::utf8Signature || kind == FileKind::utf16le ||
         kind == FileKind::utf16be;
}

// A zip or an OLE compound file, which only the workbook reader reads.
inline bool isPackage(FileKind kind) { return kind == FileKind::zip || kind == FileKind::ole; }

// The length of the signature that `kind` begins with and that is no part of
// the text: the byte-order marks; 0 for any other kind.
std::size_t signatureLength(FileKind kind);
