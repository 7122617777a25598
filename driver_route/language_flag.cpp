/*
 * Walks the language table in order and answers with the flag of the first row whose registry key
 * holds a readable LanguageID value. Each probe is a separate readRegistryDword call, so no key
 * stays open between rows.
 */
#include "driver_route/language_flag.h"

#include <windows.h>

#include <cstdio>

#include "driver_route/registry_readers.h"

namespace moska {
namespace {

struct LanguageRow {
    uint16_t id;
    uint32_t flag;
};

// Probe order is not bit order: English is probed sixth but owns bit 0.
const LanguageRow kLanguages[] = {
    {0, 0},           {1028, 0x00002}, {2052, 0x00004}, {1030, 0x00008}, {1043, 0x00010},
    {1033, 0x00001},  {1035, 0x00020}, {1036, 0x00040}, {1031, 0x00080}, {1040, 0x00100},
    {1041, 0x00200},  {1042, 0x00400}, {1044, 0x00800}, {1045, 0x01000}, {1046, 0x02000},
    {2070, 0x04000},  {1049, 0x08000}, {1034, 0x10000}, {1053, 0x20000}, {1054, 0x40000},
};
static_assert(sizeof kLanguages / sizeof kLanguages[0] == 20, "twenty languages");

}  // namespace

uint32_t readLanguageFlag()
{
    for (const LanguageRow &row : kLanguages) {
        char subkey[96];
        // The id is padded to four digits: 0 probes key 0000, 1033 probes key 1033.
        std::snprintf(subkey, sizeof subkey, "Software\\Vantrel Tech\\Software Installed\\Cantor Drivers\\%04d",
                      row.id);
        uint32_t scratch = 0;  // only the value's presence counts
        // A value longer than four bytes fails the read, so the search moves on.
        if (readRegistryDword(HKEY_LOCAL_MACHINE, subkey, "LanguageID", &scratch))
            return row.flag;
    }
    return 0;
}

}  // namespace moska
