// The console program's deflater: zlib at its default level 6, linked
// statically so that the program stays one file.
#pragma once

#include "base/deflater.h"

namespace platform {

// Shared by all callers; each start() is a stream of its own.
const Deflater& zlibDeflater();

}  // namespace platform
