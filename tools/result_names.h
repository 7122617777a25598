#pragma once

// Names of the results the host reports, so a failure message says what the
// library or the plug-in answered: "VLINTRFC_NOT_REGISTERED (5)",
// "E_ACCESSDENIED (0x80070005)".

#include <windows.h>

#include <string>

#include "component_registry/vl_registry.h"

namespace host {

std::string VlResultText(tagVLINTRFCRESULT result);
std::string HresultText(HRESULT hr);

}  // namespace host
