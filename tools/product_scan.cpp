/*
 * Runs through a category's plug-ins and copies out the players they report. CreateEachPlugin owns
 * the loop, the lifetimes and the creation failures, while its caller supplies the question to
 * ask, here EnumerateProducts. Results and messages collect in one CategoryRun, so a failing
 * plug-in does not stop the ones after it.
 */
#include "tools/product_scan.h"

#include <windows.h>

#include "module/product_identification.h"
#include "tools/component_text.h"
#include "platform/com_ptr.h"
#include "tools/result_names.h"

namespace host {

namespace {

PlayerVersion CopyVersion(const ProductVersion &v) { return PlayerVersion{v.dwMajor, v.dwMinor, v.dwBuild}; }

int32_t __stdcall CopyRecord(const ProductInfo *info, uint32_t context)
{
    auto *players = reinterpret_cast<std::vector<PlayerRecord> *>(static_cast<uintptr_t>(context));
    if (info)
        players->push_back(PlayerFromRecord(*info));
    return 1;
}

}  // namespace

PlayerRecord PlayerFromRecord(const ProductInfo &info)
{
    PlayerRecord p;
    p.connection = info.dwConnection;
    p.model = info.pszProductName ? info.pszProductName : "";
    // The bound counts bytes, so it equals the number of elements only while productCode holds
    // one-byte elements.
    for (size_t i = 0; i < sizeof p.productCode; ++i)
        p.productCode[i] = info.productCode[i];
    p.serial = info.pszSerialNumber ? info.pszSerialNumber : "";
    p.firmware = CopyVersion(info.firmwareVersion);
    p.driver = CopyVersion(info.driverVersion);
    p.language = info.dwLanguage;
    return p;
}

std::string PluginName(const GUID &clsid)
{
    std::string name;
    std::string text = ClassIdText(clsid);
    if (ComponentFriendlyName(clsid, &name) == VLINTRFC_OK && !name.empty())
        return text + " (" + name + ")";
    return text;
}

void CreateEachPlugin(const char *category, CategoryRun *run,
                      const std::function<void(const GUID &, IProductIdentification *)> &use)
{
    std::vector<GUID> clsids;
    run->enumResult = ComponentsOfCategory(category, &clsids);
    // Counted before any creation, so it includes classes that fail. With three classes and one
    // that cannot be created, plugins is 3, failures gains one entry and use runs twice.
    run->plugins = clsids.size();
    for (const GUID &clsid : clsids) {
        moska::ComPtr<IProductIdentification> plugin;
        tagVLINTRFCRESULT r =
            VLCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IProductIdentification, plugin.putVoid());
        // A success code with a null pointer counts as a failure too; the message then shows
        // VLINTRFC_OK.
        if (r != VLINTRFC_OK || !plugin) {
            std::string file;
            std::string from = ComponentFile(clsid, &file) == VLINTRFC_OK ? " from " + file : std::string();
            run->failures.push_back("cannot create " + PluginName(clsid) + from + ": VLCreateInstance gave " +
                                VlResultText(r));
            continue;
        }
        use(clsid, plugin.get());
    }
    // Must follow the loop: each plugin pointer is released at the end of its own pass, so none
    // still holds a library here.
    VLFreeUnusedLibraries();
}

ScanOutcome ScanCategory(const char *category)
{
    ScanOutcome outcome;
    CreateEachPlugin(category, &outcome, [&](const GUID &clsid, IProductIdentification *plugin) {
        HRESULT hr = plugin->EnumerateProducts(CopyRecord,
                                               static_cast<uint32_t>(reinterpret_cast<uintptr_t>(&outcome.players)));
        // Players copied before the failure stay in outcome.players.
        if (FAILED(hr))
            outcome.failures.push_back(PluginName(clsid) + ": EnumerateProducts gave " + HresultText(hr));
    });
    return outcome;
}

}  // namespace host
