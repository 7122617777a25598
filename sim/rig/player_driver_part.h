#pragma once

// The player driver double's share of the rig, run by the player interfaces
// part: the devices can own their interfaces only once every player's
// device instance is registered, so the order is that part's to keep.

#include "sim/rig/scenario.h"

namespace sim {

// Starts the double with a device for each [player] that has one, and plugs
// the present ones. Throws std::runtime_error.
void InstallPlayerDriver(const Scenario &scenario);
// Stops it (its unload disables every interface it enabled) and removes it;
// safe on a clean prefix.
void RemovePlayerDriver();

}  // namespace sim
