// soak: a long run of the plug-in as a host drives it, watching the process's
// handle count and private memory for growth.
//
//   soak.exe SCENARIO
//
// Installs the scenario, registers MOSKA.pid (beside this program) in the
// component registry, then
//   1. creates the plug-in once with VLCreateInstance and runs SOAK_PASSES
//      EnumerateProducts passes on it (default 10000), copying every record
//      the way a host keeps what it is shown;
//   2. runs SOAK_CYCLES (default: SOAK_PASSES) cycles of VLCreateInstance,
//      Release and VLFreeUnusedLibraries.
// Between the two, a control: SOAK_CONTROL_CYCLES (default 100) loads and
// frees of a module that holds only the C++ runtime, built like MOSKA.pid but
// not kept in the process the way MOSKA.pid keeps itself from its first load:
// it shows what each real unload would lose.
// Prints the figures at the start, after 1,000 and at the end of each phase.
// Takes the registration and the scenario down again on every way out.
// Exits non-zero when the plug-in cannot be registered or created, or when
// the cycles had to stop because the process ran out of what a load needs.
//
// The host side of the component registry library is linked into this
// program, so each cycle goes through the library's own load and free of
// MOSKA.pid, as a host's would.
#include <windows.h>
#include <objbase.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include "component_registry/vl_registry.h"
#include "module/product_identification.h"
#include "platform/library_handle.h"
#include "sim/rig/rig.h"
#include "tests/soak/process_figures.h"

