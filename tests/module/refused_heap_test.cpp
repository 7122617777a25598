// Every export family of MOSKA.pid with the whole heap refused: every malloc,
// calloc, realloc and _strdup that MOSKA.pid imports fails, so that its own
// code and the C++ runtime linked into it find no memory at all, as in a host
// whose heap is exhausted. Each function must answer its documented failure
// result (or succeed where it needs no memory), never end the process.
//
// The runtime does some of its setting up on first use, so each row runs in
// a fresh process of this program: as the first call of the process, after a
// warm-up call with all the memory it wants, and after that warm-up on a
// thread of its own (a host's other thread, which the runtime has not seen).
#include <gtest/gtest.h>
#include <windows.h>
#include <objbase.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "component_registry/vl_registry.h"
#include "device_access/pdc.h"
#include "module/product_identification.h"
#include "sim/rig/rig.h"
#include "sim/rig/scenario.h"
#include "sim/test_component/test_component_ids.h"
#include "tests/component_registry/component_library_files.h"
#include "tests/component_registry/id_texts.h"
#include "tests/component_registry/registry_scratch.h"
#include "tests/device_access/player_scenario.h"
#include "tests/device_access/sim_player.h"
#include "tests/support/import_patch.h"
#include "tests/support/program_run.h"
#include "tests/support/scenario_file.h"

