// A host built with the Windows SDK's compiler (here clang in that compiler's
// ABI) whose callback raises what that compiler's C++ `throw` raises: the
// structured exception 0xE06D7363. It catches it with __except around the
// plug-in's method, as such a host's try/catch does, and then looks at what
// the pass left on its thread: VLPmsMan.dll must be gone and the thread must
// still be free to enter the multithreaded apartment. The test that runs it
// reads the doubles' logs for the sessions.
//
// One case per run, from the command line:
//   seh_host.exe enumerate|explain record|decision driver|mtp [nested]
// raises from the first callback of that kind about that route. With
// "nested", the pass's clean-up on that route raises the same exception again
// from its first call out of the module (the media service manager's end of
// queries, or the thread's CoUninitialize), and the host reports what that
// left instead of checking that nothing was.
#include "module/product_identification.h"

#include "host_output.h"

extern "C" {
WINBASEAPI HMODULE WINAPI LoadLibraryA(LPCSTR fileName);
WINBASEAPI LPCSTR WINAPI GetCommandLineA(void);
WINBASEAPI void WINAPI RaiseException(DWORD code, DWORD flags, DWORD count, const ULONG_PTR *arguments);
WINBASEAPI BOOL WINAPI VirtualProtect(LPVOID address, SIZE_T size, DWORD protection, DWORD *old);
DECLSPEC_IMPORT HRESULT STDAPICALLTYPE CoInitializeEx(LPVOID reserved, DWORD model);
DECLSPEC_IMPORT void STDAPICALLTYPE CoUninitialize(void);
}

