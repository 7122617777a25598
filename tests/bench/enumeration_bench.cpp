// enumeration_bench: what one EnumerateProducts pass costs per player, beside
// the platform and double calls the pass cannot avoid, made directly in the
// same run over the same simulated players.
//
// For 1, 16 and 256 players on each route it installs a generated scenario,
// times passes through the plug-in (MOSKA.pid beside this program, created
// through its class factory as a host does) and the direct calls in turn,
// and prints the median of each per player and their ratio. It prints
// figures and asserts nothing. BENCH_REPS sets the number of timed passes
// per row (default: more for small rows).
#include <windows.h>
#include <objbase.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <vector>

#include "module/product_identification.h"
#include "sim/rig/rig.h"
#include "sim/rig/scenario.h"
#include "tests/bench/direct_calls.h"

namespace {

// Hardware IDs of the plug-in's table, and the model names of the device
// manager route's table: generated players cycle through them.
const char *const kHardwareIds[] = {
    "USB\\VID_0f3a&PID_4100", "1394\\VANTREL_TECHNOLOGY_LTD.&ORVEN_CANTOR_3",
    "USB\\VID_0f3a&PID_4101", "1394\\VANTREL_TECHNOLOGY_LTD.&ORVEN_CANTOR_LUMO",
    "USB\\VID_0f3a&PID_4108", "USB\\VID_0f3a&PID_410B",
    "USB\\VID_0f3a&PID_4109", "USB\\VID_0f3a&PID_4110",
    "USB\\VID_0f3a&PID_411B", "USB\\VID_0f3a&PID_411E",
    "USB\\VID_0f3a&PID_411D", "USB\\VID_0f3a&PID_4136",
};
const char *const kModels[] = {
    "Vantrel Lumo Arden",      "Vantrel Lumo Tessel",   "Vantrel Lumo Corso",
    "Vantrel Lumo Mira",       "Vantrel Lumo ArdenHalo", "ORVEN Cantor Lumo Brio",
    "Vantrel Lumo Corso Halo", "Vantrel Lumo Tessel:K", "Vantrel LUMO Tessel:K (KLM-TR0417)",
    "Vantrel LUMO Tessel R",
};

std::string Numbered(const char *prefix, int n)
{
    char text[32];
    std::snprintf(text, sizeof text, "%s%04d", prefix, n);
    return text;
}

std::string DriverScenario(int players)
{
    std::string s = "[pmsman]\n";
    for (int i = 0; i < players; ++i) {
        s += "[player]\ninstance = " + std::string(kHardwareIds[i % 12]) + "\\" + Numbered("BENCH", i) + "\n";
        s += "firmware = 0x01020304\nunique_id = 00112233445566778899aabbccddeeff\n";
    }
    return s;
}

std::string MdmScenario(int players)
{
    std::string s = "[mdm]\nversion = 10\nprotocols = 2\naccept_seed = 7\n[credentials]\nseed = 7\n";
    const std::string maker = "Vantrel Technology Ltd";
    for (int i = 0; i < players; ++i) {
        const std::string model = kModels[i % 10];
        s += "[mtp_device]\nmanufacturer = " + maker + "\nfirmware = 1.21.02e\nmodel = " + model +
             "\nversion = 3\nmtp_manufacturer = " + maker + "\nmtp_model = " + model +
             "\nmtp_version = 1.21.02e\nmtp_serial = " + Numbered("BENCHMTP", i) + "\n";
    }
    return s;
}

class Clock {
public:
    Clock() { QueryPerformanceFrequency(&frequency_); }
    double Microseconds() const
    {
        LARGE_INTEGER now;
        QueryPerformanceCounter(&now);
        return double(now.QuadPart) * 1e6 / double(frequency_.QuadPart);
    }

private:
    LARGE_INTEGER frequency_;
};

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    size_t n = values.size();
    return n == 0 ? 0 : (n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2);
}

