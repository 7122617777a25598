#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tools/component_text.h"
#include "tools/file_version.h"
#include "tools/host_commands.h"
#include "tools/result_names.h"

namespace host {

int RunVersionCommand()
{
    char self[MAX_PATH];
    DWORD n = GetModuleFileNameA(nullptr, self, sizeof self);
    const std::string hostVersion = n > 0 && n < sizeof self ? FileVersionText(std::string(self, n)) : "";
    std::printf("moska_host %s\n", hostVersion.empty() ? "(no version information)" : hostVersion.c_str());
    std::vector<GUID> clsids;
    tagVLINTRFCRESULT r = ComponentsOfCategory(kProductIdentificationCategory, &clsids);
    if (r != VLINTRFC_OK || clsids.empty()) {
        std::printf("no plug-in registered in category %s (VLEnumComponents: %s)\n", kProductIdentificationCategory,
                    VlResultText(r == VLINTRFC_OK ? VLINTRFC_NOT_REGISTERED : r).c_str());
        return 0;
    }
    for (const GUID &clsid : clsids) {
        std::string file;
        tagVLINTRFCRESULT fileResult = ComponentFile(clsid, &file);
        if (fileResult != VLINTRFC_OK) {
            std::printf("plug-in %s: file unknown (%s)\n", ClassIdText(clsid).c_str(),
                        VlResultText(fileResult).c_str());
            continue;
        }
        const std::string version = FileVersionText(file);
        std::printf("plug-in %s %s %s\n", ClassIdText(clsid).c_str(), file.c_str(),
                    version.empty() ? "(no version information)" : version.c_str());
    }
    return 0;
}

}  // namespace host
