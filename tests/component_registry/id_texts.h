// Class and object IDs as the library writes them, and client IDs by name,
// for tests that look at the registry layout themselves.
#pragma once
#include <windows.h>
#include <objbase.h>

#include <string>

#include "component_registry/vl_registry.h"

namespace vltest {

inline std::string Text(const GUID &id)
{
    char text[VL_CLSID_TEXT_SIZE] = {};
    VLConvertCLSIDToString(id, text, sizeof text);
    return text;
}

// The same text as the platform writes it, for tests in which the library's
// own conversion may be refused its memory.
inline std::string PlatformText(const GUID &id)
{
    wchar_t wide[64] = {};
    StringFromGUID2(id, wide, 64);
    char text[64] = {};
    WideCharToMultiByte(CP_ACP, 0, wide, -1, text, sizeof text, nullptr, nullptr);
    return text;
}

// Registers `file` as the library of the class, as its registration would.
inline tagVLINTRFCRESULT RegisterLibrary(const GUID &clsid, const std::string &file)
{
    const std::string key = "SOFTWARE\\Vantrel Tech\\Component Installed\\" + Text(clsid);
    return VLSetRegistryStringValueData(HKEY_LOCAL_MACHINE, key.c_str(), "File", file.c_str());
}

inline tagVLCLIENTID Client(const char *name)
{
    tagVLCLIENTID client = {};
    lstrcpynA(client.szClientName, name, sizeof client.szClientName);
    return client;
}

}  // namespace vltest
