#pragma once

// Plugging the player driver's device interface of one simulated player, as
// the rig parts and a running scenario do. Its path is sim::PlayerDevicePath
// (sim/player_driver/player_device_path.h).

#include <string>

namespace sim {

// Plugs (Linked = 1) or unplugs (Linked = 0) the interface of that path:
// SetupAPI lists it as present only while it is linked. One registry value,
// so a walk of the interfaces sees the player either there or not.
void SetInterfaceLinked(const std::string &devicePath, bool linked);

}  // namespace sim
