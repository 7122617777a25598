#include "tests/bench/watch_bench.h"

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "enumeration/product_watch.h"
#include "sim/rig/live_scenario.h"
#include "sim/rig/rig.h"
#include "tests/bench/bench_clock.h"
#include "tests/bench/bench_plugin.h"
#include "tests/support/scenario_file.h"
#include "tests/support/watch_log.h"

namespace bench {
namespace {

// soak_race.txt's players that come and go, by route: their place among
// the route's sections and their serial numbers.
struct Member {
    size_t index;
    const char *serial;
};
const Member kDriverMembers[] = {{0, "0102030405060708090a0b0c0d0e0f10"}, {2, "00a0b1c2d3e4f5061728394a5b6c7d8f"}};
const Member kMtpMembers[] = {{0, "RACEMTP0001"}, {1, "RACEMTP0002"}};
const size_t kPresent = 10;
// Wine counts process times in 10 ms steps: over ten seconds a figure is
// good to 1 ms per second.
const double kIdleSeconds = 10;

double Percentile(std::vector<double> v, double p)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    size_t i = size_t(p * double(v.size() - 1) + 0.5);
    return v[i];
}

double CpuSeconds()
{
    FILETIME created, exited, kernel, user;
    GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user);
    auto seconds = [](const FILETIME &t) {
        return double((uint64_t(t.dwHighDateTime) << 32) | t.dwLowDateTime) / 1e7;
    };
    return seconds(kernel) + seconds(user);
}

// CPU seconds per second of this process over a quiet while.
double IdleCpuPerSecond(double seconds)
{
    const double cpu = CpuSeconds(), start = Now();
    Sleep(DWORD(seconds * 1000));
    return (CpuSeconds() - cpu) / (Now() - start);
}

int32_t __stdcall CountRecord(const ProductInfo *, uint32_t context)
{
    ++*reinterpret_cast<int *>(static_cast<uintptr_t>(context));
    return 1;
}

// Changes each member in turn, every change waited for: the latency of each,
// from just before the change to the callback that told it.
template <class Change>
std::vector<double> Latencies(moskatest::WatchLog &log, const Member *members, size_t count, int events,
                              Change change, bool *lost, std::vector<double> *changeMs)
{
    std::vector<double> out;
    std::vector<bool> plugged(count, true);
    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    for (int i = 0; i < events; ++i) {
        const size_t m = size_t(i) % count;
        plugged[m] = !plugged[m];
        const uint32_t told = plugged[m] ? PRODUCT_WATCH_ARRIVAL : PRODUCT_WATCH_REMOVAL;
        const size_t before = log.size();
        LARGE_INTEGER t0;
        QueryPerformanceCounter(&t0);
        change(members[m].index, plugged[m]);
        LARGE_INTEGER t1;
        QueryPerformanceCounter(&t1);
        changeMs->push_back(double(t1.QuadPart - t0.QuadPart) / double(frequency.QuadPart) * 1000.0);
        const moskatest::WatchEvent *hit = nullptr;
        std::vector<moskatest::WatchEvent> events;
        const bool got = log.WaitFor([&](const std::vector<moskatest::WatchEvent> &e) {
            for (size_t k = before; k < e.size(); ++k)
                if (e[k].change == told && e[k].serial == members[m].serial)
                    return true;
            return false;
        });
        if (!got) {
            *lost = true;
            break;
        }
        events = log.events();
        for (size_t k = before; k < events.size() && !hit; ++k)
            if (events[k].change == told && events[k].serial == members[m].serial)
                hit = &events[k];
        out.push_back(double(hit->when - t0.QuadPart) / double(frequency.QuadPart) * 1000.0);
    }
    return out;
}

}  // namespace

bool RunWatchRows(Table &table)
{
    if (!Wanted("watch"))
        return true;
    sim::Scenario scenario = sim::LoadScenario(moskatest::ScenarioFile("soak_race.txt"));
    sim::ScopedScenario installed(scenario);
    sim::LiveScenario live(scenario);
    Plugin plugin;
    moska::ComPtr<IProductWatch> watch;
    if (!plugin.get() || FAILED(plugin.get()->QueryInterface(IID_IProductWatch, watch.putVoid())) || !watch) {
        std::fprintf(stderr, "bench: no IProductWatch from MOSKA.pid\n");
        return false;
    }
    const int events = Repetitions(500) < 500 ? 500 : Repetitions(500);

    // The polling a watch saves: one whole pass over the same players.
    std::vector<double> passes;
    for (int i = 0; i < 50; ++i) {
        int records = 0;
        const double t0 = Now();
        plugin.get()->EnumerateProducts(&CountRecord, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(&records)));
        passes.push_back((Now() - t0) * 1000.0);
    }
    const double pass = Median(passes);
    const double idleWithout = IdleCpuPerSecond(kIdleSeconds);

    moskatest::WatchLog log;
    if (FAILED(watch->StartWatch(&moskatest::WatchLog::Callback, log.Context())) || !log.WaitForCount(kPresent)) {
        std::fprintf(stderr, "bench: the watch did not tell the players present\n");
        return false;
    }
    const double idleWith = IdleCpuPerSecond(kIdleSeconds);

    bool lost = false;
    std::vector<double> driverChange, mtpChange;
    std::vector<double> driver = Latencies(log, kDriverMembers, 2, events,
                                           [&](size_t i, bool p) { live.PlugPlayer(i, p); }, &lost, &driverChange);
    std::vector<double> mtp = Latencies(log, kMtpMembers, 2, events,
                                        [&](size_t i, bool p) { live.PlugMtpDevice(i, p); }, &lost, &mtpChange);
    watch->EndWatch();
    if (lost) {
        std::fprintf(stderr, "bench: a change was never told\n");
        return false;
    }

    const struct {
        const char *what;
        const std::vector<double> &latencies, &change;
    } rows[] = {{"watch: driver interface change to callback", driver, driverChange},
                {"watch: device manager message to callback", mtp, mtpChange}};
    for (const auto &r : rows) {
        Row row;
        row.what = r.what;
        row.size = std::to_string(r.latencies.size()) + " events";
        row.product = Median(r.latencies);
        row.baseline = pass;
        row.unit = "ms";
        row.ratio = pass > 0 ? row.product / pass : 0;
        // A host polling with back-to-back passes sees a change at worst
        // two passes after it (the rest of the pass that missed it, then
        // the one that finds it); the watch is to tell it no later, and
        // costs nothing while nothing changes.
        row.limit = 2.0;
        table.Print(row);
        char note[400];
        std::snprintf(note, sizeof note, "%s: median %.2f ms, 99th percentile %.2f ms over %zu events, "
                      "from the rig's change (itself a median %.2f ms); baseline: one polling pass over the same 10 players",
                      r.what, Median(r.latencies), Percentile(r.latencies, 0.99), r.latencies.size(), Median(r.change));
        table.Note(note);
    }
    char note[400];
    std::snprintf(note, sizeof note, "watch: idle cost %.2f ms CPU per second with a watch running, "
                  "%.2f ms without (GetProcessTimes of this process over %.0f s each, in steps of %.0f ms/s)",
                  idleWith * 1000.0, idleWithout * 1000.0, kIdleSeconds, 10.0 / kIdleSeconds);
    table.Note(note);
    return true;
}

}  // namespace bench
