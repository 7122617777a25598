// soak: a long run of the plug-in as a host drives it, watching the process's
// handle count and private memory for growth.
//
//   soak.exe SCENARIO RACE-SCENARIO
//
// Installs SCENARIO, registers MOSKA.pid (beside this program) in the
// component registry, then
//   1. creates the plug-in once with VLCreateInstance and runs SOAK_PASSES
//      EnumerateProducts passes on it (default 10000), copying every record
//      the way a host keeps what it is shown;
//   2. installs RACE-SCENARIO and runs SOAK_PASSES passes more, shared out
//      among SOAK_THREADS host threads (default 4), each on a plug-in object
//      of its own, while another thread plugs and unplugs the scenario's
//      players marked "comes_and_goes" on both routes every few milliseconds
//      and makes the media service manager or the device manager fail a call
//      for a while now and then; half the host threads run in COM's
//      multithreaded apartment, and every eighth pass of each the host
//      answers "stop" to every record; every other pass asks why, through
//      IProductExplanation. Every record is checked in the callback: well
//      formed, and a player the scenario held (the records of one pass over
//      the whole scenario before the churn begins), named once in its
//      pass; every decision is well
//      formed, and each record has its "reported" one;
//   3. runs SOAK_CREATION_ROUNDS (default: SOAK_PASSES) rounds on each of
//      SOAK_THREADS host threads started together, each round creating one
//      to three objects with VLCreateInstance, calling into them, releasing
//      them and calling VLFreeUnusedLibraries: once with the test component
//      (a library that does not keep itself loaded), once with MOSKA.pid,
//      counting the loads and frees of each library;
//   4. runs SOAK_CYCLES (default: SOAK_PASSES) cycles of VLCreateInstance,
//      Release and VLFreeUnusedLibraries;
//   5. (before the cycles) watches RACE-SCENARIO with IProductWatch while
//      SOAK_WATCH_EVENTS (default 5000) plugs and pulls are made on both
//      routes, one at a time, each waited for (tests/soak/watch_phase.h).
// Before the cycles, a control: SOAK_CONTROL_CYCLES (default 100) loads and
// frees of a module that holds only the C++ runtime, built like MOSKA.pid but
// not kept in the process the way MOSKA.pid keeps itself from its first load:
// it shows what each real unload would lose.
// Prints the figures at the start, after 1,000 (a tenth, for shorter runs)
// and at the end of each phase; the concurrent phase takes them while every
// host thread waits and the scenario is whole again.
// Takes the registration and the scenario down again on every way out.
// Exits non-zero when the plug-in cannot be registered or created, when a
// concurrent pass was handed a record or decision it should not have been or
// did not answer S_OK, when a concurrent creation failed or left a load
// unfreed, freed twice or listed, or when the cycles had to stop because the
// process ran out of what a load needs.
//
// The host side of the component registry library is linked into this
// program, so each cycle goes through the library's own load and free of
// MOSKA.pid, as a host's would.
#include <windows.h>
#include <objbase.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "component_registry/vl_registry.h"
#include "module/product_identification.h"
#include "platform/library_handle.h"
#include "sim/rig/live_scenario.h"
#include "sim/rig/rig.h"
#include "sim/test_component/test_component_ids.h"
#include "tests/component_registry/component_library_files.h"
#include "tests/component_registry/concurrent_creation.h"
#include "tests/component_registry/id_texts.h"
#include "tests/soak/process_figures.h"
#include "tests/soak/watch_phase.h"
#include "tests/support/pass_tally.h"
#include "tests/support/player_churn.h"
#include "tests/support/program_run.h"
#include "tests/support/record_check.h"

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

// What a host keeps of the records: each is valid only during the call.
struct Host {
    std::vector<moskatest::KeptRecord> products;
};

int32_t __stdcall KeepRecord(const ProductInfo *info, uint32_t context)
{
    Host *host = reinterpret_cast<Host *>(static_cast<uintptr_t>(context));
    if (info)
        host->products.emplace_back(*info);
    return 1;
}

