#pragma once

// The host's road to the decisions: every plug-in of a category is created
// as the scan creates it, asked for IProductExplanation and to explain its
// pass, and released; the libraries nobody uses any more are freed at the
// end. A plug-in without the interface is named and skipped.

#include <string>
#include <vector>

#include "component_registry/vl_registry.h"
#include "tools/decision_record.h"
#include "tools/product_scan.h"

namespace host {

struct ExplainedPlugin {
    PluginIdentity identity;
    std::vector<DecisionRecord> decisions;
};

struct ExplainOutcome : CategoryRun {
    // One message per plug-in that has no IProductExplanation.
    std::vector<std::string> skipped;
    std::vector<ExplainedPlugin> explained;
};

ExplainOutcome ExplainCategory(const char *category);

}  // namespace host
