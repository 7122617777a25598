// Finding components by category, their friendly names and their key paths.
#include <windows.h>

#include <string>

#include "component_registry/component_keys.h"
#include "component_registry/exception_boundary.h"
#include "platform/registry_key.h"
#include "component_registry/registry_primitives.h"
#include "component_registry/text_return.h"
#include "component_registry/vl_registry.h"

using namespace moska::vl;
using moska::RegistryKey;

namespace {

// A null clsids asks only for the number of subkeys. With an array, *count gives its capacity on
// entry and the number of entries filled on return. On a failure *count keeps its old value,
// though entries already written stay in the array.
tagVLINTRFCRESULT EnumComponents(const char *category, GUID *clsids, unsigned long *count)
{
    // An empty name would open the category list itself and report categories as components.
    if (!category || !*category || !count)
        return VLINTRFC_INVALID_ARG;
    RegistryKey key;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, CategoryKey(category).c_str(), 0, KEY_READ, key.put()) != ERROR_SUCCESS)
        return VLINTRFC_NOT_REGISTERED;
    DWORD subkeys = 0;
    if (RegQueryInfoKeyA(key.get(), nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr, nullptr, nullptr,
                         nullptr, nullptr, nullptr) != ERROR_SUCCESS)
        return VLINTRFC_NOT_REGISTERED;

    // Read before *count is overwritten below. In a counting call the incoming *count is ignored,
    // so the caller need not set it.
    const unsigned long capacity = clsids ? *count : 0;
    unsigned long counted = 0;
    for (DWORD index = 0; index < subkeys; ++index) {
        char name[1025];
        // The call takes the buffer size in length and replaces it with the name's length, so it
        // is set again on each pass.
        DWORD length = sizeof name;
        if (RegEnumKeyExA(key.get(), index, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
            return VLINTRFC_NOT_REGISTERED;
        if (clsids) {
            // A full array is no failure: with room for 2 and 5 subkeys, the loop stops at index
            // 2, *count becomes 2 and the result is VLINTRFC_OK.
            if (index >= capacity)
                break;
            // A subkey that is no class ID text still takes its place, as GUID_NULL.
            if (StringToClsid(name, &clsids[index]) != VLINTRFC_OK)
                clsids[index] = GUID_NULL;
        }
        ++counted;
    }
    *count = counted;
    return VLINTRFC_OK;
}

tagVLINTRFCRESULT FriendlyName(REFCLSID clsid, char *buffer, unsigned long size, unsigned long *needed)
{
    char clsidText[VL_CLSID_TEXT_SIZE];
    if (ClsidToString(clsid, clsidText, sizeof clsidText) != VLINTRFC_OK)
        return VLINTRFC_BAD_CLSID;
    // The null value name selects the key's default value, which is where registration writes the
    // friendly name.
    DWORD error = ReadStringValue(HKEY_LOCAL_MACHINE, ComponentKey(clsidText).c_str(), nullptr, buffer, size,
                                  needed);
    // A short buffer and a refused access keep their own results; any other error reads as a
    // component that is not registered.
    switch (error) {
    case ERROR_SUCCESS: return VLINTRFC_OK;
    case ERROR_MORE_DATA: return VLINTRFC_BUFFER_TOO_SMALL;
    case ERROR_ACCESS_DENIED: return VLINTRFC_ACCESS_DENIED;
    default: return VLINTRFC_NOT_REGISTERED;
    }
}

// Success says nothing about whether the component is registered, since the path is built from the
// class ID alone.
tagVLINTRFCRESULT ComponentKeyPath(REFCLSID clsid, char *buffer, unsigned long size, unsigned long *needed)
{
    char clsidText[VL_CLSID_TEXT_SIZE];
    if (ClsidToString(clsid, clsidText, sizeof clsidText) != VLINTRFC_OK)
        return VLINTRFC_BAD_CLSID;
    const std::string path = ComponentKey(clsidText);
    // The size passed includes the closing NUL: a root of 41 characters, a backslash and 38
    // characters of class ID make 80, so 81 is passed.
    if (ReturnText(path.c_str(), static_cast<std::uint32_t>(path.size() + 1), buffer, size, needed) != kTextOk)
        return VLINTRFC_BUFFER_TOO_SMALL;
    return VLINTRFC_OK;
}

}  // namespace

extern "C" {

tagVLINTRFCRESULT WINAPI VLEnumComponents(const char *category, GUID *clsids, unsigned long *count)
{
    // Building the key path can run out of memory; the caller then sees the same result as for an
    // unknown category.
    return WithoutExceptions(VLINTRFC_NOT_REGISTERED, [&] { return EnumComponents(category, clsids, count); });
}

tagVLINTRFCRESULT WINAPI VLGetComponentFriendlyName(REFCLSID clsid, char *buffer, unsigned long size,
                                                    unsigned long *needed)
{
    return WithoutExceptions(VLINTRFC_NOT_REGISTERED, [&] { return FriendlyName(clsid, buffer, size, needed); });
}

// The path needs no registry, but memory for it: its lack is reported as the
// library's general failure.
tagVLINTRFCRESULT WINAPI VLQueryRegistrySubKeyNameForComponent(REFCLSID clsid, char *buffer, unsigned long size,
                                                               unsigned long *needed)
{
    return WithoutExceptions(VLINTRFC_REGISTRY_ERROR, [&] { return ComponentKeyPath(clsid, buffer, size, needed); });
}

}  // extern "C"
