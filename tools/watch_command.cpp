// moska_host watch: every product identification plug-in of the category
// watches its players; the players there at the start are printed as
// present, and each arrival and removal as it is told, each with its time,
// until the time is up or Ctrl+C (or Ctrl+Break, or the console closing).
#include <windows.h>

#include <cstdio>
#include <list>
#include <mutex>
#include <string>
#include <vector>

#include "platform/com_ptr.h"
#include "platform/kernel_handle.h"
#include "tools/host_commands.h"
#include "tools/player_report.h"
#include "tools/product_scan.h"
#include "tools/result_names.h"

namespace host {
namespace {

struct Printer {
    bool json = false;
    std::mutex lock;  // each plug-in tells on a thread of its own
};

// One plug-in's watch. A watch tells first of the players already there, as
// arrivals; a pass made just before it started says which those are, and
// the first arrival of each is printed as present.
struct Watching {
    GUID clsid;
    moska::ComPtr<IProductWatch> watch;
    Printer *printer = nullptr;
    std::vector<PlayerRecord> atStart;  // not yet told; under printer->lock
};

HANDLE g_stop = nullptr;

BOOL WINAPI OnConsoleControl(DWORD)
{
    SetEvent(g_stop);
    return TRUE;
}

int32_t __stdcall CollectRecord(const ProductInfo *info, uint32_t context)
{
    auto *players = reinterpret_cast<std::vector<PlayerRecord> *>(static_cast<uintptr_t>(context));
    if (info)
        players->push_back(PlayerFromRecord(*info));
    return 1;
}

// Local time as hh:mm:ss.mmm for the table; local date and time with its
// offset from UTC (ISO 8601) for JSON.
std::string TimeText(bool json)
{
    SYSTEMTIME t;
    GetLocalTime(&t);
    char text[48];
    if (!json) {
        std::snprintf(text, sizeof text, "%02u:%02u:%02u.%03u", t.wHour, t.wMinute, t.wSecond, t.wMilliseconds);
        return text;
    }
    TIME_ZONE_INFORMATION zone;
    const DWORD kind = GetTimeZoneInformation(&zone);
    long bias = zone.Bias + (kind == TIME_ZONE_ID_DAYLIGHT ? zone.DaylightBias
                             : kind == TIME_ZONE_ID_STANDARD ? zone.StandardBias : 0);
    const long offset = -bias;  // minutes east of UTC
    const unsigned long a = static_cast<unsigned long>(offset < 0 ? -offset : offset);
    std::snprintf(text, sizeof text, "%04u-%02u-%02uT%02u:%02u:%02u.%03u%c%02lu:%02lu", t.wYear, t.wMonth, t.wDay,
                  t.wHour, t.wMinute, t.wSecond, t.wMilliseconds, offset < 0 ? '-' : '+', a / 60, a % 60);
    return text;
}

void __stdcall PrintChange(uint32_t change, const ProductInfo *info, uint32_t context)
{
    auto *w = reinterpret_cast<Watching *>(static_cast<uintptr_t>(context));
    const PlayerRecord player = PlayerFromRecord(*info);
    std::lock_guard<std::mutex> hold(w->printer->lock);
    const char *what = change == PRODUCT_WATCH_ARRIVAL ? "arrived" : "removed";
    if (change == PRODUCT_WATCH_ARRIVAL) {
        for (auto it = w->atStart.begin(); it != w->atStart.end(); ++it)
            if (SamePlayer(*it, player)) {
                w->atStart.erase(it);
                what = "present";
                break;
            }
    }
    const std::string time = TimeText(w->printer->json);
    const std::string text = w->printer->json ? WatchJsonLine(time, what, player) : WatchLine(time, what, player);
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}

}  // namespace

int RunWatchCommand(bool json, unsigned long seconds)
{
    Printer printer;
    printer.json = json;
    moska::KernelHandle stop(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    if (!stop.valid()) {
        std::fprintf(stderr, "watch: CreateEvent failed: %s\n", SystemErrorText(GetLastError()).c_str());
        return 1;
    }
    g_stop = stop.get();
    SetConsoleCtrlHandler(&OnConsoleControl, TRUE);
    if (!json) {
        const std::string header = WatchHeader();
        std::fwrite(header.data(), 1, header.size(), stdout);
        std::fflush(stdout);
    }

    std::list<Watching> watches;  // ComPtr does not move: the list never moves its elements
    CategoryRun run;
    CreateEachPlugin(kProductIdentificationCategory, &run, [&](const GUID &clsid, IProductIdentification *plugin) {
        watches.emplace_back();
        Watching &w = watches.back();
        w.clsid = clsid;
        w.printer = &printer;
        HRESULT hr = plugin->QueryInterface(IID_IProductWatch, w.watch.putVoid());
        if (FAILED(hr) || !w.watch) {
            run.failures.push_back(PluginName(clsid) + ": no IProductWatch (" + HresultText(hr) + ")");
            watches.pop_back();
            return;
        }
        plugin->EnumerateProducts(&CollectRecord, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(&w.atStart)));
        hr = w.watch->StartWatch(&PrintChange, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(&w)));
        if (FAILED(hr)) {
            run.failures.push_back(PluginName(clsid) + ": StartWatch gave " + HresultText(hr));
            watches.pop_back();
        }
    });
    int status = 0;
    if (ReportNoPlugin("watch", run)) {
        status = 1;
    } else {
        for (const std::string &failure : run.failures)
            std::fprintf(stderr, "watch: %s\n", failure.c_str());
        if (!run.failures.empty())
            status = 1;
        if (!watches.empty())
            WaitForSingleObject(stop.get(), seconds == 0 ? INFINITE : seconds * 1000);
    }
    for (Watching &w : watches) {
        const HRESULT hr = w.watch->EndWatch();
        if (FAILED(hr)) {
            std::fprintf(stderr, "watch: %s: EndWatch gave %s\n", PluginName(w.clsid).c_str(),
                         HresultText(hr).c_str());
            status = 1;
        }
        w.watch.reset();
    }
    VLFreeUnusedLibraries();
    SetConsoleCtrlHandler(&OnConsoleControl, FALSE);
    g_stop = nullptr;
    return status;
}

}  // namespace host
