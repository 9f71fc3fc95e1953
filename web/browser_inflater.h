// The page's Inflater: the browser's DecompressionStream("deflate-raw"), the
// page having no zlib of its own.
#pragma once

#include "base/inflater.h"

// The one inflater of the page; its streams wait for the browser through
// Asyncify, so they serve only code that runs under Asyncify (an export
// called with cwrap's {async: true}).
const Inflater& browserInflater();
