// Writing and removing a component's registration in the component registry.
#include <windows.h>
#include <shlwapi.h>

#include <string>

#include "component_registry/component_keys.h"
#include "component_registry/exception_boundary.h"
#include "component_registry/registry_primitives.h"
#include "component_registry/result_mapping.h"
#include "component_registry/vl_registry.h"

using namespace moska::vl;

namespace {

constexpr char kFileValue[] = "File";
constexpr char kRefCountValue[] = "RefCount";

// The outstanding count of a counted registration; false when there is none
// that reads as 4 bytes. Other programs write the count too, not always as
// REG_DWORD: its type is not looked at, or their registrations would be reset
// and removed while they still count on them.
bool ReadRefCount(const std::string &componentKey, DWORD &count)
{
    DWORD value = 0;
    unsigned long size = 0;
    if (ReadTypedValue(HKEY_LOCAL_MACHINE, componentKey.c_str(), kRefCountValue, nullptr,
                       reinterpret_cast<unsigned char *>(&value), sizeof value, &size) != ERROR_SUCCESS)
        return false;
    if (size != sizeof value)
        return false;
    count = value;
    return true;
}

DWORD WriteRefCount(const std::string &componentKey, DWORD count)
{
    return WriteTypedValue(HKEY_LOCAL_MACHINE, componentKey.c_str(), kRefCountValue, VLVT_DWORD,
                           reinterpret_cast<const unsigned char *>(&count), sizeof count);
}

tagVLINTRFCRESULT Register(HINSTANCE module, REFCLSID clsid, const char *friendlyName, const char *category,
                           int sharedComponent)
{
    if (!module || (category && !*category))
        return VLINTRFC_INVALID_ARG;

    char path[MAX_PATH];
    DWORD length = GetModuleFileNameA(module, path, sizeof path);
    if (length == 0)
        return VLINTRFC_INVALID_ARG;
    if (length >= sizeof path)
        return VLINTRFC_REGISTRY_ERROR;  // a cut path would name another file
    const char *file = sharedComponent ? PathFindFileNameA(path) : path;

    char clsidText[VL_CLSID_TEXT_SIZE];
    if (ClsidToString(clsid, clsidText, sizeof clsidText) != VLINTRFC_OK)
        return VLINTRFC_BAD_CLSID;
    const std::string componentKey = ComponentKey(clsidText);

    DWORD error = WriteStringValue(HKEY_LOCAL_MACHINE, componentKey.c_str(), nullptr, friendlyName);
    if (error == ERROR_SUCCESS)
        error = WriteStringValue(HKEY_LOCAL_MACHINE, componentKey.c_str(), kFileValue, file);
    if (error == ERROR_SUCCESS && category)
        error = WriteStringValue(HKEY_LOCAL_MACHINE, CategoryEntryKey(category, clsidText).c_str(), nullptr,
                                 friendlyName);
    if (error != ERROR_SUCCESS || !sharedComponent)
        return RegistryResult(error);

    DWORD count = 0;  // stays 0 when no count can be read
    ReadRefCount(componentKey, count);
    return RegistryResult(WriteRefCount(componentKey, count + 1));
}

tagVLINTRFCRESULT Unregister(REFCLSID clsid, const char *category)
{
    if (category && !*category)
        return VLINTRFC_INVALID_ARG;
    char clsidText[VL_CLSID_TEXT_SIZE];
    if (ClsidToString(clsid, clsidText, sizeof clsidText) != VLINTRFC_OK)
        return VLINTRFC_BAD_CLSID;
    const std::string componentKey = ComponentKey(clsidText);

    DWORD count = 0;
    // A stored count of 0 counts as the last one, so it cannot wrap round.
    if (ReadRefCount(componentKey, count) && count > 1)
        return RegistryResult(WriteRefCount(componentKey, count - 1));

    if (category) {
        DWORD error = DeleteKeyTree(HKEY_LOCAL_MACHINE, CategoryEntryKey(category, clsidText).c_str());
        if (error != ERROR_SUCCESS)
            return RegistryResult(error);
        SHDeleteEmptyKeyA(HKEY_LOCAL_MACHINE, CategoryKey(category).c_str());
    }
    SHDeleteEmptyKeyA(HKEY_LOCAL_MACHINE, kCategoryRoot);

    DWORD error = DeleteKeyTree(HKEY_LOCAL_MACHINE, componentKey.c_str());
    if (error == ERROR_ACCESS_DENIED)
        return VLINTRFC_ACCESS_DENIED;
    if (error != ERROR_SUCCESS)
        return VLINTRFC_OK;  // nothing registered: nothing to remove
    SHDeleteEmptyKeyA(HKEY_LOCAL_MACHINE, kComponentRoot);
    SHDeleteEmptyKeyA(HKEY_LOCAL_MACHINE, kVendorKey);
    return VLINTRFC_OK;
}

}  // namespace

extern "C" {

tagVLINTRFCRESULT WINAPI VLRegisterServerEx(HINSTANCE module, REFCLSID clsid, const char *friendlyName,
                                            const char *category, const char *, const char *, int sharedComponent)
{
    return WithoutExceptions(VLINTRFC_REGISTRY_ERROR,
                             [&] { return Register(module, clsid, friendlyName, category, sharedComponent); });
}

tagVLINTRFCRESULT WINAPI VLRegisterServer(HINSTANCE module, REFCLSID clsid, const char *friendlyName,
                                          const char *category, const char *reserved1, const char *reserved2)
{
    return VLRegisterServerEx(module, clsid, friendlyName, category, reserved1, reserved2, 0);
}

tagVLINTRFCRESULT WINAPI VLUnregisterServer(REFCLSID clsid, const char *category, const char *, const char *)
{
    return WithoutExceptions(VLINTRFC_REGISTRY_ERROR, [&] { return Unregister(clsid, category); });
}

}  // extern "C"
