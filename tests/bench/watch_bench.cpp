#include "tests/bench/watch_bench.h"

#include <windows.h>
#include <dbt.h>
#include <objbase.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "driver_route/player_interface_class.h"
#include "enumeration/enumeration_pass.h"
#include "enumeration/product_watch.h"
#include "enumeration/watch_clock.h"
#include "mtp_route/mdm_notification_link.h"
#include "platform/device_notification.h"
#include "platform/kernel_handle.h"
#include "platform/message_window.h"
#include "sim/rig/live_scenario.h"
#include "sim/rig/rig.h"
#include "tests/bench/bench_clock.h"
#include "tests/mtp_route/mdm_scenario.h"
#include "tests/support/model_tables.h"
#include "tests/support/scenario_file.h"
#include "tests/support/watch_log.h"

// The watch rows run the plug-in's watch code in this process (the same
// sources MOSKA.pid is built from) so that its own account of where the time
// went can be read beside the figures.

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
const int kBurstPlayers = 64;
// Wine counts process times in 10 ms steps: over ten seconds a figure is
// good to 1 ms per second.
const double kIdleSeconds = 10;

// The watch's own clock, which its account of the time is in.
using moska::Ms;
using moska::Ticks;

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

// Milliseconds of one route's pass, median of n.
double RoutePassMs(bool driver, int n)
{
    std::vector<double> times;
    for (int i = 0; i < n; ++i) {
        int records = 0;
        const uint32_t context = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(&records));
        const double t0 = Now();
        if (driver)
            moska::RunDriverRoutePass(&CountRecord, context);
        else
            moska::RunMdmRoute(&CountRecord, context);
        times.push_back((Now() - t0) * 1000.0);
    }
    return Median(times);
}

// The same, each pass right after the doubles' files were written again
// (with the same players): the doubles read them again, as they must after
// every real change before a look can see it.
double RoutePassAfterRewriteMs(bool driver, int n, const std::function<void()> &rewrite, DWORD pauseMs = 0)
{
    std::vector<double> times;
    for (int i = 0; i < n; ++i) {
        rewrite();
        if (pauseMs)
            Sleep(pauseMs);
        times.push_back(RoutePassMs(driver, 1));
    }
    return Median(times);
}

// One pass of the route over one player (every other player of the route
// pulled meanwhile), and the same pass over all of them right after the
// doubles' files were written again and 100 ms after.
struct PassFigures {
    double pass, rewritten, settled;
};

PassFigures RoutePasses(bool driver, size_t players, size_t member, const std::function<void(size_t, bool)> &plug)
{
    PassFigures f;
    for (size_t i = 1; i < players; ++i)
        plug(i, false);
    f.pass = RoutePassMs(driver, 50);
    for (size_t i = 1; i < players; ++i)
        plug(i, true);
    const auto rewrite = [&] { plug(member, true); };
    f.rewritten = RoutePassAfterRewriteMs(driver, 30, rewrite);
    f.settled = RoutePassAfterRewriteMs(driver, 30, rewrite, 100);
    return f;
}

// The platform's notification, as a program of its own receives it: a bare
// message-only window registered for the player driver's interfaces, and a
// bare sink advised on the device manager, on a thread that does nothing else.
class BareReceiver final : public moska::MdmMessageReceiver {
public:
    BareReceiver()
        : ready_(CreateEventW(nullptr, TRUE, FALSE, nullptr)),
          stop_(CreateEventW(nullptr, TRUE, FALSE, nullptr)),
          told_(CreateEventW(nullptr, FALSE, FALSE, nullptr)),
          thread_(CreateThread(nullptr, 0, &Thread, this, 0, nullptr))
    {
        if (thread_.valid())
            WaitForSingleObject(ready_.get(), 30000);
    }
    ~BareReceiver()
    {
        SetEvent(stop_.get());
        if (thread_.valid())
            WaitForSingleObject(thread_.get(), 30000);
    }
    bool ok() const { return ok_; }
    // Milliseconds from t0 to the next notification, or -1 when none came.
    double Next(LONGLONG t0)
    {
        if (WaitForSingleObject(told_.get(), 10000) != WAIT_OBJECT_0)
            return -1;
        return Ms(InterlockedCompareExchange64(&last_, 0, 0) - t0);
    }
    void Drain() { WaitForSingleObject(told_.get(), 0); }
    void DeviceMessage(DWORD, const wchar_t *) noexcept override { Mark(); }

private:
    void Mark()
    {
        InterlockedExchange64(&last_, Ticks());
        SetEvent(told_.get());
    }

