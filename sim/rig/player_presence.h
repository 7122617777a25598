#pragma once

// The player presence double (sim/player_presence): the kernel-mode owner of
// the device interfaces of players that have no device of the player driver
// double ("driver = no"). Their interfaces arrive and leave as on Windows:
// the driver enables and disables them, and programs are told.

#include <string>

namespace sim {

// Copies the driver into the prefix and starts its service. Throws
// std::runtime_error.
void StartPresenceDouble();
// Stops the service (its unload disables every interface it enabled) and
// removes it; safe on a clean prefix.
void StopPresenceDouble();

// Enables or disables the interface of the player with that device instance
// ID, registered from user mode before (SetupDiRegisterDeviceInfo). Throws
// std::runtime_error.
void SetPlayerPresent(const std::string &instanceId, bool present);

}  // namespace sim
