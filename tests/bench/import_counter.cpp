#include "tests/bench/import_counter.h"

#include <cstdio>
#include <cstdlib>

namespace bench {
namespace {

CallCounts g_counts;
// True from construction to destruction of a counter; it guards the single set of totals and
// original slots.
bool g_counting = false;

// Any function pointer, as void (*)() carries it: casts to and from that
// type are the ones the language leaves alone.
using AnyFunction = void (*)();

template <class Function>
Function As(AnyFunction p)
{
    return reinterpret_cast<Function>(p);
}

// One stand-in per counted function: count, then call what the module's
// table held before.
#define BENCH_STAND_IN(kind, ret, name, params, args)                   \
    AnyFunction g_original_##name;                                      \
    ret WINAPI Count_##name params                                      \
    {                                                                   \
        ++g_counts.kind;                                                \
        return As<decltype(&::name)>(g_original_##name) args;           \
    }

BENCH_STAND_IN(keys, LONG, RegOpenKeyExA, (HKEY k, LPCSTR s, DWORD o, REGSAM a, PHKEY r), (k, s, o, a, r))
BENCH_STAND_IN(keys, LONG, RegOpenKeyExW, (HKEY k, LPCWSTR s, DWORD o, REGSAM a, PHKEY r), (k, s, o, a, r))
BENCH_STAND_IN(keys, LONG, RegCreateKeyExA,
               (HKEY k, LPCSTR s, DWORD r, LPSTR c, DWORD o, REGSAM a, const LPSECURITY_ATTRIBUTES sa, PHKEY out,
                LPDWORD d),
               (k, s, r, c, o, a, sa, out, d))
BENCH_STAND_IN(keys, LONG, RegCreateKeyExW,
               (HKEY k, LPCWSTR s, DWORD r, LPWSTR c, DWORD o, REGSAM a, const LPSECURITY_ATTRIBUTES sa, PHKEY out,
                LPDWORD d),
               (k, s, r, c, o, a, sa, out, d))
BENCH_STAND_IN(versions, DWORD, GetFileVersionInfoSizeA, (LPCSTR f, LPDWORD h), (f, h))
BENCH_STAND_IN(versions, DWORD, GetFileVersionInfoSizeW, (LPCWSTR f, LPDWORD h), (f, h))
BENCH_STAND_IN(versions, BOOL, GetFileVersionInfoA, (LPCSTR f, DWORD h, DWORD n, LPVOID d), (f, h, n, d))
BENCH_STAND_IN(versions, BOOL, GetFileVersionInfoW, (LPCWSTR f, DWORD h, DWORD n, LPVOID d), (f, h, n, d))
BENCH_STAND_IN(files, HANDLE, CreateFileA,
               (LPCSTR f, DWORD a, DWORD s, LPSECURITY_ATTRIBUTES sa, DWORD c, DWORD fl, HANDLE t),
               (f, a, s, sa, c, fl, t))
BENCH_STAND_IN(files, HANDLE, CreateFileW,
               (LPCWSTR f, DWORD a, DWORD s, LPSECURITY_ATTRIBUTES sa, DWORD c, DWORD fl, HANDLE t),
               (f, a, s, sa, c, fl, t))
BENCH_STAND_IN(files, HMODULE, LoadLibraryA, (LPCSTR f), (f))
BENCH_STAND_IN(files, HMODULE, LoadLibraryW, (LPCWSTR f), (f))
BENCH_STAND_IN(files, HMODULE, LoadLibraryExA, (LPCSTR f, HANDLE h, DWORD fl), (f, h, fl))
BENCH_STAND_IN(files, HMODULE, LoadLibraryExW, (LPCWSTR f, HANDLE h, DWORD fl), (f, h, fl))
BENCH_STAND_IN(files, DWORD, GetPrivateProfileStringA,
               (LPCSTR s, LPCSTR k, LPCSTR d, LPSTR out, DWORD n, LPCSTR f), (s, k, d, out, n, f))

struct Watched {
    const char *dll;
    const char *name;
    AnyFunction standIn;
    AnyFunction *original;
};

#define BENCH_WATCH(dll, name) {dll, #name, reinterpret_cast<AnyFunction>(&Count_##name), &g_original_##name}

const Watched kWatched[] = {
    BENCH_WATCH("ADVAPI32.dll", RegOpenKeyExA),
    BENCH_WATCH("ADVAPI32.dll", RegOpenKeyExW),
    BENCH_WATCH("ADVAPI32.dll", RegCreateKeyExA),
    BENCH_WATCH("ADVAPI32.dll", RegCreateKeyExW),
    BENCH_WATCH("VERSION.dll", GetFileVersionInfoSizeA),
    BENCH_WATCH("VERSION.dll", GetFileVersionInfoSizeW),
    BENCH_WATCH("VERSION.dll", GetFileVersionInfoA),
    BENCH_WATCH("VERSION.dll", GetFileVersionInfoW),
    BENCH_WATCH("KERNEL32.dll", CreateFileA),
    BENCH_WATCH("KERNEL32.dll", CreateFileW),
    BENCH_WATCH("KERNEL32.dll", LoadLibraryA),
    BENCH_WATCH("KERNEL32.dll", LoadLibraryW),
    BENCH_WATCH("KERNEL32.dll", LoadLibraryExA),
    BENCH_WATCH("KERNEL32.dll", LoadLibraryExW),
    BENCH_WATCH("KERNEL32.dll", GetPrivateProfileStringA),
};

}  // namespace

ImportCounter::ImportCounter(HMODULE module)
{
    if (g_counting) {
        std::fprintf(stderr, "bench: two import counters at once\n");
        std::abort();
    }
    g_counting = true;
    g_counts = CallCounts();
    // Nothing else runs on the module meanwhile (the benchmark has one
    // thread), so each stand-in learns its original before its first call.
    for (const Watched &w : kWatched) {
        auto patch = std::make_unique<moskatest::ImportPatch>(module, w.dll, w.name,
                                                               reinterpret_cast<const void *>(w.standIn));
        if (!patch->active())
            continue;
        *w.original = patch->original<AnyFunction>();
        patches_.push_back(std::move(patch));
    }
}

ImportCounter::~ImportCounter()
{
    patches_.clear();
    for (const Watched &w : kWatched)
        *w.original = nullptr;
    g_counting = false;
}

// A copy of the totals since construction, so it can be taken midway and kept after the counter is
// gone.
CallCounts ImportCounter::counts() const { return g_counts; }

}  // namespace bench
