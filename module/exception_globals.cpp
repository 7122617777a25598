// Each thread's exception globals (the exceptions it has caught and how many
// are in flight), which the C++ runtime reaches on every throw and catch.
//
// The runtime's own copy lives in gcc's emulated thread-local storage, made
// from the heap the first time a thread throws, through winpthreads' record
// of the thread, also made from the heap then and not checked: a host thread
// that first reached this module's throw with the heap exhausted wrote
// through a null pointer. These definitions take the runtime's place (the
// linker then leaves its copy out) and keep the globals in the image's own
// thread-local storage, which the system gives every thread at its start.
//
// The layout is the runtime's (the Itanium C++ ABI's, for an unwinder that
// is not ARM's): the caught exceptions' chain, then the uncaught count.
#include <cxxabi.h>

namespace {

struct ExceptionGlobals {
    void *caughtExceptions;
    unsigned int uncaughtExceptions;
};

thread_local ExceptionGlobals t_globals;

}  // namespace

namespace __cxxabiv1 {

extern "C" __cxa_eh_globals *__cxa_get_globals_fast() noexcept
{
    return reinterpret_cast<__cxa_eh_globals *>(&t_globals);
}

extern "C" __cxa_eh_globals *__cxa_get_globals() noexcept
{
    return reinterpret_cast<__cxa_eh_globals *>(&t_globals);
}

}  // namespace __cxxabiv1