namespace {

// --- the refused heap -------------------------------------------------------

void *__cdecl NoMalloc(size_t) { return nullptr; }
void *__cdecl NoCalloc(size_t, size_t) { return nullptr; }
void *__cdecl NoRealloc(void *, size_t) { return nullptr; }
char *__cdecl NoStrdup(const char *) { return nullptr; }

// Every allocation MOSKA.pid asks its C runtime for fails while this lives.
class RefusedHeap {
public:
    explicit RefusedHeap(HMODULE module)
        : malloc_(module, "msvcrt.dll", "malloc", reinterpret_cast<const void *>(&NoMalloc)),
          calloc_(module, "msvcrt.dll", "calloc", reinterpret_cast<const void *>(&NoCalloc)),
          realloc_(module, "msvcrt.dll", "realloc", reinterpret_cast<const void *>(&NoRealloc)),
          strdup_(module, "msvcrt.dll", "_strdup", reinterpret_cast<const void *>(&NoStrdup))
    {
    }
    bool active() const { return malloc_.active() && calloc_.active() && realloc_.active(); }

private:
    moskatest::ImportPatch malloc_, calloc_, realloc_, strdup_;
};

// --- what a row checks --------------------------------------------------------

// The row's findings go to standard output, one line each; a line starting
// with "FAIL" fails the row.
int g_failures;

void Check(bool ok, const char *what, long result, DWORD error)
{
    std::printf("%s %s: result %ld, last error %lu\n", ok ? "ok  " : "FAIL", what, result, error);
    std::fflush(stdout);
    if (!ok)
        ++g_failures;
}

template <class Function>
Function Export(HMODULE module, const char *name)
{
    return reinterpret_cast<Function>(reinterpret_cast<void (*)()>(GetProcAddress(module, name)));
}

// One row: its call (under the refused heap, and with memory for the
// warm-up, where `refused` is false), and what it needs made before each.
struct Row {
    const char *name;
    std::function<void(HMODULE module, bool refused)> call;
    // Made with memory before each call, warm-up and refused alike.
    std::function<void(HMODULE module)> prepare;
};

// {44444444-5555-6666-7777-888888888801}
const GUID kClsid = {0x44444444, 0x5555, 0x6666, {0x77, 0x77, 0x88, 0x88, 0x88, 0x88, 0x88, 0x01}};

void RegistryFunctions(HMODULE module, bool refused)
{
    auto save = Export<decltype(&VLSaveComponentPropertyValue)>(module, "VLSaveComponentPropertyValue");
    auto read = Export<decltype(&VLRetrieveComponentPropertyValue)>(module, "VLRetrieveComponentPropertyValue");
    auto enumerate = Export<decltype(&VLEnumComponents)>(module, "VLEnumComponents");
    auto setText = Export<decltype(&VLSetRegistryStringValueData)>(module, "VLSetRegistryStringValueData");
    auto generate = Export<decltype(&VLGenerateObjectID)>(module, "VLGenerateObjectID");
    unsigned char data[] = "mine";
    tagVLINTRFCRESULT r = save(kClsid, "p", VLVT_STRING, data, sizeof data);
    Check(r == (refused ? VLINTRFC_REGISTRY_ERROR : VLINTRFC_OK), "VLSaveComponentPropertyValue", r, 0);
    unsigned char buffer[16];
    unsigned long size = 0;
    tagVLVALUETYPE type = VLVT_OTHER;
    r = read(kClsid, "p", &type, buffer, sizeof buffer, &size);
    Check(r == (refused ? VLINTRFC_REGISTRY_ERROR : VLINTRFC_OK), "VLRetrieveComponentPropertyValue", r, 0);
    unsigned long count = 0;
    r = enumerate("CATEGORY_Test", nullptr, &count);
    Check(r == VLINTRFC_NOT_REGISTERED || (!refused && r == VLINTRFC_OK), "VLEnumComponents", r, 0);
    r = setText(HKEY_CURRENT_USER, "SOFTWARE\\T", "v", "text");
    Check(r == VLINTRFC_OK || (refused && r == VLINTRFC_REGISTRY_ERROR), "VLSetRegistryStringValueData", r, 0);
    GUID id;
    r = generate(kClsid, "player", &id, 0);
    Check(r == (refused ? VLINTRFC_REGISTRY_ERROR : VLINTRFC_OK), "VLGenerateObjectID", r, 0);
}

// The test component, registered under a copy of its own.
struct Component {
    vltest::LibraryFiles files;
    std::string path;
    Component()
    {
        std::string folder = files.MakeTempFolder("moska_refused_heap_");
        path = files.Place("test_component.dll", folder, "refused_heap_component.dll");
    }
};

void RegisterComponent(const std::string &file)
{
    const std::string key =
        "SOFTWARE\\Vantrel Tech\\Component Installed\\" + vltest::PlatformText(CLSID_TestComponentAlpha);
    RegSetKeyValueA(HKEY_LOCAL_MACHINE, key.c_str(), "File", REG_SZ, file.c_str(),
                    static_cast<DWORD>(file.size() + 1));
}

void CreateInstance(HMODULE module, bool refused)
{
    auto create = Export<decltype(&VLCreateInstance)>(module, "VLCreateInstance");
    IUnknown *object = reinterpret_cast<IUnknown *>(1);
    tagVLINTRFCRESULT r = create(CLSID_TestComponentAlpha, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                                 reinterpret_cast<void **>(&object));
    if (r == VLINTRFC_OK && object) {
        Check(!refused, "VLCreateInstance", r, 0);
        object->Release();
    } else {
        Check(refused && r == VLINTRFC_CREATE_INSTANCE_FAILED && object == nullptr, "VLCreateInstance", r, 0);
    }
}

// A component created and released with memory leaves its library loaded
// for VLFreeUnusedLibraries to free.
const char *g_componentPath;

void CreateAndRelease(HMODULE module)
{
    auto create = Export<decltype(&VLCreateInstance)>(module, "VLCreateInstance");
    IUnknown *object = nullptr;
    if (create(CLSID_TestComponentAlpha, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
               reinterpret_cast<void **>(&object)) == VLINTRFC_OK && object)
        object->Release();
}

void FreeUnusedLibraries(HMODULE module, bool)
{
    auto freeUnused = Export<decltype(&VLFreeUnusedLibraries)>(module, "VLFreeUnusedLibraries");
    const bool loaded = GetModuleHandleA(g_componentPath) != nullptr;
    freeUnused();
    Check(loaded && GetModuleHandleA(g_componentPath) == nullptr, "VLFreeUnusedLibraries frees the library",
          loaded, 0);
}

// A player of the driver double, and the device access library's exports.
using Open = int(__stdcall *)(pdc_channel *, const char *);
using Channel = int(__stdcall *)(pdc_channel *);
using Command = int(__stdcall *)(pdc_channel *, const void *, uint8_t *);
sim_test::SimPlayer *g_player;
pdc_channel *g_channel;

// A device call refused for want of memory.
bool RefusedForMemory(int result, DWORD error)
{
    return result == PDC_SYSTEM_ERROR && error == ERROR_NOT_ENOUGH_MEMORY;
}

// pdc_open makes the device's mutex name from the heap.
void DeviceOpen(HMODULE module, bool refused)
{
    auto open = Export<Open>(module, "pdc_open");
    auto close = Export<Channel>(module, "pdc_close");
    pdc_channel *ch = new pdc_channel();
    SetLastError(0);
    int r = open(ch, g_player->path().c_str());
    DWORD error = GetLastError();
    Check(refused ? RefusedForMemory(r, error) : r == PDC_OK, "pdc_open", r, error);
    if (r == PDC_OK)
        close(ch);
    else
        Check(ch->write_handle == nullptr || ch->write_handle == INVALID_HANDLE_VALUE, "pdc_open left no device",
              0, 0);
    delete ch;
}

// The channel is opened with memory; its lock, a command and the close then
// run under the row's heap. The calling thread has never locked through this
// channel, so its first lock needs a hold entry: without memory the lock is
// refused before the mutex is waited for, and so is the command, which locks.
void OpenWithMemory(HMODULE module)
{
    g_channel = new pdc_channel();
    if (Export<Open>(module, "pdc_open")(g_channel, g_player->path().c_str()) != PDC_OK)
        std::printf("FAIL pdc_open with memory\n"), ++g_failures;
}

// Whether a thread other than the caller can take the channel's mutex: a
// lock that was refused must have left it free.
DWORD WINAPI TakeAndGiveBack(void *mutex)
{
    if (WaitForSingleObject(mutex, 0) != WAIT_OBJECT_0)
        return 0;
    ReleaseMutex(mutex);
    return 1;
}

bool MutexFreeForAnotherThread(void *mutex)
{
    HANDLE thread = CreateThread(nullptr, 0, TakeAndGiveBack, mutex, 0, nullptr);
    if (!thread)
        return false;
    DWORD taken = 0;
    WaitForSingleObject(thread, INFINITE);
    GetExitCodeThread(thread, &taken);
    CloseHandle(thread);
    return taken == 1;
}

void DeviceLockAndCommand(HMODULE module, bool refused)
{
    auto close = Export<Channel>(module, "pdc_close");
    auto lock = Export<Channel>(module, "pdc_lock");
    auto unlock = Export<Channel>(module, "pdc_unlock");
    auto command = Export<Command>(module, "pdc_cmd_0500");
    SetLastError(0);
    int r = lock(g_channel);
    DWORD error = GetLastError();
    Check(refused ? RefusedForMemory(r, error) : r == PDC_OK, "pdc_lock", r, error);
    if (r == PDC_OK)
        unlock(g_channel);
    Check(MutexFreeForAnotherThread(g_channel->mutex), "the device's mutex free after pdc_lock", r, 0);
    g_player->reply({0, 5});
    uint8_t status[2] = {};
    SetLastError(0);
    r = command(g_channel, "\xA1\xA2\xA3\xA4", status);
    error = GetLastError();
    Check(refused ? RefusedForMemory(r, error) : r == PDC_OK && status[1] == 5, "pdc_cmd_0500", r, error);
    Check(MutexFreeForAnotherThread(g_channel->mutex), "the device's mutex free after pdc_cmd_0500", r, 0);
    g_player->clear();
    r = close(g_channel);
    Check(r != 0, "pdc_close", r, GetLastError());
    delete g_channel;
    g_channel = nullptr;
}

// A walk of the player driver's interfaces: storage of its own from the
// heap, which a later walk on the thread takes again from the pool.
void __stdcall CountPath(void *context, const char *, const char *) { ++*static_cast<long *>(context); }

void DeviceWalk(HMODULE module, bool refused)
{
    using Walk = int32_t(__stdcall *)(pdc_find2_callback, void *);
    auto walk = Export<Walk>(module, "pdc_find2");
    long paths = 0;
    SetLastError(0);
    const int32_t r = walk(&CountPath, &paths);
    const DWORD error = GetLastError();
    if (refused)
        Check(r == PDC_FIND_COMPLETE || (r == PDC_FIND_FAILED && error == ERROR_NOT_ENOUGH_MEMORY), "pdc_find2", r,
              error);
    else
        Check(r == PDC_FIND_COMPLETE && paths > 0, "pdc_find2 with memory finds the player", r, error);
}

// The entry-list codec works in the caller's buffers and needs no memory.
void EntryListCodec(HMODULE module, bool)
{
    using Build = int32_t(__stdcall *)(const pdc_tag_item *, uint32_t, void *, uint32_t);
    using Parse = int32_t(__stdcall *)(pdc_tag_slot *, uint32_t, const void *, uint32_t);
    using Length = uint32_t(__stdcall *)(const void *);
    auto build = Export<Build>(module, "pdc_tlist_build");
    auto parse = Export<Parse>(module, "pdc_tlist_parse");
    auto length = Export<Length>(module, "pdc_list_length");
    const pdc_tag_item items[] = {{1, "x", 1, PDC_TAG_RAW}, {2, "yz", 2, PDC_TAG_RAW}};
    uint8_t list[64] = {};
    int32_t built = build(items, 2, list, sizeof list);
    Check(built > 0, "pdc_tlist_build", built, 0);
    uint32_t total = length(list);
    Check(total == static_cast<uint32_t>(built), "pdc_list_length", static_cast<long>(total), 0);
    pdc_tag_slot slots[2] = {};
    int32_t parsed = parse(slots, 2, list, static_cast<uint32_t>(built));
    Check(parsed == built, "pdc_tlist_parse", parsed, 0);
}

// The plug-in's objects: the class factory, then each interface's method.
struct Plugin {
    HMODULE module;
    IClassFactory *factory = nullptr;
    IUnknown *object = nullptr;
    explicit Plugin(HMODULE m) : module(m) {}
    bool Create()
    {
        auto getClassObject = Export<LPFNGETCLASSOBJECT>(module, "DllGetClassObject");
        if (FAILED(getClassObject(CLSID_MOSKA, IID_IClassFactory, reinterpret_cast<void **>(&factory))))
            return false;
        HRESULT hr = factory->CreateInstance(nullptr, IID_IUnknown, reinterpret_cast<void **>(&object));
        return SUCCEEDED(hr);
    }
    ~Plugin()
    {
        if (object)
            object->Release();
        if (factory)
            factory->Release();
    }
};

void ClassObject(HMODULE module, bool refused)
{
    auto getClassObject = Export<LPFNGETCLASSOBJECT>(module, "DllGetClassObject");
    IClassFactory *factory = reinterpret_cast<IClassFactory *>(1);
    HRESULT hr = getClassObject(CLSID_MOSKA, IID_IClassFactory, reinterpret_cast<void **>(&factory));
    Check(hr == S_OK ? factory != nullptr : (refused && hr == E_OUTOFMEMORY && factory == nullptr),
          "DllGetClassObject", hr, 0);
    if (hr != S_OK)
        return;
    IUnknown *object = reinterpret_cast<IUnknown *>(1);
    hr = factory->CreateInstance(nullptr, IID_IUnknown, reinterpret_cast<void **>(&object));
    Check(hr == S_OK ? object != nullptr : (refused && hr == E_OUTOFMEMORY && object == nullptr),
          "IClassFactory::CreateInstance", hr, 0);
    if (hr == S_OK)
        object->Release();
    factory->Release();
}

// Records reported: the demo's players with memory, none without.
long g_products;
int32_t __stdcall OnProduct(const ProductInfo *, uint32_t)
{
    ++g_products;
    return 1;
}
void __stdcall OnDecision(const ProductDecision *, uint32_t) {}
void __stdcall OnChange(uint32_t, const ProductInfo *, uint32_t) {}

// The object is made with memory (a host that has one): the pass is then the
// first of the process.
Plugin *g_plugin;

void EnumerateProducts(HMODULE, bool refused)
{
    IProductIdentification *identification = nullptr;
    g_plugin->object->QueryInterface(IID_IProductIdentification, reinterpret_cast<void **>(&identification));
    g_products = 0;
    HRESULT hr = identification->EnumerateProducts(OnProduct, 0);
    Check(hr == S_OK, "EnumerateProducts", hr, 0);
    Check(refused || g_products > 0, "EnumerateProducts with memory reports the players", g_products, 0);
    identification->Release();
}

void ExplainProducts(HMODULE, bool refused)
{
    IProductExplanation *explanation = nullptr;
    g_plugin->object->QueryInterface(IID_IProductExplanation, reinterpret_cast<void **>(&explanation));
    g_products = 0;
    HRESULT hr = explanation->ExplainProducts(OnProduct, OnDecision, 0);
    Check(hr == S_OK, "ExplainProducts", hr, 0);
    Check(refused || g_products > 0, "ExplainProducts with memory reports the players", g_products, 0);
    explanation->Release();
}

void StartWatch(HMODULE, bool refused)
{
    IProductWatch *watch = nullptr;
    g_plugin->object->QueryInterface(IID_IProductWatch, reinterpret_cast<void **>(&watch));
    HRESULT hr = watch->StartWatch(OnChange, 0);
    Check(hr == S_OK ? !refused : FAILED(hr), "StartWatch", hr, 0);
    if (hr == S_OK)
        watch->EndWatch();
    watch->Release();
}

const Row kRows[] = {
    {"RegistryFunctions", RegistryFunctions},
    {"VLCreateInstance", CreateInstance},
    {"VLFreeUnusedLibraries", FreeUnusedLibraries, CreateAndRelease},
    {"pdc_open", DeviceOpen},
    {"pdc_lockAndCommand", DeviceLockAndCommand, OpenWithMemory},
    {"pdc_find2", DeviceWalk},
    {"EntryListCodec", EntryListCodec},
    {"DllGetClassObject", ClassObject},
    {"EnumerateProducts", EnumerateProducts},
    {"ExplainProducts", ExplainProducts},
    {"StartWatch", StartWatch},
};

// --- one row in this process ----------------------------------------------------

// The first call of the process, a call after a warm-up call on the same
// thread, or, after a warm-up call, the first call on another thread.
enum class Mode { First, AfterWarmUp, OnAnotherThread };

struct ThreadCall {
    const Row *row;
    HMODULE module;
};

// 1 unless the call returned: a thread that a crash ends has another code.
DWORD WINAPI CallOnThread(void *argument)
{
    auto *call = static_cast<ThreadCall *>(argument);
    call->row->call(call->module, true);
    return 1;
}

int RunRow(const std::string &name, Mode mode)
{
    const bool warm = mode != Mode::First;
    const Row *row = nullptr;
    for (const Row &r : kRows)
        if (name == r.name)
            row = &r;
    if (!row) {
        std::printf("FAIL no row %s\n", name.c_str());
        return 2;
    }
    HMODULE module = LoadLibraryA(moskatest::ModulePath().c_str());
    if (!module) {
        std::printf("FAIL MOSKA.pid not loaded: %lu\n", GetLastError());
        return 2;
    }
    // What the rows need around them, made with memory.
    vltest::RegistryScratch *scratch = nullptr;
    Component *component = nullptr;
    sim_test::ScenarioGuard *scenario = nullptr;
    if (name.rfind("VL", 0) == 0 || name == "RegistryFunctions") {
        scratch = new vltest::RegistryScratch();
        component = new Component();
        RegisterComponent(component->path);
        g_componentPath = component->path.c_str();
    }
    if (name.rfind("pdc_", 0) == 0) {
        scenario = new sim_test::ScenarioGuard(sim_test::kScenario);
        g_player = new sim_test::SimPlayer(sim_test::kPlayerA);
    }
    sim::ScopedScenario *players = nullptr;
    if (name == "EnumerateProducts" || name == "ExplainProducts" || name == "StartWatch") {
        // The demo's players, so that each device's own allocations run too.
        players = new sim::ScopedScenario(sim::LoadScenario(moskatest::ScenarioFile("demo.txt")));
        CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        g_plugin = new Plugin(module);
        if (!g_plugin->Create()) {
            std::printf("FAIL the plug-in object was not made with memory\n");
            return 2;
        }
    }
    if (warm) {
        std::printf("-- warm-up, with memory\n");
        if (row->prepare)
            row->prepare(module);
        row->call(module, false);
        if (g_failures)
            return 1;
    }
    if (row->prepare)
        row->prepare(module);
    std::printf("-- every allocation refused\n");
    std::fflush(stdout);
    {
        RefusedHeap refused(module);
        if (!refused.active()) {
            std::printf("FAIL MOSKA.pid's allocations could not be refused\n");
            return 2;
        }
        if (mode == Mode::OnAnotherThread) {
            ThreadCall call{row, module};
            HANDLE thread = CreateThread(nullptr, 0, &CallOnThread, &call, 0, nullptr);
            if (!thread) {
                std::printf("FAIL no thread: %lu\n", GetLastError());
                return 2;
            }
            WaitForSingleObject(thread, INFINITE);
            DWORD code = 0;
            GetExitCodeThread(thread, &code);
            CloseHandle(thread);
            if (code != 1) {
                std::printf("FAIL the call's thread ended with 0x%lx\n", code);
                return 1;
            }
        } else {
            row->call(module, true);
        }
    }
    std::printf("-- done\n");
    std::fflush(stdout);
    delete g_plugin;
    delete players;
    delete g_player;
    delete scenario;
    delete component;
    delete scratch;
    return g_failures ? 1 : 0;
}

// --- the table: each row in a process of its own ----------------------------------

struct RowRun {
    const char *row;
    Mode mode;
};

const char *const kModeArguments[] = {"--first", "--warm", "--thread"};
const char *const kModeNames[] = {"_FirstCall", "_AfterWarmUp", "_OnAnotherThread"};

class RefusedHeapRow : public ::testing::TestWithParam<RowRun> {};

std::string RowRunName(const ::testing::TestParamInfo<RowRun> &info)
{
    return std::string(info.param.row) + kModeNames[static_cast<int>(info.param.mode)];
}

}  // namespace

