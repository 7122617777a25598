// Language keys of the installed driver package:
//
//   [language]
//   ids = 1033 1031      one key "...\Cantor Drivers\%04d" per identifier, in order
//   size_1033 = 8        bytes of "LanguageID" data for that key (default 4, a DWORD)
#include <windows.h>

#include <cstdio>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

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
        HKEY k;
        if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &k,
                            nullptr) != ERROR_SUCCESS)
            throw std::runtime_error("cannot create " + path);
        unsigned long size = s->getNumber("size_" + id, 4);
        std::vector<BYTE> data(size ? size : 1, 0);
        if (size >= 2) {
            data[0] = static_cast<BYTE>(number);
            data[1] = static_cast<BYTE>(number >> 8);
        }
        LONG r = RegSetValueExA(k, "LanguageID", 0, size == 4 ? REG_DWORD : REG_BINARY, data.data(),
                                static_cast<DWORD>(size));
        RegCloseKey(k);
        if (r != ERROR_SUCCESS)
            throw std::runtime_error("cannot set LanguageID under " + path);
    }
}

// Deletes key when it has neither subkeys nor values: the component registry
// keeps its own keys under "Vantrel Tech".
void DeleteIfEmpty(const char *path)
{
    HKEY k;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, path, 0, KEY_READ, &k) != ERROR_SUCCESS)
        return;
    DWORD subkeys = 1, values = 1;
    RegQueryInfoKeyA(k, nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr, &values, nullptr, nullptr,
                     nullptr, nullptr);
    RegCloseKey(k);
    if (subkeys == 0 && values == 0)
        RegDeleteKeyA(HKEY_LOCAL_MACHINE, path);
}

void Remove()
{
    RegDeleteTreeA(HKEY_LOCAL_MACHINE, kBase);
    RegDeleteKeyA(HKEY_LOCAL_MACHINE, kBase);
    DeleteIfEmpty("Software\\Vantrel Tech\\Software Installed");
    DeleteIfEmpty("Software\\Vantrel Tech");
}

MOSKA_RIG_PART("driver language keys", Install, Remove);

}  // namespace
