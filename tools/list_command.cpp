/*
 * Lists the components of one category as an aligned table on standard output. The class IDs come
 * first; each is then looked up for its name and file, and the rows are collected before printing
 * because the column widths depend on all of them. A failed lookup keeps its row but makes the
 * exit status 1.
 */
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "tools/component_text.h"
#include "tools/file_version.h"
#include "tools/host_commands.h"
#include "tools/result_names.h"

namespace host {

int RunListCommand(const char *category)
{
    std::vector<GUID> clsids;
    tagVLINTRFCRESULT r = ComponentsOfCategory(category, &clsids);
    // A successful call with no components is reported as not registered, so the message never
    // shows a success code as the cause.
    if (r != VLINTRFC_OK || clsids.empty()) {
        std::fprintf(stderr, "list: nothing registered in category %s (VLEnumComponents: %s)\n", category,
                     VlResultText(r == VLINTRFC_OK ? VLINTRFC_NOT_REGISTERED : r).c_str());
        return 1;
    }
    std::vector<std::vector<std::string>> rows;
    rows.push_back({"Class ID", "Name", "File", "Version"});
    int status = 0;
    for (const GUID &clsid : clsids) {
        std::string name, file;
        tagVLINTRFCRESULT nameResult = ComponentFriendlyName(clsid, &name);
        tagVLINTRFCRESULT fileResult = ComponentFile(clsid, &file);
        if (nameResult != VLINTRFC_OK) {
            name = "(" + VlResultText(nameResult) + ")";
            status = 1;
        }
        if (fileResult != VLINTRFC_OK) {
            file = "(" + VlResultText(fileResult) + ")";
            status = 1;
        }
        // After a failed lookup `file` holds the error text, not a path, so no version is read
        // from it.
        std::string version = fileResult == VLINTRFC_OK ? FileVersionText(file) : "";
        rows.push_back({ClassIdText(clsid), name, file, version.empty() ? "(none)" : version});
    }
    // The heading row is measured too. Version comes last and needs no padding.
    size_t width[3] = {};
    for (const auto &row : rows)
        for (size_t i = 0; i < 3; ++i)
            width[i] = std::max(width[i], row[i].size());
    std::printf("Category %s\n", category);
    for (const auto &row : rows)
        std::printf("  %-*s  %-*s  %-*s  %s\n", int(width[0]), row[0].c_str(), int(width[1]), row[1].c_str(),
                    int(width[2]), row[2].c_str(), row[3].c_str());
    if (status != 0)
        std::fprintf(stderr, "list: some registrations could not be read\n");
    return status;
}

}  // namespace host
