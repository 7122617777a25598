#pragma once

#include <cstdint>

#include "enumeration/driver_route.h"
#include "enumeration/product_info.h"
#include "enumeration/route_observer.h"

namespace moska {

class MdmDeviceNames;

// One enumeration pass: the driver route, then the media-device-manager route.
// Reports every recognised player through callback(record, context), and
// tells the observer why each device was reported or passed over. Builds
// everything it needs and releases it before it returns; nothing escapes.
void RunEnumerationPass(ProductCallback callback, uint32_t context, RouteObserver &observer = SilentObserver());

// The driver route of the pass, from the device path list on. A list that
// cannot be built or is empty is told to the observer, never raised. With
// only, identifies only the devices of those interface paths (RunDriverRoute).
void RunDriverRoutePass(ProductCallback callback, uint32_t context, RouteObserver &observer = SilentObserver(),
                        const InterfacePaths *only = nullptr);

// The media-device-manager route of the pass. Returns false when the host's
// callback asked to stop, which ends the whole pass. With named, identifies
// only the devices of the names it hands out, one by one, over one session.
bool RunMdmRoute(ProductCallback callback, uint32_t context, RouteObserver &observer = SilentObserver(),
                 MdmDeviceNames *named = nullptr);

}  // namespace moska