    static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
    {
        auto *self = reinterpret_cast<BareReceiver *>(GetWindowLongPtrW(window, GWLP_USERDATA));
        if (self && message == WM_DEVICECHANGE && (wParam == DBT_DEVICEARRIVAL || wParam == DBT_DEVICEREMOVECOMPLETE)) {
            self->Mark();
            return TRUE;
        }
        return DefWindowProcW(window, message, wParam, lParam);
    }

    static DWORD WINAPI Thread(void *p)
    {
        auto *self = static_cast<BareReceiver *>(p);
        CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        WNDCLASSEXW wc = {};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = &WindowProc;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = L"MoskaBenchBareWindow";
        RegisterClassExW(&wc);
        moska::MessageWindow window(CreateWindowExW(0, wc.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                                    wc.hInstance, nullptr));
        SetWindowLongPtrW(window.get(), GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
        DEV_BROADCAST_DEVICEINTERFACE_W filter = {};
        filter.dbcc_size = sizeof filter;
        filter.dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
        filter.dbcc_classguid = moska::kPlayerInterfaceClass;
        {
            moska::DeviceNotification notification(
                window.get() ? RegisterDeviceNotificationW(window.get(), &filter, DEVICE_NOTIFY_WINDOW_HANDLE)
                             : nullptr);
            moska::MdmNotificationLink link(*self);
            self->ok_ = notification.valid() && link.linked();
            SetEvent(self->ready_.get());
            HANDLE stop = self->stop_.get();
            while (MsgWaitForMultipleObjectsEx(1, &stop, INFINITE, QS_ALLINPUT, MWMO_INPUTAVAILABLE) != WAIT_OBJECT_0) {
                MSG msg;
                while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
                    DispatchMessageW(&msg);
            }
        }
        CoUninitialize();
        return 0;
    }

    volatile LONGLONG last_ = 0;
    bool ok_ = false;
    moska::KernelHandle ready_, stop_, told_, thread_;
};

// The floor of one route: each change's notification to the bare receiver,
// from just before the change.
std::vector<double> Floor(BareReceiver &bare, const std::function<void(bool)> &change, int events)
{
    std::vector<double> out;
    bool plugged = true;
    for (int i = 0; i < events; ++i) {
        plugged = !plugged;
        const LONGLONG t0 = Ticks();
        change(plugged);
        const double ms = bare.Next(t0);
        if (ms < 0)
            break;
        out.push_back(ms);
        Sleep(5);  // a late second notification of the same change is not the next one's
        bare.Drain();
    }
    return out;
}

// One change, each figure in milliseconds.
struct EventFigures {
    double latency, notification, change, wait, identify, callbacks;
    uint32_t looks;
};

struct RouteFigures {
    std::vector<EventFigures> arrivals, removals;
    bool lost = false;
};

// Changes each member in turn, every change waited for: the latency of each,
// from just before the change to the callback that told it, and the watch's
// own account of the time between (read once the callback has come: the
// look that told it has ended by then).
RouteFigures Latencies(moskatest::WatchLog &log, moska::ProductWatch &watch, const Member *members, size_t count,
                       int events, const std::function<void(size_t, bool)> &change)
{
    RouteFigures f;
    std::vector<bool> plugged(count, true);
    for (int i = 0; i < events; ++i) {
        const size_t m = size_t(i) % count;
        plugged[m] = !plugged[m];
        const uint32_t told = plugged[m] ? PRODUCT_WATCH_ARRIVAL : PRODUCT_WATCH_REMOVAL;
        const size_t before = log.size();
        Sleep(2);  // the last event's callback has returned and is counted
        const moska::WatchTimes t = watch.Times();
        const LONGLONG t0 = Ticks();
        change(members[m].index, plugged[m]);
        EventFigures e{};
        e.change = Ms(Ticks() - t0);
        const bool got = log.WaitFor([&](const std::vector<moskatest::WatchEvent> &events) {
            for (size_t k = before; k < events.size(); ++k)
                if (events[k].change == told && events[k].serial == members[m].serial)
                    return true;
            return false;
        });
        if (!got) {
            f.lost = true;
            break;
        }
        const std::vector<moskatest::WatchEvent> all = log.events();
        for (size_t k = before; k < all.size(); ++k)
            if (all[k].change == told && all[k].serial == members[m].serial) {
                e.latency = Ms(all[k].when - t0);
                break;
            }
        const moska::WatchTimes u = watch.Times();
        e.notification = Ms(u.lastNotice - t0);
        e.wait = u.waitMs - t.waitMs;
        e.identify = u.identifyMs - t.identifyMs;
        e.callbacks = u.callbackMs - t.callbackMs;
        e.looks = u.looks - t.looks;
        (told == PRODUCT_WATCH_ARRIVAL ? f.arrivals : f.removals).push_back(e);
    }
    return f;
}

std::vector<double> Field(const std::vector<EventFigures> &events, double EventFigures::*field)
{
    std::vector<double> out;
    for (const EventFigures &e : events)
        out.push_back(e.*field);
    return out;
}

std::string Scenario64()
{
    std::string s = mdmtest::kGoodManager;
    for (int i = 0; i < kBurstPlayers; ++i) {
        char serial[32];
        std::snprintf(serial, sizeof serial, "BURSTMTP%04d", i);
        s += mdmtest::Device(moskatest::kMtpModels[size_t(i) % std::size(moskatest::kMtpModels)].matchName, serial);
    }
    return s;
}

// 64 devices of the device manager plugged in one change, told back to back
// by the device manager: from the change to the last arrival told, against
// one pass of the route over the 64. floorMs: the route's floor, measured
// with the bare receiver.
bool BurstRow(Table &table, double floorMs)
{
    const sim::Scenario scenario = sim::ParseScenario(Scenario64());
    sim::ScopedScenario installed(scenario);
    sim::LiveScenario live(scenario);
    const double pass64 = RoutePassMs(false, 15);
    std::vector<size_t> all;
    for (int i = 0; i < kBurstPlayers; ++i)
        all.push_back(size_t(i));
    const double pass64Rewritten = RoutePassAfterRewriteMs(false, 15, [&] { live.PlugMtpDevices(all, true); });
    live.PlugMtpDevices(all, false);
    moska::ProductWatch watch;
    moskatest::WatchLog log;
    if (FAILED(watch.Start(&moskatest::WatchLog::Callback, log.Context()))) {
        std::fprintf(stderr, "bench: the burst's watch did not start\n");
        return false;
    }
    Sleep(500);
    std::vector<double> bursts, firstNotice;
    moska::WatchTimes before = watch.Times();
    double identify = 0;
    for (int round = 0; round < 9; ++round) {
        const size_t start = log.size();
        const moska::WatchTimes t = watch.Times();
        const LONGLONG t0 = Ticks();
        live.PlugMtpDevices(all, true);
        if (!log.WaitForCount(start + kBurstPlayers)) {
            std::fprintf(stderr, "bench: a burst was not told whole\n");
            return false;
        }
        bursts.push_back(Ms(log.events().back().when - t0));
        firstNotice.push_back(Ms(log.events()[start].when - t0));
        Sleep(50);
        identify += watch.Times().identifyMs - t.identifyMs;
        live.PlugMtpDevices(all, false);
        if (!log.WaitForCount(start + 2 * kBurstPlayers)) {
            std::fprintf(stderr, "bench: a burst's removals were not told\n");
            return false;
        }
    }
    const moska::WatchTimes after = watch.Times();
    watch.End();
    Row row;
    row.what = "watch burst: 64 plugged to the last told";
    row.size = std::to_string(kBurstPlayers) + " players";
    row.product = Median(bursts);
    row.baseline = pass64;
    row.unit = "ms";
    row.ratio = pass64 > 0 ? row.product / pass64 : 0;
    row.limit = 1.5;
    table.Print(row);
    char note[700];
    std::snprintf(note, sizeof note, "watch burst: median %.2f ms over %zu bursts of %d device manager arrivals "
                  "in one change of its list (and as many removals), %.1f looks per burst, identification %.2f ms "
                  "per burst of arrivals, first arrival told after %.2f ms (median); baseline: one pass of the route "
                  "over the %d; the same pass right after the double's file was written again %.2f ms (ratio %.2f); "
                  "the burst less the platform's notification of its first device (the floor, %.2f ms) %.2f ms "
                  "(ratio %.2f)",
                  Median(bursts), bursts.size(), kBurstPlayers, double(after.looks - before.looks) / (2.0 * 9),
                  identify / 9, Median(firstNotice), kBurstPlayers, pass64Rewritten,
                  pass64Rewritten > 0 ? Median(bursts) / pass64Rewritten : 0, floorMs, Median(bursts) - floorMs,
                  pass64 > 0 ? (Median(bursts) - floorMs) / pass64 : 0);
    table.Note(note);
    return true;
}

}  // namespace

