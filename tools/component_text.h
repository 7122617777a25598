#pragma once

// Texts the component registry library keeps about a component, read with
// its size-query rule.

#include <windows.h>

#include <string>
#include <vector>

#include "component_registry/vl_registry.h"

namespace host {

// "{XXXXXXXX-...}", or an empty text if the class ID cannot be written.
std::string ClassIdText(const GUID &clsid);

// The friendly name and the registered library file. On failure the text is
// empty and the library's result is returned.
tagVLINTRFCRESULT ComponentFriendlyName(const GUID &clsid, std::string *name);
tagVLINTRFCRESULT ComponentFile(const GUID &clsid, std::string *file);

// Every class of the category, in the registry's order.
tagVLINTRFCRESULT ComponentsOfCategory(const char *category, std::vector<GUID> *clsids);

}  // namespace host
