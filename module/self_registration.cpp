// The module's classes go into the maker's component registry, where hosts
// look them up by category; the system's own COM registration is not used.
// A failure ends the walk and leaves earlier entries registered, as a second
// run or an uninstall can finish what the first one started.
#include <windows.h>
#include <objbase.h>

#include "component_registry/vl_registry.h"
#include "module/class_table.h"
#include "module/module_state.h"
#include "module/registration_result.h"

STDAPI DllRegisterServer(void)
{
    for (int32_t i = 0; i < moska::g_classTableCount; ++i) {
        const moska::ClassTableEntry &entry = moska::g_classTable[i];
        HRESULT hr = moska::RegistrationResult(VLRegisterServer(moska::g_moduleHandle, *entry.classId,
                                                                entry.friendlyName, entry.category,
                                                                entry.reserved1, entry.reserved2));
        if (hr != S_OK)
            return hr;
    }
    return S_OK;
}

STDAPI DllUnregisterServer(void)
{
    for (int32_t i = 0; i < moska::g_classTableCount; ++i) {
        const moska::ClassTableEntry &entry = moska::g_classTable[i];
        HRESULT hr = moska::RegistrationResult(
            VLUnregisterServer(*entry.classId, entry.category, entry.reserved1, entry.reserved2));
        if (hr != S_OK)
            return hr;
    }
    return S_OK;
}
