/*
 * Gathers what plug-ins decide about devices into records the host owns. ExplainCategory leaves
 * creation and release to CreateEachPlugin and passes one Collection as the context of both
 * callbacks. KeepRecord parks a player there and KeepDecision attaches it to the decision that
 * follows, so the pairing depends on that order.
 */
#include "tools/product_explain.h"

#include <windows.h>

#include "module/product_identification.h"
#include "platform/com_ptr.h"
#include "tools/component_text.h"
#include "tools/product_scan.h"
#include "tools/result_names.h"

namespace host {

namespace {

// What one pass hands the host. A reported device's decision comes right
// after its record, so the record waits here for it.
struct Collection {
    std::string plugin;
    std::vector<DecisionRecord> *decisions;
    // True from a record's arrival until the next decision is stored; pending has no meaning while
    // this is false.
    bool hasPending = false;
    PlayerRecord pending;
};

std::string Text(const char *text) { return text ? text : ""; }

int32_t __stdcall KeepRecord(const ProductInfo *info, uint32_t context)
{
    auto *c = reinterpret_cast<Collection *>(static_cast<uintptr_t>(context));
    if (info) {
        c->pending = PlayerFromRecord(*info);
        c->hasPending = true;
    }
    return 1;
}

void __stdcall KeepDecision(const ProductDecision *decision, uint32_t context)
{
    auto *c = reinterpret_cast<Collection *>(static_cast<uintptr_t>(context));
    if (!decision)
        return;
    DecisionRecord d;
    d.plugin = c->plugin;
    d.route = decision->dwRoute;
    d.outcome = decision->dwOutcome;
    d.reason = decision->dwReason;
    d.reasonText = Text(decision->pszReason);
    d.detail = decision->dwDetail;
    d.deviceNumber = decision->dwDeviceNumber;
    d.devicePath = Text(decision->pszDevicePath);
    d.interfacePath = Text(decision->pszInterfacePath);
    d.instanceId = Text(decision->pszInstanceId);
    d.manufacturer = Text(decision->pszManufacturer);
    d.name = Text(decision->pszName);
    d.serial = Text(decision->pszSerialNumber);
    if (d.outcome == PRODUCT_OUTCOME_REPORTED && c->hasPending) {
        d.hasPlayer = true;
        d.player = c->pending;
    }
    // Cleared whatever the outcome, so a record cannot end up attached to a later device's
    // decision.
    c->hasPending = false;
    c->decisions->push_back(d);
}

}  // namespace

ExplainOutcome ExplainCategory(const char *category)
{
    ExplainOutcome outcome;
    CreateEachPlugin(category, &outcome, [&](const GUID &clsid, IProductIdentification *plugin) {
        moska::ComPtr<IProductExplanation> explanation;
        HRESULT hr = plugin->QueryInterface(IID_IProductExplanation, explanation.putVoid());
        if (FAILED(hr) || !explanation) {
            // Kept apart from failures: a plug-in without the interface has not failed.
            outcome.skipped.push_back(PluginName(clsid) + " has no IProductExplanation (" + HresultText(hr) +
                                      "): skipped");
            return;
        }
        ExplainedPlugin explained;
        explained.name = PluginName(clsid);
        Collection collection;
        collection.plugin = ClassIdText(clsid);
        // Points into explained, which therefore may be moved into the outcome only after
        // ExplainProducts has returned.
        collection.decisions = &explained.decisions;
        const uint32_t context = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(&collection));
        hr = explanation->ExplainProducts(KeepRecord, KeepDecision, context);
        // Decisions gathered before the failure are dropped with explained; only the message
        // remains.
        if (FAILED(hr)) {
            outcome.failures.push_back(explained.name + ": ExplainProducts gave " + HresultText(hr));
            return;
        }
        outcome.explained.push_back(std::move(explained));
    });
    return outcome;
}

}  // namespace host
