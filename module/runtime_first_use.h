#pragma once

namespace moska {

// The C++ runtime linked into this module (libstdc++ on winpthreads) makes
// some of its objects from the heap the first time it needs them, once for
// the process, and does not survive finding no memory then: the exception
// pool's lock (its failure throws again, without end, until the stack
// overflows), the lock and condition of the guards of function-local statics
// and the unwinder's one-time set-up (made through winpthreads' once-records,
// whose memory is not checked); besides, the unwinder sorts its table of this
// module's frames on first use (without memory it searches them one by one
// on every throw). Process attach makes them all while memory is there, so
// that a host whose heap is exhausted later gets each function's failure
// result. (What the runtime keeps per thread is in exception_globals.cpp.)
// False when an allocation had already failed before, or the heap has no
// room for them now: then they are left to their first use.
bool MakeRuntimeObjectsOfFirstUse();

}  // namespace moska
