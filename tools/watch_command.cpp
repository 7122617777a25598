// moska_host watch: every product identification plug-in of the category
// watches its players; each arrival and removal is printed as it is told,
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

HANDLE g_stop = nullptr;

BOOL WINAPI OnConsoleControl(DWORD)
{
    SetEvent(g_stop);
    return TRUE;
}

void __stdcall PrintChange(uint32_t change, const ProductInfo *info, uint32_t context)
{
    auto *printer = reinterpret_cast<Printer *>(static_cast<uintptr_t>(context));
    const char *what = change == PRODUCT_WATCH_ARRIVAL ? "arrived" : "removed";
    const PlayerRecord player = PlayerFromRecord(*info);
    std::string text = printer->json ? PlayerChangeJson(what, player) : std::string(what) + "  " + PlayerLine(player);
    std::lock_guard<std::mutex> hold(printer->lock);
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

    struct Watching {
        GUID clsid;
        moska::ComPtr<IProductWatch> watch;
    };
    std::list<Watching> watches;  // ComPtr does not move: the list never moves its elements
    CategoryRun run;
    CreateEachPlugin(kProductIdentificationCategory, &run, [&](const GUID &clsid, IProductIdentification *plugin) {
        watches.emplace_back();
        Watching &w = watches.back();
        w.clsid = clsid;
        HRESULT hr = plugin->QueryInterface(IID_IProductWatch, w.watch.putVoid());
        if (FAILED(hr) || !w.watch) {
            run.failures.push_back(PluginName(clsid) + ": no IProductWatch (" + HresultText(hr) + ")");
            watches.pop_back();
            return;
        }
        hr = w.watch->StartWatch(&PrintChange, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(&printer)));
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
