#pragma once

// Plugging the player driver's device interface of one simulated player, as
// the rig parts and a running scenario do. Its path is sim::PlayerDevicePath
// (sim/player_driver/player_device_path.h).

#include <string>

#include "sim/rig/scenario.h"

namespace sim {

// Plugs (Linked = 1) or unplugs (Linked = 0) the interface of that path:
// SetupAPI lists it as present only while it is linked. One registry value,
// so a walk of the interfaces sees the player either there or not.
void SetInterfaceLinked(const std::string &devicePath, bool linked);

// Plugs or unplugs a [player]'s interface the way the scenario has it owned:
// by the player presence double's driver for a player without a device of
// the player driver double ("driver = no"), which programs are told of; by
// its "Linked" value for the others, which programs are not told of.
void PlugPlayerInterface(const ScenarioSection &player, bool plugged);
// Whether the player presence double owns the player's interface.
bool InterfaceOwnedByPresenceDouble(const ScenarioSection &player);

}  // namespace sim