namespace {

const DWORD kCxxException = 0xE06D7363;
const DWORD kNoncontinuable = 0x1;
const DWORD kMultithreaded = 0x0;
const HRESULT kChangedMode = static_cast<HRESULT>(0x80010106);
const HRESULT kNoInterface = static_cast<HRESULT>(0x80004002);
const int kExecuteHandler = 1;
const int kContinueSearch = 0;

struct Case {
    bool explain;
    bool decision;  // raise from the decision callback, else from the record callback
    uint32_t route;
    bool nested;    // the clean-up raises again
    bool armed;     // the callback has raised: the clean-up's first call out raises
    unsigned long raised;
};
Case g_case;

bool Has(const char *text, const char *word)
{
    for (; *text; ++text) {
        const char *a = text, *b = word;
        while (*b && *a == *b)
            ++a, ++b;
        if (!*b)
            return true;
    }
    return false;
}

void Raise()
{
    ++g_case.raised;
    RaiseException(kCxxException, kNoncontinuable, 0, nullptr);
}

// --- the nested case: MOSKA.pid's calls out, redirected ---------------------

// The import slot of `function` from `dll` in the module's import table.
ULONG_PTR *ImportSlot(HMODULE module, const char *dll, const char *function)
{
    const BYTE *base = reinterpret_cast<const BYTE *>(module);
    const BYTE *nt = base + *reinterpret_cast<const LONG *>(base + 0x3C);
    const DWORD importRva = *reinterpret_cast<const DWORD *>(nt + 0x18 + 0x60 + 8);
    for (const DWORD *entry = reinterpret_cast<const DWORD *>(base + importRva); entry[3] != 0; entry += 5) {
        if (!host_text_equal(reinterpret_cast<const char *>(base + entry[3]), dll) || entry[0] == 0)
            continue;
        const DWORD *names = reinterpret_cast<const DWORD *>(base + entry[0]);
        ULONG_PTR *slots = reinterpret_cast<ULONG_PTR *>(const_cast<BYTE *>(base) + entry[4]);
        for (; *names != 0; ++names, ++slots)
            if (!(*names & 0x80000000u) && host_text_equal(reinterpret_cast<const char *>(base + *names + 2), function))
                return slots;
    }
    return nullptr;
}

bool Redirect(HMODULE module, const char *dll, const char *function, const void *replacement, ULONG_PTR *original)
{
    ULONG_PTR *slot = ImportSlot(module, dll, function);
    DWORD old = 0;
    if (!slot || !VirtualProtect(slot, sizeof *slot, 0x04 /* PAGE_READWRITE */, &old))
        return false;
    *original = *slot;
    *slot = reinterpret_cast<ULONG_PTR>(replacement);
    VirtualProtect(slot, sizeof *slot, old, &old);
    return true;
}

// The media service manager's one entry point, as MOSKA.pid calls it; the
// end of queries (247) is the first thing the route's clean-up sends.
typedef int32_t(__cdecl *ManagerCommand)(int32_t command, void *block, intptr_t argument);
const int32_t kEndQueries = 247;
ManagerCommand g_managerCommand;
ULONG_PTR g_getProcAddress;
ULONG_PTR g_coUninitialize;

int32_t __cdecl RaisingManagerCommand(int32_t command, void *block, intptr_t argument)
{
    if (g_case.armed && command == kEndQueries) {
        g_case.armed = false;
        Raise();
    }
    return g_managerCommand(command, block, argument);
}

FARPROC WINAPI HostGetProcAddress(HMODULE module, LPCSTR name)
{
    FARPROC found = reinterpret_cast<FARPROC(WINAPI *)(HMODULE, LPCSTR)>(g_getProcAddress)(module, name);
    if (found && reinterpret_cast<ULONG_PTR>(name) > 0xFFFF && host_text_equal(name, "VLPmsManCommand1")) {
        g_managerCommand = reinterpret_cast<ManagerCommand>(reinterpret_cast<ULONG_PTR>(found));
        // The manager's entry point is __cdecl; GetProcAddress's type is not.
        return reinterpret_cast<FARPROC>(reinterpret_cast<ULONG_PTR>(&RaisingManagerCommand));
    }
    return found;
}

void STDAPICALLTYPE RaisingCoUninitialize(void)
{
    if (g_case.armed) {
        g_case.armed = false;
        Raise();
    }
    reinterpret_cast<void(STDAPICALLTYPE *)(void)>(g_coUninitialize)();
}

void RaiseFromCallback()
{
    g_case.armed = g_case.nested;
    Raise();
}

int32_t __stdcall OnRecord(const ProductInfo *info, uint32_t)
{
    if (!g_case.decision && info->dwConnection == g_case.route)
        RaiseFromCallback();
    return 1;
}

void __stdcall OnDecision(const ProductDecision *decision, uint32_t)
{
    if (g_case.decision && decision->dwRoute == g_case.route)
        RaiseFromCallback();
}

int Filter(unsigned long code)
{
    return code == kCxxException ? kExecuteHandler : kContinueSearch;
}

// Nothing with a destructor here: the function holds the __try.
bool RunCaught(IProductIdentification *plugin, IProductExplanation *explanation)
{
    bool caught = false;
    __try {
        if (g_case.explain)
            explanation->ExplainProducts(OnRecord, OnDecision, 0);
        else
            plugin->EnumerateProducts(OnRecord, 0);
    } __except (Filter(__exception_code())) {
        caught = true;
    }
    return caught;
}

// The command line after the program's own name, quoted or not.
LPCSTR Arguments()
{
    LPCSTR p = GetCommandLineA();
    const char end = *p == '"' ? '"' : ' ';
    if (*p == '"')
        ++p;
    while (*p && *p != end)
        ++p;
    return *p ? p + 1 : p;
}

void Run()
{
    LPCSTR arguments = Arguments();
    g_case.explain = Has(arguments, "explain");
    g_case.decision = Has(arguments, "decision");
    g_case.route = Has(arguments, "mtp") ? PRODUCT_CONNECTION_MTP : PRODUCT_CONNECTION_DRIVER;

    g_case.nested = Has(arguments, "nested");

    HMODULE moska = LoadLibraryA("MOSKA.pid");
    host_check(moska != nullptr, "MOSKA.pid loads");
    if (!moska)
        return;
    if (g_case.nested) {
        const bool redirected =
            g_case.route == PRODUCT_CONNECTION_DRIVER
                ? Redirect(moska, "KERNEL32.dll", "GetProcAddress", reinterpret_cast<const void *>(&HostGetProcAddress),
                           &g_getProcAddress)
                : Redirect(moska, "ole32.dll", "CoUninitialize", reinterpret_cast<const void *>(&RaisingCoUninitialize),
                           &g_coUninitialize);
        host_check(redirected, "MOSKA.pid's call out is redirected");
        if (!redirected)
            return;
    }
    LPFNGETCLASSOBJECT getClassObject =
        reinterpret_cast<LPFNGETCLASSOBJECT>(GetProcAddress(moska, "DllGetClassObject"));
    IClassFactory *factory = nullptr;
    HRESULT got = getClassObject ? getClassObject(CLSID_MOSKA, IID_IClassFactory, reinterpret_cast<void **>(&factory))
                                 : kNoInterface;
    if (got != S_OK || !factory) {
        host_check(0, "DllGetClassObject gives the class factory");
        return;
    }
    IProductIdentification *plugin = nullptr;
    IProductExplanation *explanation = nullptr;
    factory->CreateInstance(nullptr, IID_IProductIdentification, reinterpret_cast<void **>(&plugin));
    factory->Release();
    host_check(plugin != nullptr, "the factory creates the plug-in");
    if (!plugin)
        return;
    plugin->QueryInterface(IID_IProductExplanation, reinterpret_cast<void **>(&explanation));
    host_check(explanation != nullptr, "the plug-in answers IProductExplanation");
    if (!explanation) {
        plugin->Release();
        return;
    }

    bool caught = RunCaught(plugin, explanation);
    host_print("raised ");
    host_print_dec(g_case.raised);
    host_print_line(caught ? ", caught around the method" : ", never caught");
    const unsigned long raises = g_case.nested ? 2 : 1;
    host_check(caught && g_case.raised == raises, "the callback (and the clean-up) raised and the host caught it");

    const bool managerLoaded = GetModuleHandleA("VLPmsMan.dll") != nullptr;
    host_print_line(managerLoaded ? "VLPmsMan.dll still loaded" : "VLPmsMan.dll not loaded");
    HRESULT hr = CoInitializeEx(nullptr, kMultithreaded);
    host_print("CoInitializeEx(MTA) gives ");
    host_print_hex(static_cast<unsigned long>(hr), 8);
    host_print_line("");
    if (!g_case.nested) {
        host_check(!managerLoaded, "VLPmsMan.dll is no longer loaded");
        host_check(hr != kChangedMode, "the pass left the thread's COM state as it was");
    }
    if (SUCCEEDED(hr))
        CoUninitialize();

    // The plug-in is still usable: a second pass without raising.
    g_case.route = 0;
    host_check(explanation->ExplainProducts(OnRecord, OnDecision, 0) == S_OK, "a second pass runs");
    explanation->Release();
    host_check(plugin->Release() == 0, "releasing the last reference frees the plug-in");
}

}  // namespace

extern "C" void entry(void)
{
    Run();
    host_print_dec(static_cast<unsigned long>(host_failures()));
    host_print_line(" failed checks");
    ExitProcess(host_failures() == 0 ? 0 : 1);
}
