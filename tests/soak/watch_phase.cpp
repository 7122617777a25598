#include "tests/soak/watch_phase.h"

#include <windows.h>
#include <tlhelp32.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <map>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include "component_registry/vl_registry.h"
#include "module/product_identification.h"
#include "platform/kernel_handle.h"
#include "sim/rig/live_scenario.h"
#include "sim/rig/rig.h"
#include "tests/soak/process_figures.h"

namespace soak {
namespace {

// The race scenario's players that come and go and that the plug-in knows.
struct Member {
    uint32_t route;
    size_t index;
    const char *serial;
};
const Member kMembers[] = {
    {PRODUCT_CONNECTION_DRIVER, 0, "0102030405060708090a0b0c0d0e0f10"},
    {PRODUCT_CONNECTION_DRIVER, 1, "a1a2a3a4a5a6a7a8a9aaabacadaeafb0"},
    {PRODUCT_CONNECTION_DRIVER, 2, "00a0b1c2d3e4f5061728394a5b6c7d8f"},
    {PRODUCT_CONNECTION_DRIVER, 3, "5a5a5a5a000000001111111122222222"},
    {PRODUCT_CONNECTION_DRIVER, 5, "33333333444444445555555566666666"},
    {PRODUCT_CONNECTION_MTP, 0, "RACEMTP0001"},
    {PRODUCT_CONNECTION_MTP, 1, "RACEMTP0002"},
    {PRODUCT_CONNECTION_MTP, 3, "RACEMTP0004"},
};
const size_t kMemberCount = sizeof kMembers / sizeof kMembers[0];
const size_t kPresent = 10;  // six on the driver route, four behind the device manager

// What the host was told, in fixed storage: nothing of it grows with the run.
class Tally {
public:
    static void __stdcall Callback(uint32_t change, const ProductInfo *info, uint32_t context)
    {
        reinterpret_cast<Tally *>(static_cast<uintptr_t>(context))->Add(change, *info);
    }

    // Waits until the player's last change told after `after` is `change`.
    bool WaitFor(const Member &m, uint32_t change, unsigned long long after)
    {
        std::unique_lock<std::mutex> hold(lock_);
        const std::string key = Key(m.route, m.serial);
        return changed_.wait_for(hold, std::chrono::seconds(60), [&] {
            auto it = last_.find(key);
            return it != last_.end() && it->second.first > after && it->second.second == change;
        });
    }
    bool WaitForPresent(size_t n)
    {
        std::unique_lock<std::mutex> hold(lock_);
        return changed_.wait_for(hold, std::chrono::seconds(60), [&] { return present_ == n; });
    }
    unsigned long long told() const
    {
        std::lock_guard<std::mutex> hold(lock_);
        return told_;
    }
    unsigned long falseChanges() const
    {
        std::lock_guard<std::mutex> hold(lock_);
        return false_;
    }

private:
    static std::string Key(uint32_t route, const char *serial) { return std::to_string(route) + serial; }
    void Add(uint32_t change, const ProductInfo &info)
    {
        std::lock_guard<std::mutex> hold(lock_);
        const std::string key = Key(info.dwConnection, info.pszSerialNumber ? info.pszSerialNumber : "");
        auto it = last_.find(key);
        const bool wasPresent = it != last_.end() && it->second.second == PRODUCT_WATCH_ARRIVAL;
        if ((change == PRODUCT_WATCH_ARRIVAL) == wasPresent || info.cbSize != sizeof(ProductInfo))
            ++false_;
        present_ += change == PRODUCT_WATCH_ARRIVAL ? 1 : wasPresent ? size_t(-1) : 0;
        last_[key] = std::make_pair(++told_, change);
        changed_.notify_all();
    }

    mutable std::mutex lock_;
    std::condition_variable changed_;
    std::map<std::string, std::pair<unsigned long long, uint32_t>> last_;
    unsigned long long told_ = 0;
    unsigned long false_ = 0;
    size_t present_ = 0;
};

long ThreadCount()
{
    moska::KernelHandle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0));
    if (!snapshot.valid())
        return -1;
    THREADENTRY32 entry{sizeof entry};
    long n = 0;
    for (BOOL more = Thread32First(snapshot.get(), &entry); more; more = Thread32Next(snapshot.get(), &entry))
        if (entry.th32OwnerProcessID == GetCurrentProcessId())
            ++n;
    return n;
}

}  // namespace

