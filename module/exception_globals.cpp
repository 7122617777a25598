// Each thread's exception globals (the exceptions it has caught and how many
// are in flight), which the C++ runtime reaches on every throw and catch.
//
// The runtime's own copy lives in gcc's emulated thread-local storage, made
// from the heap the first time a thread throws, through winpthreads' record
// of the thread, also made from the heap then and not checked: a host thread
// that first reached this module's throw with the heap exhausted wrote
// through a null pointer. These definitions take the runtime's place (the
// linker then leaves its copy out).
//
// They keep each thread's globals behind a slot of the system's dynamic
// thread-local storage, not the image's own (`thread_local`): Windows before
// Vista gives a library loaded with LoadLibrary, as hosts load this one, no
// implicit thread-local storage. A thread's block comes from the process
// heap at its first throw, or, when the heap has none, from a small reserve
// of the image's; it goes back at the thread's detach. Only a thread that
// finds neither shares the last block of all with others in that state.
//
// The layout is the runtime's (the Itanium C++ ABI's, for an unwinder that
// is not ARM's): the caught exceptions' chain, then the uncaught count.
#include <windows.h>

#include <cxxabi.h>

#include "module/exception_globals.h"
#include "platform/tls_slot.h"

namespace {

struct ExceptionGlobals {
    void *caughtExceptions;
    unsigned int uncaughtExceptions;
};

// Taken by the first throw (process attach throws once).
moska::TlsSlot g_slot;

const LONG kReserved = 64;
ExceptionGlobals g_reserve[kReserved];
volatile LONG g_reserveTaken[kReserved];
ExceptionGlobals g_lastResort;

bool InReserve(const void *block)
{
    return block >= static_cast<const void *>(&g_reserve[0]) &&
           block < static_cast<const void *>(&g_reserve[kReserved]);
}

ExceptionGlobals *FromReserve()
{
    for (LONG i = 0; i < kReserved; ++i)
        if (InterlockedCompareExchange(&g_reserveTaken[i], 1, 0) == 0) {
            g_reserve[i] = ExceptionGlobals{};
            return &g_reserve[i];
        }
    return &g_lastResort;
}

void ReleaseBlock(void *block)
{
    if (InReserve(block))
        InterlockedExchange(&g_reserveTaken[static_cast<ExceptionGlobals *>(block) - g_reserve], 0);
    else if (block && block != &g_lastResort)
        HeapFree(GetProcessHeap(), 0, block);
}

ExceptionGlobals *ThisThreads()
{
    // The runtime asks in the middle of throws whose callers read the last
    // error afterwards: TlsGetValue sets it, so it is put back.
    const DWORD error = GetLastError();
    const DWORD slot = g_slot.get();
    if (slot == TLS_OUT_OF_INDEXES) {
        SetLastError(error);
        return &g_lastResort;
    }
    auto *globals = static_cast<ExceptionGlobals *>(TlsGetValue(slot));
    if (!globals) {
        globals = static_cast<ExceptionGlobals *>(
            HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, sizeof(ExceptionGlobals)));
        if (!globals)
            globals = FromReserve();
        if (globals != &g_lastResort && !TlsSetValue(slot, globals)) {
            ReleaseBlock(globals);
            globals = &g_lastResort;
        }
    }
    SetLastError(error);
    return globals;
}

}  // namespace

namespace moska {

void ReleaseThreadExceptionGlobals()
{
    const DWORD slot = g_slot.taken();
    if (slot == TLS_OUT_OF_INDEXES)
        return;  // nothing was ever given out
    const DWORD error = GetLastError();
    void *block = TlsGetValue(slot);
    if (block) {
        TlsSetValue(slot, nullptr);
        ReleaseBlock(block);
    }
    SetLastError(error);
}

}  // namespace moska

namespace __cxxabiv1 {

extern "C" __cxa_eh_globals *__cxa_get_globals_fast() noexcept
{
    return reinterpret_cast<__cxa_eh_globals *>(ThisThreads());
}

extern "C" __cxa_eh_globals *__cxa_get_globals() noexcept
{
    return reinterpret_cast<__cxa_eh_globals *>(ThisThreads());
}

}  // namespace __cxxabiv1
