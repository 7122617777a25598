#pragma once

// Plugging the player driver's device interface of one simulated player, as
// the rig parts and a running scenario do. Its path is sim::PlayerDevicePath
// (sim/player_driver/player_device_path.h). Either way a kernel driver
// enables or disables the interface, so SetupAPI's list and what programs
// are told come from the kernel, as on Windows.

#include <string>

#include "sim/rig/scenario.h"

namespace sim {

// Plugs or pulls a [player]: the player driver double's device and its
// interface, or, for a player without a device of that double
// ("driver = no"), the interface the player presence double owns. Throws
// std::runtime_error.
void PlugPlayerInterface(const ScenarioSection &player, bool plugged);
// Whether the player presence double owns the player's interface.
bool InterfaceOwnedByPresenceDouble(const ScenarioSection &player);

}  // namespace sim
