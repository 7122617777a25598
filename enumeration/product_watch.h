#pragma once

// A watch over both routes: a thread of its own that exists only while the
// watch runs, with a message-only window that receives the player driver's
// device interface arrivals and removals and the device manager's device
// messages. Each message marks its route; once the route has been quiet for
// kWatchQuietMs (or kWatchLongestDelayMs after its first message, however
// busy), the watch runs that route of the pass and tells the host of the
// difference from its last look.

#include <windows.h>

#include <cstdint>
#include <memory>

#include "enumeration/product_watch_callback.h"

namespace moska {

// A burst of messages for one route ends when none came for this long.
const DWORD kWatchQuietMs = 10;
// A route that never falls quiet is still looked at this often.
const DWORD kWatchLongestDelayMs = 200;
// A thread that did not pump for this long may have lost a notification (the
// platform gives up on a window after 2 s): every route is looked at again.
const DWORD kWatchStallMs = 1000;
// A route that could not be run is tried again after this, twice as long each
// time it fails again, up to kWatchLongestRetryMs.
const DWORD kWatchFirstRetryMs = 250;
const DWORD kWatchLongestRetryMs = 30000;

struct WatchState;

class ProductWatch {
public:
    ProductWatch();
    // Ends a watch that still runs, as End does.
    ~ProductWatch();
    ProductWatch(const ProductWatch &) = delete;
    ProductWatch &operator=(const ProductWatch &) = delete;

    // S_OK once the thread's window and notifications are in place;
    // E_UNEXPECTED while a watch runs; the platform's failure otherwise.
    HRESULT Start(ProductWatchCallback callback, uint32_t context);
    // No callback after it returns (from the watch's own thread: after the
    // callback in progress). S_FALSE when no watch ran.
    HRESULT End();

private:
    CRITICAL_SECTION lock_;  // held only to hand state_ over
    std::shared_ptr<WatchState> state_;
};

}  // namespace moska
