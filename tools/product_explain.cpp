#include "tools/product_explain.h"

#include <windows.h>

#include "module/product_identification.h"
#include "driver_route/driver_file_candidates.h"
#include "driver_route/pms_man_bridge.h"
#include "driver_route/registry_readers.h"
#include "platform/com_ptr.h"
#include "tools/component_text.h"
#include "tools/file_version.h"
#include "tools/reason_guide.h"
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

// Where the plug-in looks for VLPmsMan.dll when the process has none loaded.
std::vector<std::string> ManagerFolders()
{
    char folders[moska::kManagerFolderCount][MAX_PATH];
    size_t lengths[moska::kManagerFolderCount];
    const size_t count = moska::MediaServiceManagerFolders(folders, lengths);
    std::vector<std::string> out;
    for (size_t i = 0; i < count; ++i)
        out.push_back(std::string(folders[i], lengths[i]));
    return out;
}

// The file whose version tells whether Windows Media Device Manager is
// there and new enough.
std::vector<std::string> DeviceManagerFile()
{
    char folder[MAX_PATH];
    UINT n = GetSystemDirectoryA(folder, sizeof folder);
    if (n == 0 || n >= sizeof folder)
        return {};
    return {std::string(folder, n) + "\\mswmdm.dll"};
}

// The two candidates of the driver folder the plug-in forms from the
// Program Files folder, or nothing when that cannot be read or named.
std::vector<std::string> DriverFolders()
{
    char programFiles[moska::kRegistryTextSize + 1] = {};
    if (!moska::readRegistryString(HKEY_LOCAL_MACHINE, "Software\\Microsoft\\Windows\\CurrentVersion",
                                   "ProgramFilesDir", programFiles))
        return {};
    programFiles[moska::kRegistryTextSize] = '\0';
    char a[moska::kCandidatePathSize], b[moska::kCandidatePathSize];
    if (moska::MakeDriverCandidates(programFiles, "", a, b) != moska::CandidateResult::Ok)
        return {};
    return {a, b};
}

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
    c->hasPending = false;
    // The folders are looked at now, in the process that ran the pass.
    const Concerns concerns = GuideFor(d.reason).concerns;
    if (concerns == Concerns::ManagerFolders)
        d.folders = ManagerFolders();
    else if (concerns == Concerns::DriverFolder)
        d.folders = DriverFolders();
    else if (concerns == Concerns::DeviceManagerFile)
        d.folders = DeviceManagerFile();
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
            outcome.skipped.push_back(PluginName(clsid) + " has no IProductExplanation (" + HresultText(hr) +
                                      "): skipped");
            return;
        }
        ExplainedPlugin explained;
        explained.identity.classId = ClassIdText(clsid);
        ComponentFriendlyName(clsid, &explained.identity.name);
        // The object's method table lives in the file that made it.
        explained.identity.file = ModuleFileOf(*reinterpret_cast<void **>(explanation.get()));
        explained.identity.version = FileVersionText(explained.identity.file);
        const std::string name = PluginName(clsid);
        Collection collection;
        collection.plugin = ClassIdText(clsid);
        collection.decisions = &explained.decisions;
        const uint32_t context = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(&collection));
        hr = explanation->ExplainProducts(KeepRecord, KeepDecision, context);
        if (FAILED(hr)) {
            outcome.failures.push_back(name + ": ExplainProducts gave " + HresultText(hr));
            return;
        }
        outcome.explained.push_back(std::move(explained));
    });
    return outcome;
}

}  // namespace host
