// explain_probe: runs one explained pass and prints one line per decision,
// "decision ROUTE OUTCOME REASON DETAIL NUMBER". Tests run it as a program of
// its own, because the Windows version Wine reports is chosen per program
// name.
#include <cstdio>

#include "enumeration/decision_report.h"
#include "enumeration/enumeration_pass.h"

namespace {
int32_t __stdcall record(const ProductInfo *, uint32_t) { return 1; }
void __stdcall decision(const ProductDecision *d, uint32_t)
{
    std::printf("decision %u %u %u 0x%08x %u\n", d->dwRoute, d->dwOutcome, d->dwReason, d->dwDetail,
                d->dwDeviceNumber);
}
}  // namespace

int main()
{
    moska::DecisionReport report(&decision, 0);
    moska::RunEnumerationPass(&record, 0, report);
    return 0;
}