namespace {

const char kCategory[] = "CATEGORY_ProductIdentification";

unsigned long CountFromEnvironment(const char *name, unsigned long fallback)
{
    const char *text = std::getenv(name);
    if (!text || !*text)
        return fallback;
    char *end = nullptr;
    unsigned long n = std::strtoul(text, &end, 10);
    return (end && *end == 0 && n > 0) ? n : fallback;
}

std::string ModulePath()
{
    char path[MAX_PATH] = {};
    DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string folder(path, length);
    std::string::size_type slash = folder.find_last_of("\\/");
    folder.resize(slash == std::string::npos ? 0 : slash + 1);
    return folder + "MOSKA.pid";
}

// What a host keeps of one record: the record is valid only during the call.
struct KeptProduct {
    ProductInfo record;
    std::string name, serial;
};

struct Host {
    std::vector<KeptProduct> products;
};

int32_t __stdcall KeepRecord(const ProductInfo *info, uint32_t context)
{
    Host *host = reinterpret_cast<Host *>(static_cast<uintptr_t>(context));
    if (info) {
        KeptProduct kept{*info, info->pszProductName ? info->pszProductName : "",
                         info->pszSerialNumber ? info->pszSerialNumber : ""};
        kept.record.pszProductName = kept.record.pszFriendlyName = kept.record.pszSerialNumber = nullptr;
        host->products.push_back(kept);
    }
    return 1;
}

HRESULT CallModuleEntry(const char *name)
{
    moska::LibraryHandle module(LoadLibraryA(ModulePath().c_str()));
    if (!module.get())
        return HRESULT_FROM_WIN32(GetLastError());
    auto entry = reinterpret_cast<HRESULT(WINAPI *)()>(
        reinterpret_cast<void (*)()>(GetProcAddress(module.get(), name)));
    return entry ? entry() : E_NOINTERFACE;
}

bool RegisteredAlready()
{
    char key[512];
    unsigned long needed = 0;
    if (VLQueryRegistrySubKeyNameForComponent(CLSID_MOSKA, key, sizeof key, &needed) != VLINTRFC_OK)
        return false;
    char file[MAX_PATH];
    return VLGetRegistryStringValueData(HKEY_LOCAL_MACHINE, key, "File", file, sizeof file, &needed) ==
           VLINTRFC_OK;
}

// The prefix's scenario, in place for the life of the object.
class InstalledScenario {
public:
    explicit InstalledScenario(const std::string &path)
    {
        try {
            sim::InstallScenarioFile(path);
        } catch (...) {
            sim::RemoveScenario();  // nothing half-installed stays behind
            throw;
        }
    }
    ~InstalledScenario() { sim::RemoveScenario(); }
    InstalledScenario(const InstalledScenario &) = delete;
    InstalledScenario &operator=(const InstalledScenario &) = delete;
};

// MOSKA.pid registered for the life of the object; a registration that was
// there before the run (an installed copy, the demo) stays.
class Registration {
public:
    Registration() : keep_(RegisteredAlready())
    {
        HRESULT hr = CallModuleEntry("DllRegisterServer");
        if (hr != S_OK) {
            std::fprintf(stderr, "soak: DllRegisterServer failed: 0x%08lx\n", static_cast<unsigned long>(hr));
            ok_ = false;
        }
    }
    // Through the library rather than DllUnregisterServer: it needs no load
    // of the module, whatever the cycles left of the process.
    ~Registration()
    {
        if (!keep_)
            VLUnregisterServer(CLSID_MOSKA, kCategory, nullptr, nullptr);
    }
    Registration(const Registration &) = delete;
    Registration &operator=(const Registration &) = delete;
    bool ok() const { return ok_; }

private:
    bool keep_;
    bool ok_ = true;
};

// The plug-in's class must be what the host finds in its category.
bool FoundInCategory()
{
    unsigned long count = 0;
    if (VLEnumComponents(kCategory, nullptr, &count) != VLINTRFC_OK || count == 0)
        return false;
    std::vector<GUID> classes(count);
    if (VLEnumComponents(kCategory, classes.data(), &count) != VLINTRFC_OK)
        return false;
    for (unsigned long i = 0; i < count; ++i)
        if (IsEqualCLSID(classes[i], CLSID_MOSKA))
            return true;
    return false;
}

unsigned long Checkpoint(unsigned long total) { return total > 1000 ? 1000 : (total + 9) / 10; }

bool RunPasses(unsigned long passes)
{
    IProductIdentification *plugin = nullptr;
    tagVLINTRFCRESULT r = VLCreateInstance(CLSID_MOSKA, nullptr, CLSCTX_INPROC_SERVER, IID_IProductIdentification,
                                           reinterpret_cast<void **>(&plugin));
    if (r != VLINTRFC_OK || !plugin) {
        std::fprintf(stderr, "soak: VLCreateInstance failed: %d\n", static_cast<int>(r));
        return false;
    }
    const unsigned long checkpoint = Checkpoint(passes);
    std::printf("Phase 1: %lu EnumerateProducts passes on one plug-in object\n", passes);
    soak::PrintHeader("passes");
    soak::ProcessFigures start = soak::TakeFigures(), warm = start;
    soak::PrintFigures("start", 0, start);

    size_t firstCount = 0, driverRecords = 0, mtpRecords = 0;
    unsigned long differingPasses = 0, failedPasses = 0;
    Host host;
    host.products.reserve(64);
    for (unsigned long pass = 1; pass <= passes; ++pass) {
        host.products.clear();
        if (plugin->EnumerateProducts(&KeepRecord, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(&host))) !=
            S_OK)
            ++failedPasses;
        if (pass == 1) {
            firstCount = host.products.size();
            for (const KeptProduct &p : host.products)
                (p.record.dwConnection == PRODUCT_CONNECTION_MTP ? mtpRecords : driverRecords)++;
        } else if (host.products.size() != firstCount) {
            ++differingPasses;
        }
        if (pass == checkpoint) {
            warm = soak::TakeFigures();
            soak::PrintFigures("warm", pass, warm);
        }
    }
    host.products.clear();
    host.products.shrink_to_fit();
    soak::ProcessFigures end = soak::TakeFigures();
    soak::PrintFigures("end", passes, end);
    soak::PrintGrowth("over the whole phase", start, end);
    soak::PrintGrowth("after warm-up", warm, end);
    std::printf("  records per pass: %lu (driver route %lu, media device manager route %lu)\n",
                static_cast<unsigned long>(firstCount), static_cast<unsigned long>(driverRecords),
                static_cast<unsigned long>(mtpRecords));
    std::printf("  passes reporting a different number of records: %lu; passes not answering S_OK: %lu\n",
                differingPasses, failedPasses);

    ULONG left = plugin->Release();
    VLFreeUnusedLibraries();
    std::printf("  references left after the host's release: %lu; module still loaded: %s\n",
                static_cast<unsigned long>(left), GetModuleHandleA("MOSKA.pid") ? "yes" : "no");
    return true;
}