bool RunWatchPhase(const std::string &raceScenarioPath, unsigned long events)
{
    const sim::Scenario scenario = sim::LoadScenario(raceScenarioPath);
    sim::ScopedScenario installed(scenario);
    sim::LiveScenario live(scenario);
    std::printf("Phase watch: %lu players plugged and pulled on both routes under one watch, each change "
                "waited for\n", events);
    IProductWatch *watch = nullptr;
    tagVLINTRFCRESULT r =
        VLCreateInstance(CLSID_MOSKA, nullptr, CLSCTX_INPROC_SERVER, IID_IProductWatch, reinterpret_cast<void **>(&watch));
    if (r != VLINTRFC_OK || !watch) {
        std::fprintf(stderr, "soak: VLCreateInstance for IProductWatch failed: %d\n", static_cast<int>(r));
        return false;
    }
    const long threadsBefore = ThreadCount();
    Tally tally;
    HRESULT hr = watch->StartWatch(&Tally::Callback, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(&tally)));
    if (FAILED(hr) || !tally.WaitForPresent(kPresent)) {
        std::fprintf(stderr, "soak: the watch did not start (0x%08lX) or did not tell the players present\n",
                     static_cast<unsigned long>(hr));
        watch->Release();
        return false;
    }
    const long threadsWatching = ThreadCount();
    const unsigned long checkpoint = events >= 10000 ? 1000 : events / 10 ? events / 10 : 1;
    PrintHeader("changes");
    ProcessFigures start = TakeFigures(), warm = start;
    PrintFigures("start", 0, start);
    long threadsWarm = threadsWatching;

    std::mt19937 random(26);
    bool plugged[kMemberCount];
    for (bool &p : plugged)
        p = true;
    unsigned long lost = 0, driverChanges = 0, mtpChanges = 0, done = 0;
    for (; done < events && lost == 0; ++done) {
        const size_t which = random() % kMemberCount;
        const Member &m = kMembers[which];
        plugged[which] = !plugged[which];
        const unsigned long long before = tally.told();
        if (m.route == PRODUCT_CONNECTION_DRIVER) {
            live.PlugPlayer(m.index, plugged[which]);
            ++driverChanges;
        } else {
            live.PlugMtpDevice(m.index, plugged[which]);
            ++mtpChanges;
        }
        if (!tally.WaitFor(m, plugged[which] ? PRODUCT_WATCH_ARRIVAL : PRODUCT_WATCH_REMOVAL, before))
            ++lost;
        if (done + 1 == checkpoint) {
            warm = TakeFigures();
            threadsWarm = ThreadCount();
            PrintFigures("warm", done + 1, warm);
        }
    }
    ProcessFigures end = TakeFigures();
    const long threadsEnd = ThreadCount();
    PrintFigures("end", done, end);
    PrintGrowth("over the whole phase", start, end);
    PrintGrowth("after warm-up", warm, end);
    const unsigned long long told = tally.told() - kPresent;
    hr = watch->EndWatch();
    const long threadsEnded = ThreadCount();
    watch->Release();
    // The watch's threads leave on their own once it ended: counted again
    // once they have (or after 10 s).
    long threadsLeft = ThreadCount();
    for (int i = 0; i < 200 && threadsLeft > threadsBefore + 1; ++i) {
        Sleep(50);
        threadsLeft = ThreadCount();
    }
    VLFreeUnusedLibraries();
    std::printf("  changes made: %lu (driver route %lu, device manager %lu); told: %llu; lost: %lu; false: %lu\n",
                done, driverChanges, mtpChanges, told, lost, tally.falseChanges());
    std::printf("  threads: %ld before the watch, %ld watching, %ld after warm-up, %ld at the end, %ld once "
                "EndWatch (%s) returned, %ld once the watch's threads left\n",
                threadsBefore, threadsWatching, threadsWarm, threadsEnd, threadsEnded,
                hr == S_OK ? "S_OK" : "failed", threadsLeft);
    return lost == 0 && tally.falseChanges() == 0 && told == done && hr == S_OK;
}

}  // namespace soak
