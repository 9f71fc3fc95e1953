// The console program's inflater: zlib, linked statically so that the
// program stays one file.
#pragma once

#include "base/inflater.h"

namespace platform {

// Shared by all callers; each start() is a stream of its own.
const Inflater& zlibInflater();

}  // namespace platform