TEST_P(RefusedHeapRow, AnswersItsFailureResult)
{
    const RowRun &run = GetParam();
    moskatest::ProgramRun result = moskatest::RunProgram(
        "module_refused_heap_test.exe", {"--row", run.row, kModeArguments[static_cast<int>(run.mode)]});
    // Wine reports a crash on standard error, also one that ended only a thread.
    const bool done = result.status == 0 && result.out.find("-- done") != std::string::npos &&
                      result.err.find("Unhandled") == std::string::npos;
    EXPECT_TRUE(done) << std::hex << "exit status 0x" << result.status << std::dec << "\n"
                      << result.out << result.err;
    if (done)
        std::printf("%s", result.out.c_str());
}

namespace {
std::vector<RowRun> AllRuns()
{
    std::vector<RowRun> runs;
    for (const Row &r : kRows) {
        runs.push_back({r.name, Mode::First});
        runs.push_back({r.name, Mode::AfterWarmUp});
        runs.push_back({r.name, Mode::OnAnotherThread});
    }
    return runs;
}
}  // namespace

INSTANTIATE_TEST_SUITE_P(EveryExportFamily, RefusedHeapRow, ::testing::ValuesIn(AllRuns()), RowRunName);

int main(int argc, char **argv)
{
    if (argc == 4 && std::strcmp(argv[1], "--row") == 0) {
        // A crash ends the row at once, with its code as the exit status,
        // rather than waiting for a debugger.
        SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
        for (int mode = 0; mode < 3; ++mode)
            if (std::strcmp(argv[3], kModeArguments[mode]) == 0)
                return RunRow(argv[2], static_cast<Mode>(mode));
        return 2;
    }
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