bool RunWatchRows(Table &table)
{
    if (!Wanted("watch"))
        return true;
    double mtpFloorMs = 0;
    {
        sim::Scenario scenario = sim::LoadScenario(moskatest::ScenarioFile("soak_race.txt"));
        sim::ScopedScenario installed(scenario);
        sim::LiveScenario live(scenario);
        const int events = Repetitions(500) < 500 ? 500 : Repetitions(500);

        const PassFigures driverPasses = RoutePasses(true, live.playerCount(), kDriverMembers[1].index,
                                                     [&](size_t i, bool p) { live.PlugPlayer(i, p); });
        const PassFigures mtpPasses = RoutePasses(false, live.mtpDeviceCount(), kMtpMembers[1].index,
                                                  [&](size_t i, bool p) { live.PlugMtpDevice(i, p); });

        std::vector<double> driverFloor, mtpFloor;
        {
            BareReceiver bare;
            if (!bare.ok()) {
                std::fprintf(stderr, "bench: the bare receiver could not register\n");
                return false;
            }
            driverFloor = Floor(bare, [&](bool p) { live.PlugPlayer(kDriverMembers[0].index, p); }, 100);
            mtpFloor = Floor(bare, [&](bool p) { live.PlugMtpDevice(kMtpMembers[0].index, p); }, 100);
            mtpFloorMs = Median(mtpFloor);
            live.PlugPlayer(kDriverMembers[0].index, true);
            live.PlugMtpDevice(kMtpMembers[0].index, true);
        }
        const double idleWithout = IdleCpuPerSecond(kIdleSeconds);

        moska::ProductWatch watch;
        moskatest::WatchLog log;
        if (FAILED(watch.Start(&moskatest::WatchLog::Callback, log.Context())) || !log.WaitForCount(kPresent)) {
            std::fprintf(stderr, "bench: the watch did not tell the players present\n");
            return false;
        }
        const double idleWith = IdleCpuPerSecond(kIdleSeconds);
        RouteFigures driver = Latencies(log, watch, kDriverMembers, 2, events,
                                        [&](size_t i, bool p) { live.PlugPlayer(i, p); });
        RouteFigures mtp = Latencies(log, watch, kMtpMembers, 2, events,
                                     [&](size_t i, bool p) { live.PlugMtpDevice(i, p); });
        watch.End();
        if (driver.lost || mtp.lost) {
            std::fprintf(stderr, "bench: a change was never told\n");
            return false;
        }

        const struct {
            const char *what;
            const std::vector<EventFigures> &events;
            const std::vector<double> &floor;
            const PassFigures &passes;
        } rows[] = {{"watch: driver arrival to callback", driver.arrivals, driverFloor, driverPasses},
                    {"watch: driver removal to callback", driver.removals, driverFloor, driverPasses},
                    {"watch: device manager arrival to callback", mtp.arrivals, mtpFloor, mtpPasses},
                    {"watch: device manager removal to callback", mtp.removals, mtpFloor, mtpPasses}};
        for (const auto &r : rows) {
            const std::vector<double> latencies = Field(r.events, &EventFigures::latency);
            Row row;
            row.what = r.what;
            row.size = std::to_string(latencies.size()) + " events";
            row.product = Median(latencies);
            row.baseline = Median(r.floor) + r.passes.pass;
            row.unit = "ms";
            row.ratio = row.baseline > 0 ? row.product / row.baseline : 0;
            // As soon as the platform tells, one look at the one player.
            row.limit = 1.5;
            table.Print(row);
            char note[800];
            std::snprintf(note, sizeof note,
                          "%s: median %.2f ms, 99th percentile %.2f ms over %zu events; baseline %.2f ms = the "
                          "platform's notification to a bare window or sink of this program (floor, median of %zu "
                          "changes, from before the change) %.2f ms + one pass of the route over one player %.2f ms",
                          r.what, Median(latencies), Percentile(latencies, 0.99), latencies.size(), row.baseline,
                          r.floor.size(), Median(r.floor), r.passes.pass);
            table.Note(note);
            double looks = 0;
            for (const EventFigures &e : r.events)
                looks += e.looks;
            std::snprintf(note, sizeof note,
                          "  breakdown, medians: notification %.2f ms (the rig's change itself %.2f), wait %.2f ms, "
                          "identification %.2f ms (%.2f looks per event), callbacks %.2f ms; a pass of the route "
                          "over all its players right after the doubles' files were written again %.2f ms, 100 ms after "
                          "%.2f ms",
                          Median(Field(r.events, &EventFigures::notification)),
                          Median(Field(r.events, &EventFigures::change)), Median(Field(r.events, &EventFigures::wait)),
                          Median(Field(r.events, &EventFigures::identify)),
                          r.events.empty() ? 0.0 : looks / double(r.events.size()),
                          Median(Field(r.events, &EventFigures::callbacks)), r.passes.rewritten, r.passes.settled);
            table.Note(note);
        }
        char note[400];
        std::snprintf(note, sizeof note, "watch: idle cost %.2f ms CPU per second with a watch running, "
                      "%.2f ms without (GetProcessTimes of this process over %.0f s each, in steps of %.0f ms/s)",
                      idleWith * 1000.0, idleWithout * 1000.0, kIdleSeconds, 10.0 / kIdleSeconds);
        table.Note(note);
    }
    return BurstRow(table, mtpFloorMs);
}

}  // namespace bench
