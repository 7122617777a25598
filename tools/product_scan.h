#pragma once

// The host's road to the players: every plug-in of a category is created
// through the component registry library, asked to enumerate its products,
// and released; the libraries nobody uses any more are freed at the end.

#include <functional>
#include <string>
#include <vector>

#include "component_registry/vl_registry.h"
#include "enumeration/product_info.h"
#include "module/product_identification.h"
#include "tools/player_record.h"

namespace host {

// What going through a category's plug-ins gave, whatever was asked of them.
struct CategoryRun {
    // VLEnumComponents' answer for the category.
    tagVLINTRFCRESULT enumResult = VLINTRFC_OK;
    // Classes the category names.
    size_t plugins = 0;
    // One message per plug-in that could not be created or run.
    std::vector<std::string> failures;
};

struct ScanOutcome : CategoryRun {
    // In the order reported, plug-in after plug-in.
    std::vector<PlayerRecord> players;
};

ScanOutcome ScanCategory(const char *category);

// Creates every plug-in of the category in turn, as a host does, hands each
// to use while it lives, and names each one that cannot be created in
// run->failures; frees the libraries nobody uses any more at the end.
void CreateEachPlugin(const char *category, CategoryRun *run,
                      const std::function<void(const GUID &, IProductIdentification *)> &use);

// A copy of the plug-in's record, taken during its callback: the record and
// its texts are the plug-in's and die with the call.
PlayerRecord PlayerFromRecord(const ProductInfo &info);

// "{CLSID} (friendly name)", or the class ID alone when it has no name.
std::string PluginName(const GUID &clsid);

}  // namespace host
