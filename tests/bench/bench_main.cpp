// moska_bench: the figures `make bench` prints, in one table from one run.
// Each figure stands beside the calls the product cannot avoid, made directly
// in the same run on the same doubles, so that the ratio shows the product's
// own share: the pass against the same platform and double calls, the
// transport against a loop of the same device calls. It prints figures and
// asserts nothing. BENCH_REPS sets the number of samples per row.
#include <windows.h>
#include <objbase.h>

#include <cstdio>
#include <exception>

#include "tests/bench/bench_table.h"
#include "tests/bench/pass_bench.h"
#include "tests/bench/transport_bench.h"
#include "tests/bench/watch_bench.h"

int main()
{
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    // A host runs with COM initialised on its thread; so does this one.
    HRESULT com = CoInitialize(nullptr);
    bool ok = false;
    try {
        std::printf("MOSKA benchmark: medians of the product beside the calls it cannot avoid, same run\n");
        bench::Table table;
        ok = bench::RunPassRows(table);
        ok = bench::RunTransportRows(table) && ok;
        ok = bench::RunWatchRows(table) && ok;
        table.Finish();
    } catch (const std::exception &e) {
        std::fprintf(stderr, "bench: %s\n", e.what());
        ok = false;
    }
    if (SUCCEEDED(com))
        CoUninitialize();
    return ok ? 0 : 1;
}
