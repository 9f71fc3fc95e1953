// The file a roster's result goes to when the roster was dropped on the
// program: beside the roster, named after it, never over an existing file.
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
