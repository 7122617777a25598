#pragma once

#include <windows.h>

#include "component_registry/vl_registry.h"

namespace moska {

// How installers learn why the component registry refused a class: S_OK lets
// the walk go on, anything else ends it with this result.
inline HRESULT RegistrationResult(tagVLINTRFCRESULT result)
{
    switch (result) {
    case VLINTRFC_OK:
        return S_OK;
    case VLINTRFC_BAD_CLSID:
    case VLINTRFC_INVALID_ARG:
        return E_INVALIDARG;
    case VLINTRFC_ACCESS_DENIED:
        return E_ACCESSDENIED;
    default:
        return E_FAIL;
    }
}

}  // namespace moska
