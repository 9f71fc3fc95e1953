// Linked into every Windows test program. A crash under Wine may end the
// process with exit status 0, which would pass the test; ending it with
// status 3 from the unhandled-exception filter makes every crash a failure.
#include <windows.h>

namespace {

LONG WINAPI terminateOnCrash(EXCEPTION_POINTERS*) {
  TerminateProcess(GetCurrentProcess(), 3);
  return EXCEPTION_CONTINUE_SEARCH;
}

[[maybe_unused]] const bool installed = (SetUnhandledExceptionFilter(terminateOnCrash), true);

}  // namespace
