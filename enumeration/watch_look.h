#pragma once

// One look of a watch at one route: the route of the pass run by its own
// rules, the records it reports copied, each with the key that names its
// device in the platform's notifications (the interface path of a
// driver-route player, the canonical name of a device manager device).

#include <string>
#include <vector>

#include "enumeration/driver_route.h"
#include "enumeration/mdm_device_names.h"
#include "enumeration/watched_player.h"

namespace moska {

struct WatchLook {
    std::vector<WatchedPlayer> players;
    std::vector<std::string> keys;  // keys[i] names players[i]'s device
    // False when the route could not be seen whole (a manager failing,
    // credentials missing, out of memory): what it reported is not all.
    bool whole = true;
    // The route said it has nothing to look at: none of its players is there.
    bool nothingToLookAt = false;
};

// The driver route (only: just the devices of those interface paths) or the
// device manager's route (named: just the devices of the names it hands out).
WatchLook LookAtRoute(bool driverRoute, const InterfacePaths *only, MdmDeviceNames *named = nullptr);

}  // namespace moska
