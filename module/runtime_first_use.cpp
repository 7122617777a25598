#include "module/runtime_first_use.h"

#include <windows.h>

#include <cstddef>
#include <cstdlib>

// The module links with --wrap=malloc: every malloc of its own code and of
// the runtime linked into it comes here first.
extern "C" void *__real_malloc(size_t size);

namespace {

// The thread whose next allocation is refused, 0 for none: only process
// attach sets it, for the one allocation it wants refused.
volatile DWORD g_refusingThread;
// An allocation failed before process attach (the runtime's start-up, which
// makes the exception pool's memory, among them).
volatile bool g_failedBeforeAttach;
volatile bool g_attached;
// What the objects below take, with a wide margin.
const size_t kRoom = 64 * 1024;

// A function-local static with a run-time initial value: its guard is the
// runtime's first, which makes the guards' shared lock.
DWORD FirstGuardedStatic()
{
    static const DWORD thread = GetCurrentThreadId();
    return thread;
}

// Thrown from a frame of its own, for the unwinder to walk.
__attribute__((noinline)) void Throw() { throw 0; }

}  // namespace

extern "C" void *__wrap_malloc(size_t size)
{
    if (g_refusingThread != 0 && g_refusingThread == GetCurrentThreadId()) {
        g_refusingThread = 0;
        return nullptr;
    }
    void *block = __real_malloc(size);
    if (!block && !g_attached)
        g_failedBeforeAttach = true;
    return block;
}

namespace moska {

bool MakeRuntimeObjectsOfFirstUse()
{
    g_attached = true;
    // Without memory at start-up the exception pool may have none of its own,
    // and the refusal below would end the process instead of filling the pool.
    // Without room now, making the objects would fail the very way this
    // avoids (they and the unwinder's table take a few kilobytes).
    if (g_failedBeforeAttach)
        return false;
    void *room = __real_malloc(kRoom);
    if (!room)
        return false;
    free(room);
    // The guards of function-local statics: their lock and condition, each
    // made through a once-record of the thread library.
    volatile DWORD guarded = FirstGuardedStatic();
    (void)guarded;
    // One exception thrown and caught: the unwinder's once-records and lock,
    // and its sorted table of this module's frames. The exception pool
    // serves a throw that malloc cannot, and its lock is made on the pool's
    // first use: the exception's own malloc is refused, which is that first
    // use; the memory of everything after it is granted.
    g_refusingThread = GetCurrentThreadId();
    try {
        Throw();
    } catch (int) {
    }
    g_refusingThread = 0;
    return true;
}

}  // namespace moska
