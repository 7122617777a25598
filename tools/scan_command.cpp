#include <cstdio>
#include <string>

#include "tools/host_commands.h"
#include "tools/player_report.h"
#include "tools/product_scan.h"
#include "tools/result_names.h"

namespace host {

const char kProductIdentificationCategory[] = "CATEGORY_ProductIdentification";

bool ReportNoPlugin(const char *command, const CategoryRun &run)
{
    if (run.enumResult == VLINTRFC_OK && run.plugins != 0)
        return false;
    tagVLINTRFCRESULT r = run.enumResult == VLINTRFC_OK ? VLINTRFC_NOT_REGISTERED : run.enumResult;
    std::fprintf(stderr, "%s: no plug-in registered in category %s (VLEnumComponents: %s)\n", command,
                 kProductIdentificationCategory, VlResultText(r).c_str());
    return true;
}

int RunScanCommand(bool json)
{
    ScanOutcome outcome = ScanCategory(kProductIdentificationCategory);
    if (ReportNoPlugin("scan", outcome))
        return 1;
    for (const std::string &failure : outcome.failures)
        std::fprintf(stderr, "scan: %s\n", failure.c_str());
    // With every plug-in failing there is nothing to show; with some, what
    // the others found is still worth printing, but the status says it.
    if (outcome.failures.size() >= outcome.plugins)
        return 1;
    std::string report = json ? PlayerJson(outcome.players) : PlayerTable(outcome.players);
    std::fwrite(report.data(), 1, report.size(), stdout);
    return outcome.failures.empty() ? 0 : 1;
}

}  // namespace host
