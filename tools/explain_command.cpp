/*
 * Runs one explain pass over the product identification category and prints what the plug-ins
 * decided. When a host folder is given, its manager library is checked and loaded before
 * ExplainCategory runs. The outcome's skipped and failed entries go to standard error, while the
 * explained ones become a single report on standard output. The exit status is 1 as soon as
 * something failed, even when a report was printed; a skipped entry alone leaves it at 0.
 */
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/library_handle.h"
#include "tools/explanation_report.h"
#include "tools/host_commands.h"
#include "tools/product_explain.h"
#include "tools/result_names.h"

namespace host {

int RunExplainCommand(bool json, const char *hostFolder)
{
    // Loaded for the whole pass, so the plug-in takes this copy.
    std::string managerPath;
    if (hostFolder) {
        managerPath = hostFolder;
        if (!managerPath.empty() && managerPath.back() != '\\')
            managerPath += '\\';
        managerPath += "VLPmsMan.dll";
        if (GetFileAttributesA(managerPath.c_str()) == INVALID_FILE_ATTRIBUTES) {
            std::fprintf(stderr, "explain: %s: no such file\n", managerPath.c_str());
            return 1;
        }
    }
    // Without a folder the handle stays empty, which is no error, so the check below also asks for
    // hostFolder.
    moska::LibraryHandle manager(hostFolder ? LoadLibraryA(managerPath.c_str()) : nullptr);
    if (hostFolder && !manager) {
        std::fprintf(stderr, "explain: cannot load %s (%s)\n", managerPath.c_str(),
                     SystemErrorText(GetLastError()).c_str());
        return 1;
    }
    ExplainOutcome outcome = ExplainCategory(kProductIdentificationCategory);
    if (ReportNoPlugin("explain", outcome))
        return 1;
    for (const std::string &skipped : outcome.skipped)
        std::fprintf(stderr, "explain: %s\n", skipped.c_str());
    for (const std::string &failure : outcome.failures)
        std::fprintf(stderr, "explain: %s\n", failure.c_str());
    // Nothing explained is nothing to show; what the others explained is
    // still worth printing when one failed, but the status says it.
    if (outcome.explained.empty())
        return 1;
    std::string report;
    if (json) {
        std::vector<PluginIdentity> plugins;
        std::vector<DecisionRecord> all;
        // JSON is one document for the whole pass, so the decisions are joined into one list; the
        // table instead gets one call per plug-in, with a blank line between.
        for (const ExplainedPlugin &p : outcome.explained) {
            plugins.push_back(p.identity);
            all.insert(all.end(), p.decisions.begin(), p.decisions.end());
        }
        report = DecisionJson(plugins, all);
    } else {
        for (size_t i = 0; i < outcome.explained.size(); ++i)
            report += (i ? "\n" : "") + DecisionTable(outcome.explained[i].identity, outcome.explained[i].decisions);
    }
    std::fwrite(report.data(), 1, report.size(), stdout);
    return outcome.failures.empty() ? 0 : 1;
}

}  // namespace host
