// What a file given as a roster is, by its first bytes, before it is read:
// text (a CSV roster), a workbook (a zip or an OLE compound file, which the
// workbook reader tells apart further), or a kind that holds no roster the
// program can read, which is told as such rather than read as text.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

enum class FileKind { text, workbook, pdf, png, jpeg, gif };

// The bytes identifyFile looks at; a shorter file gives them all.
inline constexpr std::size_t kFileHeadSize = 8;

// The kind of a file whose first bytes (up to kFileHeadSize) are `head`.
// A zip is a workbook whether it starts with an entry or, empty, with its
// end record.
FileKind identifyFile(std::string_view head);

// Whether more bytes after `head` could make identifyFile say otherwise:
// `head` is the start of a signature it knows.
bool isUndecidedHead(std::string_view head);

// Why a file of `kind` is no roster, and what to give instead; empty for
// text and a workbook, which are read.
std::string notRosterMessage(FileKind kind);

// What a roster file is to be, for the messages on files that are not one.
inline constexpr std::string_view kRosterFileAdvice = "名簿には Excel のブック（.xlsx）か CSV ファイルを指定してください";
