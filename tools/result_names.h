#pragma once

// Names of the results the host reports, so a failure message says what the
// library or the plug-in answered: "VLINTRFC_NOT_REGISTERED (5)",
// "E_ACCESSDENIED (0x80070005)".

#include <windows.h>

#include <cstdint>
#include <string>

#include "component_registry/vl_registry.h"

namespace host {

std::string VlResultText(tagVLINTRFCRESULT result);
std::string HresultText(HRESULT hr);
// "ERROR_ACCESS_DENIED (5)", or "system error 1234".
std::string SystemErrorText(uint32_t code);
// The media service manager's bridge names its own results
// ("PMS_E_NOT_LOADED (134)"); the manager's others are "result 0x...".
std::string ManagerResultText(uint32_t result);

}  // namespace host
