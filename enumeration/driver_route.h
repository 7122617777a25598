#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "driver_route/findpath2.h"
#include "enumeration/product_info.h"
#include "enumeration/route_observer.h"

namespace moska {

// The driver route of the pass over a non-empty device path list: asks the
// media service manager for its devices, joins them to the list by path and
// reports each recognised player. A zero from the callback ends this route
// only. Everything it acquires is released before it returns. The observer
// learns what became of every device on either side of the join.
//
// With only, the route identifies only the devices joined to one of those
// interface paths (compared without regard to case) and says nothing of the
// others: a look at the players the platform just named.
typedef std::vector<std::string> InterfacePaths;
void RunDriverRoute(const findpath2 &paths, ProductCallback callback, uint32_t context,
                    RouteObserver &observer = SilentObserver(), const InterfacePaths *only = nullptr);

}  // namespace moska
