// The file a roster's result goes to when the roster was dropped on the
// program: beside the roster, named after it, never over an existing file.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "platform/platform.h"
#include "base/error.h"

// The folder part of `path`, up to and including its last separator (on
// Windows also a drive "C:" alone), to which a file name is appended as it
// is; empty for a bare file name. `separators`: the characters that separate
// folders.
std::string folderPrefixOf(std::string_view path, std::string_view separators = platform::kPathSeparators);

// The result path for the roster at `inputPath`, choice `n` (from 1): the
// roster's name without its extension, then "_学年.csv", or "_学年 (n).csv"
// from n = 2 on, in the roster's folder.
std::string resultPathFor(std::string_view inputPath, int n,
                          std::string_view separators = platform::kPathSeparators);

// A new file in the folder of the roster at `inputPath`, to be published
// beside it.
Result<std::unique_ptr<platform::NewFile>> createBeside(const std::string& inputPath);

// Publishes `file` under the first result path for `inputPath` that no file
// has. Returns the path written.
Result<std::string> publishBeside(platform::NewFile& file, const std::string& inputPath);
