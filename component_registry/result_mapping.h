// Translation of system error codes into the library's results at its boundary.
#pragma once
#include <windows.h>

#include "component_registry/vl_registry.h"

namespace moska::vl {

// Registry operations: 0, refused access, anything else.
inline tagVLINTRFCRESULT RegistryResult(DWORD error)
{
    if (error == ERROR_SUCCESS)
        return VLINTRFC_OK;
    return error == ERROR_ACCESS_DENIED ? VLINTRFC_ACCESS_DENIED : VLINTRFC_REGISTRY_ERROR;
}

// Registry reads that return text: a short buffer is reported as such.
inline tagVLINTRFCRESULT RegistryTextResult(DWORD error)
{
    return error == ERROR_MORE_DATA ? VLINTRFC_BUFFER_TOO_SMALL : RegistryResult(error);
}

// INI-file operations.
inline tagVLINTRFCRESULT IniResult(DWORD error)
{
    switch (error) {
    case ERROR_SUCCESS: return VLINTRFC_OK;
    case ERROR_MORE_DATA: return VLINTRFC_BUFFER_TOO_SMALL;
    case ERROR_ACCESS_DENIED: return VLINTRFC_ACCESS_DENIED;
    case ERROR_INVALID_PARAMETER: return VLINTRFC_INVALID_ARG;
    default: return VLINTRFC_INI_ERROR;
    }
}

}  // namespace moska::vl
