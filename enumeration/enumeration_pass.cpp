#include "enumeration/enumeration_pass.h"

#include <cstring>
#include <exception>
#include <memory>

#include "driver_route/findpath2.h"
#include "driver_route/syserr.h"
#include "enumeration/driver_route.h"

namespace moska {

void RunDriverRoutePass(ProductCallback callback, uint32_t context, RouteObserver &observer,
                        const InterfacePaths *only)
{
    // The device path finder raises its failures ("pdc_find2 error" or a
    // syserr*); nothing may cross the COM method that runs the pass. A list
    // that cannot be built counts as no driver-attached player: the driver
    // route is skipped, the syserr (and its LocalFree'd text) released, and
    // the media-device-manager route still runs.
    std::unique_ptr<findpath2> paths;
    try {
        paths.reset(new findpath2());
    } catch (syserr *e) {
        observer.RouteNotRun(kDriverRoute, PRODUCT_REASON_DRIVER_INTERFACES_SYSTEM_ERROR, e->code);
        delete e;
    } catch (const char *text) {
        // A SetupAPI failure whose system text could not be had comes as
        // this text instead of the syserr.
        const bool system = std::strcmp(text, kSyserrWithoutText) == 0;
        observer.RouteNotRun(kDriverRoute, system ? PRODUCT_REASON_DRIVER_INTERFACES_SYSTEM_ERROR
                                                  : PRODUCT_REASON_DRIVER_INTERFACES_FAILED);
    } catch (const std::exception &) {
        observer.RouteNotRun(kDriverRoute, PRODUCT_REASON_DRIVER_INTERFACES_NO_MEMORY);
    }

    if (paths && paths->empty()) {
        observer.RouteNotRun(kDriverRoute, PRODUCT_REASON_DRIVER_NO_INTERFACE);
    } else if (paths) {
        // Out of memory inside the route ends the route, not the pass; the
        // route's own guards have closed and unloaded the manager by then.
        try {
            RunDriverRoute(*paths, callback, context, observer, only);
        } catch (const std::exception &) {
            observer.RouteCutShort(kDriverRoute, PRODUCT_REASON_DRIVER_ROUTE_NO_MEMORY);
        } catch (const char *) {
            observer.RouteCutShort(kDriverRoute, PRODUCT_REASON_DRIVER_ROUTE_ERROR);
        }
    }
}

void RunEnumerationPass(ProductCallback callback, uint32_t context, RouteObserver &observer)
{
    RunDriverRoutePass(callback, context, observer);
    // The route contains its own failures: it closes its session on every
    // path and tells the observer where it was cut short.
    RunMdmRoute(callback, context, observer);
}

}  // namespace moska
