#include "enumeration/enumeration_pass.h"

#include <exception>
#include <memory>

#include "driver_route/findpath2.h"
#include "driver_route/syserr.h"
#include "enumeration/driver_route.h"

namespace moska {

void RunEnumerationPass(ProductCallback callback, uint32_t context)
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
        delete e;
    } catch (const char *) {
    } catch (const std::exception &) {
    }

    if (paths && !paths->empty()) {
        // Out of memory inside the route ends the route, not the pass; the
        // route's own guards have closed and unloaded the manager by then.
        try {
            RunDriverRoute(*paths, callback, context);
        } catch (const std::exception &) {
        } catch (const char *) {
        }
    }

    RunMdmRoute(callback, context);
}

}  // namespace moska
