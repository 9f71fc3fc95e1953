// Why a workbook could not be read: a kind the front door can map to its
// exit status and advice, with the message for the user.
#pragma once

#include <string>
#include <utility>

#include "base/error.h"
#include "formats/file_kind.h"

enum class WorkbookProblem {
  readFailed,         // the file could not be read (the platform's message)
  notZip,             // neither a zip nor an OLE compound file
  passwordProtected,  // an OLE compound file holding an encrypted workbook
  legacyFormat,       // another OLE compound file: the old .xls format
  binaryWorkbook,     // a zip holding an .xlsb workbook
  notWorkbook,        // a zip holding no workbook
  damaged,            // the zip's structure or an entry's data is broken
  falseSize,          // an entry's data is longer or shorter than its stated size
  tooLarge,           // a limit against zip bombs was passed
  encryptedEntry,     // an entry is encrypted
  unsupportedMethod,  // an entry is compressed by a method other than stored and deflated
  malformedXml,       // a part is not well-formed XML, or declares entities
  malformedWorkbook,  // well-formed XML that breaks the workbook's own rules
  writeFailed,        // the result workbook could not be written
};

struct WorkbookError {
  WorkbookProblem problem;
  Error error;
  // What the file turned out to be, told by its parts (notWorkbook,
  // passwordProtected, legacyFormat); xlsx for every other problem.
  FileKind file = FileKind::xlsx;
};

inline WorkbookError workbookError(WorkbookProblem problem, std::string message) {
  return WorkbookError{problem, Error(std::move(message))};
}

// A file that is no workbook, `file` telling what it is instead.
inline WorkbookError notWorkbookError(WorkbookProblem problem, FileKind file, std::string message) {
  return WorkbookError{problem, Error(std::move(message)), file};
}

// A value or the WorkbookError that stopped it.
template <class T>
using WorkbookResult = Result<T, WorkbookError>;