HRESULT CallModuleEntry(const char *name)
{
    moska::LibraryHandle module(LoadLibraryA(moskatest::ModulePath().c_str()));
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
            for (const moskatest::KeptRecord &p : host.products)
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

// --- phase 2: concurrent passes while players come and go -----------------

// Where the host threads wait for the figures to be taken.
class Gate {
public:
    explicit Gate(unsigned threads) : threads_(threads) {}
    // A host thread's stop: returns once the gate is opened.
    void Arrive()
    {
        std::unique_lock<std::mutex> hold(lock_);
        const unsigned long round = round_;
        ++arrived_;
        changed_.notify_all();
        changed_.wait(hold, [&] { return round_ != round; });
    }
    void WaitForEveryThread()
    {
        std::unique_lock<std::mutex> hold(lock_);
        changed_.wait(hold, [&] { return arrived_ == threads_; });
    }
    void Open()
    {
        std::lock_guard<std::mutex> hold(lock_);
        arrived_ = 0;
        ++round_;
        changed_.notify_all();
    }

private:
    const unsigned threads_;
    std::mutex lock_;
    std::condition_variable changed_;
    unsigned arrived_ = 0;
    unsigned long round_ = 0;
};

bool RunConcurrentPasses(const std::string &scenarioPath, unsigned long passes, unsigned threads)
{
    const sim::Scenario scenario = sim::LoadScenario(scenarioPath);
    sim::InstallScenario(scenario);
    const unsigned long perThread = (passes + threads - 1) / threads;
    const unsigned long checkpoint = Checkpoint(perThread);
    std::printf("Phase 2: %lu passes on %u host threads while players come and go\n",
                perThread * threads, threads);

    // Every object is made here, before any host thread runs, so that the
    // warm and the end figures count the same objects; phase 3 creates on
    // host threads.
    std::vector<IProductIdentification *> plugins(threads, nullptr);
    std::vector<IProductExplanation *> explanations(threads, nullptr);
    bool ok = true;
    for (unsigned t = 0; t < threads && ok; ++t) {
        tagVLINTRFCRESULT r = VLCreateInstance(CLSID_MOSKA, nullptr, CLSCTX_INPROC_SERVER,
                                               IID_IProductIdentification, reinterpret_cast<void **>(&plugins[t]));
        if (r != VLINTRFC_OK || !plugins[t]) {
            std::fprintf(stderr, "soak: VLCreateInstance failed: %d\n", static_cast<int>(r));
            ok = false;
        } else if (plugins[t]->QueryInterface(IID_IProductExplanation, reinterpret_cast<void **>(&explanations[t])) !=
                   S_OK) {
            std::fprintf(stderr, "soak: the plug-in has no IProductExplanation\n");
            ok = false;
        }
    }

    moskatest::HeldPlayers held;
    moskatest::PassTally learnt;
    if (ok) {
        learnt.learn = &held;
        learnt.Pass(plugins[0], nullptr);
        ok = learnt.clean() && learnt.records() > 0;
        if (!ok)
            std::fprintf(stderr, "soak: a pass over the whole race scenario found no player, or a false one: %s\n",
                         learnt.firstRejection.c_str());
    }
    const unsigned long comesAndGoes = static_cast<unsigned long>(moskatest::PlayerChurn::ComingAndGoing(scenario));
    std::printf("  players the scenario holds: %lu on the driver route, %lu behind the device manager; "
                "%lu players and devices come and go\n",
                static_cast<unsigned long>(held.Count(PRODUCT_CONNECTION_DRIVER)),
                static_cast<unsigned long>(held.Count(PRODUCT_CONNECTION_MTP)), comesAndGoes);

    std::vector<moskatest::PassTally> tallies(threads);
    moskatest::ChurnCounts churned;
    std::string churnError;
    unsigned long seedUsed = 0;
    if (ok) {
        soak::PrintHeader("passes");
        soak::ProcessFigures start = soak::TakeFigures(), warm = start, end = start;
        soak::PrintFigures("start", 0, start);
        sim::LiveScenario live(scenario);
        seedUsed = CountFromEnvironment("SOAK_SEED", GetTickCount());
        moskatest::PlayerChurn churn(live, scenario, static_cast<uint32_t>(seedUsed));
        Gate gate(threads);

        std::vector<std::thread> hosts;
        for (unsigned t = 0; t < threads; ++t)
            hosts.emplace_back([&, t] {
                // A host of the plug-in runs with COM initialised on its
                // thread: a window thread in an apartment of its own, a
                // service's worker in the multithreaded one.
                HRESULT com = CoInitializeEx(nullptr, t % 2 ? COINIT_MULTITHREADED : COINIT_APARTMENTTHREADED);
                moskatest::PassTally &tally = tallies[t];
                tally.held = &held;
                for (unsigned long pass = 1; pass <= perThread; ++pass) {
                    // Now and then a host that has seen enough ends the pass early.
                    tally.stopping = pass % 8 == 0;
                    tally.Pass(plugins[t], pass % 2 == 0 ? explanations[t] : nullptr);
                    if (pass == checkpoint)
                        gate.Arrive();
                }
                gate.Arrive();
                if (SUCCEEDED(com))
                    CoUninitialize();
            });
        // Figures only while every host thread waits and the scenario is
        // back as installed, so the warm and the end figures count the same
        // threads, objects and doubles.
        gate.WaitForEveryThread();
        churn.Pause();
        warm = soak::TakeFigures();
        soak::PrintFigures("warm", checkpoint * threads, warm);
        churn.Resume();
        gate.Open();
        gate.WaitForEveryThread();
        churn.Pause();
        end = soak::TakeFigures();
        soak::PrintFigures("end", perThread * threads, end);
        gate.Open();
        for (std::thread &h : hosts)
            h.join();
        churn.Stop();
        churned = churn.counts();
        churnError = churn.error();
        soak::PrintGrowth("over the whole phase", start, end);
        soak::PrintGrowth("after warm-up", warm, end);
    }

    moskatest::PassTally total;
    for (const moskatest::PassTally &t : tallies)
        total.Add(t);
    if (!total.firstRejection.empty())
        std::fprintf(stderr, "soak: the first %s\n", total.firstRejection.c_str());
    std::printf("  host threads: %u, each with its own plug-in object, all made by VLCreateInstance before the "
                "threads start\n",
                threads);
    std::printf("  passes: %lu; passes not answering S_OK: %lu\n", total.passes, total.failedPasses);
    std::printf("  records: %lu (driver route %lu, media device manager route %lu); records rejected: %lu\n",
                total.records(), total.driverRecords, total.mtpRecords, total.rejected);
    std::printf("  passes through IProductExplanation: %lu, with %lu decisions; decisions rejected: %lu; "
                "passes whose records and \"reported\" decisions differ: %lu\n",
                total.explained, total.decisions, total.badDecisions, total.unexplainedPasses);
    std::printf("  plug and unplug events: %lu (driver route %lu plugged, %lu unplugged; media device manager "
                "route %lu plugged, %lu unplugged)\n",
                churned.plugEvents(), churned.driverPlugs, churned.driverUnplugs, churned.mtpPlugs,
                churned.mtpUnplugs);
    std::printf("  injected failures: %lu (media service manager %lu, device manager %lu)\n",
                churned.injectedFailures(), churned.managerFailures, churned.deviceManagerFailures);
    if (ok)
        std::printf("  the churn's seed (SOAK_SEED repeats its choices): %lu\n", seedUsed);
    if (!churnError.empty())
        std::printf("  the churn STOPPED: %s\n", churnError.c_str());

    ULONG left = 0;
    for (IProductExplanation *explanation : explanations)
        if (explanation)
            explanation->Release();
    for (IProductIdentification *plugin : plugins)
        if (plugin)
            left += plugin->Release();
    VLFreeUnusedLibraries();
    std::printf("  references left after the host's releases: %lu\n", static_cast<unsigned long>(left));
    return ok && total.clean() && churnError.empty();
}

// --- phase 3: host threads creating and freeing at once ------------------

std::string ComponentKey(const GUID &clsid)
{
    char key[512];
    unsigned long needed = 0;
    return VLQueryRegistrySubKeyNameForComponent(clsid, key, sizeof key, &needed) == VLINTRFC_OK ? key : "";
}

std::string RegisteredFile(const GUID &clsid)
{
    char file[MAX_PATH];
    unsigned long needed = 0;
    return VLGetRegistryStringValueData(HKEY_LOCAL_MACHINE, ComponentKey(clsid).c_str(), "File", file, sizeof file,
                                        &needed) == VLINTRFC_OK
               ? file
               : "";
}

// The test component's two classes, registered with a copy of its library
// for the life of the object.
class TestComponentRegistration {
public:
    TestComponentRegistration()
    {
        const std::string folder = files_.MakeTempFolder("moska_soak_");
        path_ = files_.Place("test_component.dll", folder, "soak_component_" + vltest::Pid() + ".dll");
        for (const GUID &clsid : classes)
            ok_ = ok_ && !path_.empty() && vltest::RegisterLibrary(clsid, path_) == VLINTRFC_OK;
    }
    ~TestComponentRegistration()
    {
        for (const GUID &clsid : classes)
            VLDeleteRegistryKey(HKEY_LOCAL_MACHINE, ComponentKey(clsid).c_str());
    }
    TestComponentRegistration(const TestComponentRegistration &) = delete;
    TestComponentRegistration &operator=(const TestComponentRegistration &) = delete;
    bool ok() const { return ok_; }
    const std::string &path() const { return path_; }

    const std::vector<GUID> classes{CLSID_TestComponentAlpha, CLSID_TestComponentBeta};

private:
    vltest::LibraryFiles files_;
    std::string path_;
    bool ok_ = true;
};

// One run of host threads on the classes of one library; true when every
// creation and call succeeded and every load was freed exactly once.
bool RunCreationThreads(const char *what, const std::vector<GUID> &classes, const std::string &library,
                        unsigned threads, unsigned long rounds, bool keepsItselfLoaded)
{
    std::printf("  %s (%s)\n", what, library.c_str());
    soak::ProcessFigures start = soak::TakeFigures();
    soak::PrintFigures("start", 0, start);
    const vltest::ConcurrentCreationFigures f = vltest::RunConcurrentCreation(classes, library, threads, rounds);
    soak::ProcessFigures end = soak::TakeFigures();
    soak::PrintFigures("end", f.rounds * f.threads, end);
    soak::PrintGrowth("over the run", start, end);
    std::printf("    host threads: %u; rounds: %lu each; objects created, called and released: %lu\n", f.threads,
                f.rounds, f.objects);
    std::printf("    failed creations: %lu; failed calls: %lu\n", f.failedCreations, f.failedCalls);
    std::printf("    loads: %ld; frees: %ld; list entries after the last VLFreeUnusedLibraries: %lu; "
                "library still loaded: %s\n",
                f.loads, f.frees, static_cast<unsigned long>(f.entriesLeft), f.stillLoaded ? "yes" : "no");
    if (!keepsItselfLoaded)
        std::printf("    times the library was mapped into the process: %lu\n", f.mappings);
    if (!f.counted)
        std::printf("    the loads and frees could not be counted\n");
    return f.counted && f.failedCreations == 0 && f.failedCalls == 0 && f.loads == f.frees &&
           f.loads == static_cast<long>(f.objects) && f.entriesLeft == 0 && (keepsItselfLoaded || !f.stillLoaded);
}

bool RunConcurrentCreations(unsigned threads, unsigned long rounds)
{
    std::printf("Phase 3: %lu rounds of creation and release on %u host threads at once, each freeing unused "
                "libraries\n",
                rounds, threads);
    soak::PrintHeader("rounds");
    TestComponentRegistration component;
    if (!component.ok()) {
        std::fprintf(stderr, "soak: cannot register the test component\n");
        return false;
    }
    const bool componentOk = RunCreationThreads("the test component, which does not keep itself loaded",
                                                component.classes, component.path(), threads, rounds, false);
    const bool moduleOk = RunCreationThreads("MOSKA.pid, which keeps itself loaded", {CLSID_MOSKA},
                                             RegisteredFile(CLSID_MOSKA), threads, rounds, true);
    return componentOk && moduleOk;
}

bool RunCycles(unsigned long cycles)
{
    const unsigned long checkpoint = Checkpoint(cycles);
    std::printf("Phase 4: %lu cycles of VLCreateInstance, Release, VLFreeUnusedLibraries\n", cycles);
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

int Run(const std::string &scenario, const std::string &raceScenario)
{
    const unsigned long passes = CountFromEnvironment("SOAK_PASSES", 10000);
    const unsigned long threads = CountFromEnvironment("SOAK_THREADS", 4);
    const unsigned long cycles = CountFromEnvironment("SOAK_CYCLES", passes);

    // A host of the plug-in runs with COM initialised on its thread.
    HRESULT com = CoInitialize(nullptr);
    sim::ScopedScenario installed(sim::LoadScenario(scenario));
    Registration registration;
    bool ok = registration.ok();
    if (ok && !FoundInCategory()) {
        std::fprintf(stderr, "soak: the plug-in is not in %s after registration\n", kCategory);
        ok = false;
    }
    if (ok)
        ok = RunPasses(passes);
    // A false record or a failed pass fails the run, after the other
    // phases have shown their figures too.
    const bool raced = ok && RunConcurrentPasses(raceScenario, passes, static_cast<unsigned>(threads));
    const bool created =
        ok && RunConcurrentCreations(static_cast<unsigned>(threads), CountFromEnvironment("SOAK_CREATION_ROUNDS", passes));
    const bool watched = ok && soak::RunWatchPhase(raceScenario, CountFromEnvironment("SOAK_WATCH_EVENTS", 5000));
    // Before the cycles: those may use up what a load needs.
    if (ok)
        RunControl(CountFromEnvironment("SOAK_CONTROL_CYCLES", 100));
    if (ok)
        ok = RunCycles(cycles);
    if (SUCCEEDED(com))
        CoUninitialize();
    return ok && raced && created && watched ? 0 : 1;
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: soak SCENARIO RACE-SCENARIO\n");
        return 2;
    }
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    try {
        return Run(argv[1], argv[2]);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "soak: %s\n", e.what());
        return 1;
    }
}
