#pragma once

namespace moska {

// Gives back the calling thread's exception globals (exception_globals.cpp),
// at its detach; the thread must not throw after it.
void ReleaseThreadExceptionGlobals();

}  // namespace moska
