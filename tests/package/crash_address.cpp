// A host that hands MOSKA.pid a pointer to nothing, as a faulty host does:
// the access violation's address is what a customer's crash report names.
// Prints the faulting instruction's offset from the module's base (0x...) and
// exits with 0, or says what went wrong and exits with 1.
// Usage: crash_address MODULE-PATH
#include <windows.h>

#include <cstdint>
#include <cstdio>

namespace {

HMODULE g_module;

LONG CALLBACK OnFault(EXCEPTION_POINTERS *info)
{
    if (info->ExceptionRecord->ExceptionCode != EXCEPTION_ACCESS_VIOLATION)
        return EXCEPTION_CONTINUE_SEARCH;
    const auto address = reinterpret_cast<uintptr_t>(info->ExceptionRecord->ExceptionAddress);
    const auto base = reinterpret_cast<uintptr_t>(g_module);
    std::printf("0x%lx\n", static_cast<unsigned long>(address - base));
    std::fflush(stdout);
    ExitProcess(0);
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: crash_address MODULE-PATH\n");
        return 1;
    }
    g_module = LoadLibraryA(argv[1]);
    if (!g_module) {
        std::fprintf(stderr, "cannot load %s: error %lu\n", argv[1], GetLastError());
        return 1;
    }
    using ListLength = uint32_t(WINAPI *)(const void *);
    auto listLength = reinterpret_cast<ListLength>(
        reinterpret_cast<void (*)()>(GetProcAddress(g_module, "pdc_list_length")));
    if (!listLength) {
        std::fprintf(stderr, "no pdc_list_length in %s\n", argv[1]);
        return 1;
    }
    AddVectoredExceptionHandler(1, OnFault);
    // An address no process maps: the function's first read of the list faults.
    const uint32_t length = listLength(reinterpret_cast<const void *>(uintptr_t{16}));
    std::fprintf(stderr, "pdc_list_length of an unmapped list returned %u instead of faulting\n", length);
    return 1;
}
