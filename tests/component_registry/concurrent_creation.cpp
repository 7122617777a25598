#include "tests/component_registry/concurrent_creation.h"

#include <atomic>
#include <mutex>
#include <thread>

#include "component_registry/loaded_library_list.h"
#include "component_registry/vl_registry.h"
#include "sim/test_component/mapping_count.h"
#include "tests/support/import_patch.h"

namespace vltest {
namespace {

// What the stand-ins count. The handles the library was loaded at are kept,
// so that a free is matched by handle even after the library was unloaded
// and mapped again elsewhere.
struct LoadFreeCounts {
    std::string path;
    std::mutex lock;
    std::vector<HMODULE> handles;
    long loads = 0;
    long frees = 0;
};
LoadFreeCounts g_counts;

using LoadLibraryAFn = HMODULE(WINAPI *)(LPCSTR);
using FreeLibraryFn = BOOL(WINAPI *)(HMODULE);
LoadLibraryAFn g_loadLibrary = nullptr;
FreeLibraryFn g_freeLibrary = nullptr;

HMODULE WINAPI CountedLoadLibraryA(LPCSTR file)
{
    HMODULE module = g_loadLibrary(file);
    // Only a successful load that names the file by the same path text, letter case aside, is
    // counted.
    if (module && file && lstrcmpiA(file, g_counts.path.c_str()) == 0) {
        std::lock_guard<std::mutex> hold(g_counts.lock);
        ++g_counts.loads;
        // Loading a library that is already in the process gives the same handle again, so three
        // such loads add 3 to the count but store one handle.
        bool known = false;
        for (HMODULE h : g_counts.handles)
            known = known || h == module;
        if (!known)
            g_counts.handles.push_back(module);
    }
    return module;
}

// Counted before it is made: once made, the handle may name nothing.
BOOL WINAPI CountedFreeLibrary(HMODULE module)
{
    {
        std::lock_guard<std::mutex> hold(g_counts.lock);
        for (HMODULE h : g_counts.handles)
            if (h == module) {
                ++g_counts.frees;
                break;
            }
    }
    // The lock is already dropped here, so the library's own unload code does not run while it is
    // held.
    return g_freeLibrary(module);
}

// The program's import-table entries for LoadLibraryA and FreeLibrary point
// at the counting stand-ins while it lives: the component registry library
// linked into the program loads and frees through them.
class LoadFreeCounter {
public:
    explicit LoadFreeCounter(const std::string &path)
        : load_(nullptr, "KERNEL32.dll", "LoadLibraryA", reinterpret_cast<const void *>(&CountedLoadLibraryA)),
          free_(nullptr, "KERNEL32.dll", "FreeLibrary", reinterpret_cast<const void *>(&CountedFreeLibrary))
    {
        g_counts.path = path;
        g_counts.handles.clear();
        g_counts.loads = g_counts.frees = 0;
        g_loadLibrary = load_.original<LoadLibraryAFn>();
        g_freeLibrary = free_.original<FreeLibraryFn>();
    }
    bool active() const { return load_.active() && free_.active(); }
    long loads()
    {
        std::lock_guard<std::mutex> hold(g_counts.lock);
        return g_counts.loads;
    }
    long frees()
    {
        std::lock_guard<std::mutex> hold(g_counts.lock);
        return g_counts.frees;
    }

private:
    moskatest::ImportPatch load_;
    moskatest::ImportPatch free_;
};

struct ThreadCounts {
    unsigned long objects = 0;
    unsigned long failedCreations = 0;
    unsigned long failedCalls = 0;
};

void HostRounds(const std::vector<GUID> &classes, unsigned thread, unsigned long rounds, ThreadCounts &counts)
{
    // Each thread starts at a different place in the class list and carries on through it from
    // round to round. The list must not be empty, as its size is the divisor below.
    size_t next = thread;
    for (unsigned long round = 0; round < rounds; ++round) {
        IUnknown *objects[3] = {};
        // Thread 0 makes 1, 2, 3, 1... objects and thread 1 makes 2, 3, 1, 2..., so neighbouring
        // threads hold different numbers in the same round.
        const unsigned wanted = 1 + (round + thread) % 3;
        for (unsigned i = 0; i < wanted; ++i) {
            const GUID &clsid = classes[next++ % classes.size()];
            if (VLCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                                 reinterpret_cast<void **>(&objects[i])) != VLINTRFC_OK ||
                !objects[i]) {
                ++counts.failedCreations;
                // Cleared so that the call and release loops below skip this slot.
                objects[i] = nullptr;
            }
        }
        // Into the library's code: its QueryInterface, AddRef and Release.
        for (IUnknown *object : objects) {
            if (!object)
                continue;
            IUnknown *again = nullptr;
            if (object->QueryInterface(IID_IUnknown, reinterpret_cast<void **>(&again)) != S_OK || !again)
                ++counts.failedCalls;
            else
                again->Release();
        }
        // Newest first; with three wanted, i takes 2, 1, 0 and the unsigned test ends the loop
        // there.
        for (unsigned i = wanted; i-- > 0;)
            if (objects[i]) {
                objects[i]->Release();
                ++counts.objects;
            }
        // Other threads may still hold objects or be creating them at this point.
        VLFreeUnusedLibraries();
    }
}

}  // namespace

ConcurrentCreationFigures RunConcurrentCreation(const std::vector<GUID> &classes, const std::string &library,
                                                unsigned threads, unsigned long rounds)
{
    ConcurrentCreationFigures figures;
    figures.threads = threads;
    figures.rounds = rounds;
    const unsigned long mappedBefore = testcom::MappingCount();
    LoadFreeCounter counter(library);
    figures.counted = counter.active();
    // Sized before any thread starts, so the references handed to the threads stay valid.
    std::vector<ThreadCounts> counts(threads);
    {
        std::atomic<bool> go{false};
        std::vector<std::thread> hosts;
        for (unsigned t = 0; t < threads; ++t)
            hosts.emplace_back([&, t] {
                // Held back until all threads exist, so that early ones do not run their rounds
                // alone.
                while (!go.load())
                    std::this_thread::yield();
                HostRounds(classes, t, rounds, counts[t]);
            });
        go = true;
        for (std::thread &host : hosts)
            host.join();
    }
    // A thread's last call may have come while another still held an object, so one more is needed
    // now that none do.
    VLFreeUnusedLibraries();
    for (const ThreadCounts &c : counts) {
        figures.objects += c.objects;
        figures.failedCreations += c.failedCreations;
        figures.failedCalls += c.failedCalls;
    }
    figures.loads = counter.loads();
    figures.frees = counter.frees();
    figures.mappings = testcom::MappingCount() - mappedBefore;
    figures.entriesLeft = moska::vl::LoadedLibraryCount();
    // GetModuleHandleA adds no reference, so the check itself does not keep the library loaded.
    figures.stillLoaded = GetModuleHandleA(library.c_str()) != nullptr;
    return figures;
}

}  // namespace vltest
