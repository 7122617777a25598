// What a Windows debugger's symbol engine makes of addresses inside a module:
// dbghelp, given a symbol path, names each address's function and source
// line. Prints one line per address, "NAME FILE:LINE", with "?" for what it
// cannot resolve. Addresses are offsets from the module's base, in hex.
// Usage: dbghelp_resolve MODULE-PATH SYMBOL-PATH OFFSET...
#include <windows.h>

#include <dbghelp.h>

#include <cstdio>
#include <cstdlib>

namespace {

// The symbol engine of this process, for as long as the program runs.
class SymbolSession {
public:
    explicit SymbolSession(const char *searchPath)
        : process_(GetCurrentProcess()), ok_(SymInitialize(process_, searchPath, FALSE) != FALSE)
    {
    }
    ~SymbolSession()
    {
        if (ok_)
            SymCleanup(process_);
    }
    SymbolSession(const SymbolSession &) = delete;
    SymbolSession &operator=(const SymbolSession &) = delete;
    bool ok() const { return ok_; }
    HANDLE process() const { return process_; }

private:
    HANDLE process_;
    bool ok_;
};

}  // namespace

int main(int argc, char **argv)
{
    if (argc < 4) {
        std::fprintf(stderr, "usage: dbghelp_resolve MODULE-PATH SYMBOL-PATH OFFSET...\n");
        return 2;
    }
    HMODULE module = LoadLibraryA(argv[1]);
    if (!module) {
        std::fprintf(stderr, "cannot load %s: error %lu\n", argv[1], GetLastError());
        return 1;
    }
    SymSetOptions(SYMOPT_LOAD_LINES | SYMOPT_UNDNAME);
    SymbolSession session(argv[2]);
    const auto base = static_cast<DWORD64>(reinterpret_cast<ULONG_PTR>(module));
    if (!session.ok() || SymLoadModuleEx(session.process(), nullptr, argv[1], nullptr, base, 0, nullptr, 0) == 0) {
        std::fprintf(stderr, "dbghelp does not load %s: error %lu\n", argv[1], GetLastError());
        return 1;
    }
    for (int i = 3; i < argc; ++i) {
        const DWORD64 address = base + std::strtoul(argv[i], nullptr, 16);
        alignas(SYMBOL_INFO) char storage[sizeof(SYMBOL_INFO) + MAX_SYM_NAME] = {};
        auto *symbol = reinterpret_cast<SYMBOL_INFO *>(storage);
        symbol->SizeOfStruct = sizeof(SYMBOL_INFO);
        symbol->MaxNameLen = MAX_SYM_NAME;
        DWORD64 displacement = 0;
        const char *name = SymFromAddr(session.process(), address, &displacement, symbol) ? symbol->Name : "?";
        IMAGEHLP_LINE64 line = {};
        line.SizeOfStruct = sizeof line;
        DWORD column = 0;
        if (SymGetLineFromAddr64(session.process(), address, &column, &line))
            std::printf("%s %s:%lu\n", name, line.FileName, line.LineNumber);
        else
            std::printf("%s ?\n", name);
    }
    return 0;
}
