// The name of a roster's result: beside the roster, named after it. Only the
// name is made here; the console program creates and publishes the file.
#pragma once

#include <optional>
#include <string>
#include <string_view>

// The characters that separate the folders of a path on each kind of system.
inline constexpr std::string_view kWindowsPathSeparators = "\\/";
inline constexpr std::string_view kPosixPathSeparators = "/";

// The folder part of `path`, up to and including its last separator (on
// Windows also a drive "C:" alone), to which a file name is appended as it
// is; empty for a bare file name. `separators`: the characters that separate
// folders.
std::string folderPrefixOf(std::string_view path, std::string_view separators);

// The result path for the roster at `inputPath`, choice `n` (from 1): the
// roster's name without its extension, then "_学年.csv", or "_学年 (n).csv"
// from n = 2 on, in the roster's folder; `extension` in place of ".csv" for
// a workbook's result.
std::string resultPathFor(std::string_view inputPath, int n, std::string_view separators,
                          std::string_view extension = ".csv");

// The file name of `path` without its folder and extension: "名簿" for
// "C:\クラス\名簿.csv"; a name's leading dots are part of it (".名簿" stays).
std::string_view fileStemOf(std::string_view path, std::string_view separators);

// The format a result file's name asks for by its extension, in any case:
// ".csv" the CSV result, ".xlsx" a workbook; nullopt for any other (an
// .xlsm must hold macros, and the old .xls is another format).
enum class ResultFormat { csv, workbook };
std::optional<ResultFormat> resultFormatOf(std::string_view path);
