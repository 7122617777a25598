// Language keys of the installed driver package:
//
//   [language]
//   ids = 1033 1031      one key "...\Cantor Drivers\%04d" per identifier, in order
//   size_1033 = 8        bytes of "LanguageID" data for that key (default 4, a DWORD)
#include <windows.h>
#include <shlwapi.h>

#include <cstdio>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/registry_key.h"
#include "sim/rig/rig.h"

namespace {

const char kBase[] = "Software\\Vantrel Tech\\Software Installed\\Cantor Drivers";

void Install(const sim::Scenario &scenario)
{
    const sim::ScenarioSection *s = scenario.first("language");
    if (!s)
        return;
    std::string ids = s->get("ids");
    for (char &c : ids)
        if (c == ',')
            c = ' ';
    std::istringstream in(ids);
    std::string id;
    while (in >> id) {
        unsigned long number = std::stoul(id);
        char name[16];
        std::snprintf(name, sizeof name, "%04lu", number);
        std::string path = std::string(kBase) + "\\" + name;
        moska::RegistryKey k;
        if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, k.put(),
                            nullptr) != ERROR_SUCCESS)
            throw std::runtime_error("cannot create " + path);
        unsigned long size = s->getNumber("size_" + id, 4);
        std::vector<BYTE> data(size ? size : 1, 0);
        if (size >= 2) {
            data[0] = static_cast<BYTE>(number);
            data[1] = static_cast<BYTE>(number >> 8);
        }
        if (RegSetValueExA(k.get(), "LanguageID", 0, size == 4 ? REG_DWORD : REG_BINARY, data.data(),
                           static_cast<DWORD>(size)) != ERROR_SUCCESS)
            throw std::runtime_error("cannot set LanguageID under " + path);
    }
}

void Remove()
{
    RegDeleteTreeA(HKEY_LOCAL_MACHINE, kBase);
    RegDeleteKeyA(HKEY_LOCAL_MACHINE, kBase);
    // Only when empty: the component registry keeps its own keys under
    // "Vantrel Tech".
    SHDeleteEmptyKeyA(HKEY_LOCAL_MACHINE, "Software\\Vantrel Tech\\Software Installed");
    SHDeleteEmptyKeyA(HKEY_LOCAL_MACHINE, "Software\\Vantrel Tech");
}

MOSKA_RIG_PART("driver language keys", Install, Remove);

}  // namespace
