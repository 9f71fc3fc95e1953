// The file a roster's result goes to: beside the roster, named after it, when
// the roster was dropped on the program, or the name the user gave; never
// over an existing file.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "base/error.h"
#include "platform/platform.h"

// A new file in the folder of the roster at `inputPath`, to be published
// beside it.
Result<std::unique_ptr<platform::NewFile>> createBeside(const std::string& inputPath);

// Publishes `file` under the first result path for `inputPath` that no file
// has, ending in `extension`. Returns the path written.
Result<std::string> publishBeside(platform::NewFile& file, const std::string& inputPath,
                                  std::string_view extension = ".csv");

// Publishes `file`, created by createBeside(path), as `path`. An Error names
// the path: a file of that name exists (it is left as it is), or the file
// could not be saved.
Result<std::string> publishAs(platform::NewFile& file, const std::string& path);

// The Error for a result file `path` that exists already.
Error resultExistsError(const std::string& path);