// MOSKA.pid loaded from this program's folder, and one plug-in object.
class Plugin {
public:
    Plugin()
    {
        char path[MAX_PATH] = {};
        std::string folder(path, GetModuleFileNameA(nullptr, path, MAX_PATH));
        folder.resize(folder.find_last_of("\\/") + 1);
        module_ = LoadLibraryA((folder + "MOSKA.pid").c_str());
        if (!module_)
            return;
        auto getClassObject = reinterpret_cast<LPFNGETCLASSOBJECT>(
            reinterpret_cast<void (*)()>(GetProcAddress(module_, "DllGetClassObject")));
        IClassFactory *factory = nullptr;
        if (getClassObject &&
            SUCCEEDED(getClassObject(CLSID_MOSKA, IID_IClassFactory, reinterpret_cast<void **>(&factory))) &&
            factory) {
            factory->CreateInstance(nullptr, IID_IProductIdentification, reinterpret_cast<void **>(&object_));
            factory->Release();
        }
    }
    ~Plugin()
    {
        if (object_)
            object_->Release();
        if (module_)
            FreeLibrary(module_);
    }
    Plugin(const Plugin &) = delete;
    Plugin &operator=(const Plugin &) = delete;
    IProductIdentification *get() const { return object_; }

private:
    HMODULE module_ = nullptr;
    IProductIdentification *object_ = nullptr;
};

int32_t __stdcall CountRecord(const ProductInfo *info, uint32_t context)
{
    if (info)
        ++*reinterpret_cast<int *>(static_cast<uintptr_t>(context));
    return 1;
}

int Reps(int players)
{
    if (const char *text = std::getenv("BENCH_REPS"))
        if (int n = std::atoi(text); n > 0)
            return n;
    return players == 1 ? 40 : players == 16 ? 12 : 3;
}

class InstalledScenario {
public:
    explicit InstalledScenario(const std::string &text)
    {
        try {
            sim::InstallScenario(sim::ParseScenario(text));
        } catch (...) {
            sim::RemoveScenario();
            throw;
        }
    }
    ~InstalledScenario() { sim::RemoveScenario(); }
    InstalledScenario(const InstalledScenario &) = delete;
    InstalledScenario &operator=(const InstalledScenario &) = delete;
};

void BenchRow(const Plugin &plugin, const Clock &clock, const char *route, bool driverRoute, int players)
{
    InstalledScenario scenario(driverRoute ? DriverScenario(players) : MdmScenario(players));
    IProductIdentification *object = plugin.get();
    int records = 0;
    // Warm-up: the first pass loads what later passes find loaded.
    object->EnumerateProducts(&CountRecord, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(&records)));
    bench::DirectCounts counts = bench::RunDirectCalls();

    std::vector<double> passTimes, directTimes;
    const int reps = Reps(players);
    for (int i = 0; i < reps; ++i) {
        records = 0;
        double t0 = clock.Microseconds();
        object->EnumerateProducts(&CountRecord, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(&records)));
        double t1 = clock.Microseconds();
        counts = bench::RunDirectCalls();
        double t2 = clock.Microseconds();
        passTimes.push_back(t1 - t0);
        directTimes.push_back(t2 - t1);
    }
    double pass = Median(passTimes) / players, direct = Median(directTimes) / players;
    int directPlayers = driverRoute ? counts.driverPlayers : counts.mtpPlayers;
    std::printf("%-8s %7d %5d %14.1f %14.1f %7.2f %9d %9d\n", route, players, reps, pass, direct,
                direct > 0 ? pass / direct : 0.0, records, directPlayers);
}

int Run()
{
    // A host runs with COM initialised on its thread; so does this one.
    HRESULT com = CoInitialize(nullptr);
    Clock clock;
    {
        Plugin plugin;
        if (!plugin.get()) {
            std::fprintf(stderr, "enumeration_bench: cannot create the plug-in from MOSKA.pid\n");
            if (SUCCEEDED(com))
                CoUninitialize();
            return 1;
        }
        std::printf("One EnumerateProducts pass per player, median, in microseconds\n");
        std::printf("%-8s %7s %5s %14s %14s %7s %9s %9s\n", "route", "players", "reps", "pass/player",
                    "direct/player", "ratio", "reported", "direct");
        for (bool driverRoute : {true, false})
            for (int players : {1, 16, 256})
                BenchRow(plugin, clock, driverRoute ? "driver" : "mtp", driverRoute, players);
        std::printf("reported: records the pass gave the host; direct: players the direct calls went through\n");
    }
    if (SUCCEEDED(com))
        CoUninitialize();
    return 0;
}

}  // namespace

int main()
{
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    try {
        return Run();
    } catch (const std::exception &e) {
        std::fprintf(stderr, "enumeration_bench: %s\n", e.what());
        return 1;
    }
}
