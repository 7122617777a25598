#include <cstdio>
#include <string>
#include <vector>

#include "tools/explanation_report.h"
#include "tools/host_commands.h"
#include "tools/product_explain.h"

namespace host {

int RunExplainCommand(bool json)
{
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
        std::vector<DecisionRecord> all;
        for (const ExplainedPlugin &p : outcome.explained)
            all.insert(all.end(), p.decisions.begin(), p.decisions.end());
        report = DecisionJson(all);
    } else {
        for (size_t i = 0; i < outcome.explained.size(); ++i)
            report += (i ? "\n" : "") + DecisionTable(outcome.explained[i].name, outcome.explained[i].decisions);
    }
    std::fwrite(report.data(), 1, report.size(), stdout);
    return outcome.failures.empty() ? 0 : 1;
}

}  // namespace host
