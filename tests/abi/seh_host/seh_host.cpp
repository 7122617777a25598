// A host built with the Windows SDK's compiler (here clang in that compiler's
// ABI) whose callback raises what that compiler's C++ `throw` raises: the
// structured exception 0xE06D7363. It catches it with __except around the
// plug-in's method, as such a host's try/catch does, and then looks at what
// the pass left on its thread: VLPmsMan.dll must be gone and the thread must
// still be free to enter the multithreaded apartment. The test that runs it
// reads the doubles' logs for the sessions.
//
// One case per run, from the command line:
//   seh_host.exe enumerate|explain record|decision driver|mtp
// raises from the first callback of that kind about that route.
#include "module/product_identification.h"

#include "host_output.h"

extern "C" {
WINBASEAPI HMODULE WINAPI LoadLibraryA(LPCSTR fileName);
WINBASEAPI LPCSTR WINAPI GetCommandLineA(void);
WINBASEAPI void WINAPI RaiseException(DWORD code, DWORD flags, DWORD count, const ULONG_PTR *arguments);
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

int32_t __stdcall OnRecord(const ProductInfo *info, uint32_t)
{
    if (!g_case.decision && info->dwConnection == g_case.route)
        Raise();
    return 1;
}

void __stdcall OnDecision(const ProductDecision *decision, uint32_t)
{
    if (g_case.decision && decision->dwRoute == g_case.route)
        Raise();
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

    HMODULE moska = LoadLibraryA("MOSKA.pid");
    host_check(moska != nullptr, "MOSKA.pid loads");
    if (!moska)
        return;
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
    host_check(caught && g_case.raised == 1, "the callback raised once and the host caught it");

    host_check(GetModuleHandleA("VLPmsMan.dll") == nullptr, "VLPmsMan.dll is no longer loaded");
    HRESULT hr = CoInitializeEx(nullptr, kMultithreaded);
    host_print("CoInitializeEx(MTA) gives ");
    host_print_hex(static_cast<unsigned long>(hr), 8);
    host_print_line("");
    host_check(hr != kChangedMode, "the pass left the thread's COM state as it was");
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
