#include "tests/bench/pass_bench.h"

#include <windows.h>
#include <objbase.h>

#include <cstdio>
#include <iterator>
#include <string>
#include <vector>

#include "module/product_identification.h"
#include "platform/com_ptr.h"
#include "platform/library_handle.h"
#include "sim/rig/rig.h"
#include "sim/rig/scenario.h"
#include "tests/bench/bench_clock.h"
#include "tests/bench/bench_plugin.h"
#include "tests/bench/direct_calls.h"
#include "tests/bench/import_counter.h"
#include "tests/mtp_route/mdm_scenario.h"
#include "tests/support/model_tables.h"
#include "tests/support/program_run.h"

namespace bench {
namespace {

std::string Numbered(const char *prefix, int n)
{
    char text[32];
    std::snprintf(text, sizeof text, "%s%04d", prefix, n);
    return text;
}

// An installed driver package (USB driver file, English) and the players the
// media service manager serves, cycling through the hardware IDs of the
// driver route's table. The players need no device of the player driver
// double: the pass never opens them.
std::string DriverScenario(int players)
{
    std::string s = "[pmsman]\n[drivers]\nprogram_files_dir = C:\\Program Files\nusb = C:\\Program Files\n"
                    "[language]\nids = 1033\n";
    for (int i = 0; i < players; ++i) {
        const moskatest::DriverModelRow &model = moskatest::kDriverModels[i % std::size(moskatest::kDriverModels)];
        s += "[player]\ninstance = " + std::string(model.hardwareId) + "\\" + Numbered("BENCH", i) + "\n";
        s += "driver = no\nfirmware = 0x01020304\nunique_id = 00112233445566778899aabbccddeeff\n";
    }
    return s;
}

// Players behind a working device manager, cycling through the model names
// of its route's table.
std::string MdmScenario(int players)
{
    std::string s = mdmtest::kGoodManager;
    for (int i = 0; i < players; ++i)
        s += mdmtest::Device(moskatest::kMtpModels[i % std::size(moskatest::kMtpModels)].matchName,
                             Numbered("BENCHMTP", i));
    return s;
}

int32_t __stdcall CountRecord(const ProductInfo *info, uint32_t context)
{
    if (info)
        ++*reinterpret_cast<int *>(static_cast<uintptr_t>(context));
    return 1;
}

// The ways a host runs a pass; each is a row of its own against the same
// direct calls. Another entry point of the plug-in is one more line here.
struct PassVariant {
    const char *label;
    void (*run)(IProductIdentification *object, ProductCallback callback, uint32_t context);
};

const PassVariant kPassVariants[] = {
    {"pass", [](IProductIdentification *object, ProductCallback callback, uint32_t context) {
         object->EnumerateProducts(callback, context);
     }},
    // The explaining pass with nobody asking why: the routes' observer is
    // the silent one, so this row costs what the plain pass costs.
    {"pass, null decision callback", [](IProductIdentification *object, ProductCallback callback, uint32_t context) {
         moska::ComPtr<IProductExplanation> explanation;
         if (SUCCEEDED(object->QueryInterface(IID_IProductExplanation, explanation.putVoid())) && explanation)
             explanation->ExplainProducts(callback, nullptr, context);
     }},
};

// The records a variant reported in one pass.
int RunPass(const PassVariant &variant, IProductIdentification *object)
{
    int records = 0;
    variant.run(object, &CountRecord, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(&records)));
    return records;
}

int Reps(double warmUpSeconds)
{
    // About two seconds per side, never fewer than nine samples.
    int n = warmUpSeconds > 0 ? int(2.0 / warmUpSeconds) : 400;
    return Repetitions(n < 9 ? 9 : n > 401 ? 401 : n);
}

std::string PerPlayer(long product, long direct, int players)
{
    char text[40];
    std::snprintf(text, sizeof text, "%.2f/%.2f", double(product) / players, double(direct) / players);
    return text;
}

// Counts of one side at one player count, for the growth check.
struct CountPoint {
    int players;
    CallCounts counts;
};

// A count grows faster than the player count when its per-player value at
// more players exceeds the value at fewer: a total c(n) with c(m)/m > c(n)/n
// for m > n. Compared in integers, so a flat per-player count is never named.
void NoteGrowth(Table &table, const std::string &side, const std::vector<CountPoint> &points, int &named)
{
    struct Kind {
        const char *name;
        long CallCounts::*member;
    } kinds[] = {{"registry keys opened", &CallCounts::keys},
                 {"version resources read", &CallCounts::versions},
                 {"files opened", &CallCounts::files}};
    for (const Kind &k : kinds)
        for (size_t i = 0; i + 1 < points.size(); ++i) {
            const CountPoint &a = points[i], &b = points[i + 1];
            long ca = a.counts.*k.member, cb = b.counts.*k.member;
            if (cb * a.players > ca * b.players) {
                char text[200];
                std::snprintf(text, sizeof text, "  %s: %s per player grow with the players: %.2f at %d, %.2f at %d",
                              side.c_str(), k.name, double(ca) / a.players, a.players, double(cb) / b.players,
                              b.players);
                table.Note(text);
                ++named;
            }
        }
}

}  // namespace

