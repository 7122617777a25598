#pragma once

// The player driver's device interface of one simulated player, as the rig
// parts and a running scenario name and plug it.

#include <windows.h>

#include <string>

namespace sim {

// Wine reports interface paths in lower case: "\\?\" + the instance ID with
// backslashes as '#' + '#' + the class GUID.
std::string InterfacePathOf(const std::string &instance);

// Plugs (Linked = 1) or unplugs (Linked = 0) the interface of that path:
// SetupAPI lists it as present only while it is linked. One registry value,
// so a walk of the interfaces sees the player either there or not.
void SetInterfaceLinked(const std::string &devicePath, bool linked);

}  // namespace sim