bool RunCycles(unsigned long cycles)
{
    const unsigned long checkpoint = Checkpoint(cycles);
    std::printf("Phase 2: %lu cycles of VLCreateInstance, Release, VLFreeUnusedLibraries\n", cycles);
    soak::PrintHeader("cycles");
    soak::ProcessFigures start = soak::TakeFigures(), warm = start;
    soak::PrintFigures("start", 0, start);
    unsigned long failedCreates = 0, stillLoaded = 0, done = 0;
    int firstFailure = VLINTRFC_OK;
    bool outOfTls = false;
    for (unsigned long cycle = 1; cycle <= cycles; ++cycle) {
        // A load that finds no free index ends the process inside the
        // module's runtime start-up; stop first and say so.
        if (!soak::TlsIndexLeft()) {
            outOfTls = true;
            break;
        }
        IProductIdentification *plugin = nullptr;
        tagVLINTRFCRESULT r = VLCreateInstance(CLSID_MOSKA, nullptr, CLSCTX_INPROC_SERVER,
                                               IID_IProductIdentification, reinterpret_cast<void **>(&plugin));
        if (r != VLINTRFC_OK || !plugin) {
            if (failedCreates++ == 0)
                firstFailure = r;
        } else {
            plugin->Release();
        }
        VLFreeUnusedLibraries();
        if (GetModuleHandleA("MOSKA.pid"))
            ++stillLoaded;
        done = cycle;
        if (cycle == checkpoint) {
            warm = soak::TakeFigures();
            soak::PrintFigures("warm", cycle, warm);
        }
    }
    soak::ProcessFigures end = soak::TakeFigures();
    soak::PrintFigures("end", done, end);
    if (outOfTls)
        std::printf("  STOPPED after %lu cycles: no thread-local storage index left for the next load\n", done);
    soak::PrintGrowth("over the whole phase", start, end);
    if (done >= checkpoint)
        soak::PrintGrowth("after warm-up", warm, end);
    std::printf("  failed creations: %lu (first result %d); cycles after which MOSKA.pid stayed loaded: %lu\n",
                failedCreates, firstFailure, stillLoaded);
    return failedCreates == 0 && !outOfTls;
}

// The same load and free, of a module that holds only the C++ runtime.
void RunControl(unsigned long cycles)
{
    const std::string probe = sim::SimDirectory() + "\\soak_runtime_probe.dll";
    std::printf("Control: %lu loads and frees of a module holding only the C++ runtime (%s)\n", cycles,
                "soak_runtime_probe.dll");
    soak::PrintHeader("cycles");
    soak::ProcessFigures start = soak::TakeFigures();
    soak::PrintFigures("start", 0, start);
    unsigned long done = 0;
    for (unsigned long cycle = 1; cycle <= cycles && soak::TlsIndexLeft(); ++cycle) {
        HMODULE module = LoadLibraryA(probe.c_str());
        if (!module) {
            std::printf("  cannot load %s (error %lu)\n", probe.c_str(), GetLastError());
            return;
        }
        FreeLibrary(module);
        done = cycle;
    }
    soak::ProcessFigures end = soak::TakeFigures();
    soak::PrintFigures("end", done, end);
    soak::PrintGrowth("over the control", start, end);
}

int Run(const std::string &scenario)
{
    const unsigned long passes = CountFromEnvironment("SOAK_PASSES", 10000);
    const unsigned long cycles = CountFromEnvironment("SOAK_CYCLES", passes);

    // A host of the plug-in runs with COM initialised on its thread.
    HRESULT com = CoInitialize(nullptr);
    InstalledScenario installed(scenario);
    Registration registration;
    bool ok = registration.ok();
    if (ok && !FoundInCategory()) {
        std::fprintf(stderr, "soak: the plug-in is not in %s after registration\n", kCategory);
        ok = false;
    }
    if (ok)
        ok = RunPasses(passes);
    // Before the cycles: those may use up what a load needs.
    if (ok)
        RunControl(CountFromEnvironment("SOAK_CONTROL_CYCLES", 100));
    if (ok)
        ok = RunCycles(cycles);
    if (SUCCEEDED(com))
        CoUninitialize();
    return ok ? 0 : 1;
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: soak SCENARIO\n");
        return 2;
    }
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    try {
        return Run(argv[1]);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "soak: %s\n", e.what());
        return 1;
    }
}