bool RunPassRows(Table &table)
{
    Plugin plugin;
    if (!plugin.get()) {
        std::fprintf(stderr, "bench: cannot create the plug-in from MOSKA.pid\n");
        return false;
    }
    const size_t variants = sizeof kPassVariants / sizeof kPassVariants[0];
    int named = 0, measured = 0;
    for (bool driverRoute : {true, false}) {
        const std::string route = driverRoute ? "driver route" : "mtp route";
        std::vector<std::vector<CountPoint>> passPoints(variants);
        std::vector<CountPoint> directPoints;
        for (int players : {1, 16, 256}) {
            bool wanted = false;
            for (const PassVariant &v : kPassVariants)
                wanted = wanted || Wanted(std::string(v.label) + ", " + route);
            if (!wanted)
                continue;
            const sim::ScopedScenario scenario(
                sim::ParseScenario(driverRoute ? DriverScenario(players) : MdmScenario(players)));
            ++measured;

            // Warm-up: the first pass loads what later passes find loaded.
            double t0 = Now();
            for (const PassVariant &v : kPassVariants)
                RunPass(v, plugin.get());
            double warmUp = (Now() - t0) / variants;
            RunDirectCalls();

            // Counted once each, outside the timed samples.
            std::vector<CallCounts> passCounts(variants);
            std::vector<int> reported(variants);
            for (size_t i = 0; i < variants; ++i) {
                ImportCounter counter(plugin.module());
                reported[i] = RunPass(kPassVariants[i], plugin.get());
                passCounts[i] = counter.counts();
                passPoints[i].push_back({players, passCounts[i]});
            }
            CallCounts directCounts;
            DirectCounts found;
            {
                ImportCounter counter(nullptr);
                found = RunDirectCalls();
                directCounts = counter.counts();
            }
            directPoints.push_back({players, directCounts});

            // Samples alternate between the sides, and which goes first, so
            // that both see the same machine.
            const int reps = Reps(warmUp);
            std::vector<std::vector<double>> passTimes(variants);
            std::vector<double> directTimes;
            for (int r = 0; r < reps; ++r) {
                auto direct = [&] {
                    double s = Now();
                    RunDirectCalls();
                    directTimes.push_back((Now() - s) * 1e6 / players);
                };
                if (r % 2)
                    direct();
                for (size_t i = 0; i < variants; ++i) {
                    double s = Now();
                    RunPass(kPassVariants[i], plugin.get());
                    passTimes[i].push_back((Now() - s) * 1e6 / players);
                }
                if (!(r % 2))
                    direct();
            }

            const int directPlayers = driverRoute ? found.driverPlayers : found.mtpPlayers;
            for (size_t i = 0; i < variants; ++i) {
                Row row;
                row.what = std::string(kPassVariants[i].label) + ", " + route;
                row.size = std::to_string(players) + (players == 1 ? " player" : " players");
                row.product = Median(passTimes[i]);
                row.baseline = Median(directTimes);
                row.unit = "us/player";
                row.ratio = MedianRatio(passTimes[i], directTimes);
                row.limit = 1.05;
                row.keys = PerPlayer(passCounts[i].keys, directCounts.keys, players);
                row.versions = PerPlayer(passCounts[i].versions, directCounts.versions, players);
                row.files = PerPlayer(passCounts[i].files, directCounts.files, players);
                table.Print(row);
                if (reported[i] != players || directPlayers != players) {
                    char text[160];
                    std::snprintf(text, sizeof text,
                                  "  %s, %d players: the pass reported %d, the direct calls went through %d",
                                  route.c_str(), players, reported[i], directPlayers);
                    table.Note(text);
                }
            }
        }
        for (size_t i = 0; i < variants; ++i)
            NoteGrowth(table, std::string(kPassVariants[i].label) + ", " + route, passPoints[i], named);
        NoteGrowth(table, "direct calls, " + route, directPoints, named);
    }
    if (measured && !named)
        table.Note("  No per-player count grows with the number of players.");
    return true;
}

}  // namespace bench
