#pragma once

// A watch over both routes, on two threads of its own that exist only while
// the watch runs. The receiving thread owns a message-only window for the
// player driver's device interface arrivals and removals and the link to the
// device manager's device messages; it only queues what it is told, so it
// always pumps, whatever a host's callback does. The telling thread takes
// the queue as it stands, tells a removal of a player the host was told of
// at once, looks at once at what arrived (only at the interfaces or the
// devices named; on the device manager's route the arrivals queued in a row
// while its session is open join the look), and tells the difference; what
// else is queued during a look makes one look after it.

#include <windows.h>

#include <cstdint>
#include <memory>

#include "enumeration/product_watch_callback.h"

namespace moska {

// A receiving thread that could not pump for this long may have lost a
// notification (the platform gives up on a window after 2 s): every route is
// looked at again.
const DWORD kWatchStallMs = 1000;
// A route that could not be seen whole is looked at again after this, twice
// as long each time it fails again, up to kWatchLongestRetryMs.
const DWORD kWatchFirstRetryMs = 250;
const DWORD kWatchLongestRetryMs = 30000;

struct WatchState;

// Where the time of a change went, for the benchmark: milliseconds summed
// over every look a watch made since it started, and the number of looks.
struct WatchTimes {
    double waitMs = 0;      // from a notice being queued to its look starting
    double identifyMs = 0;  // the looks themselves
    double callbackMs = 0;  // the host's callbacks
    uint32_t looks = 0;
    LONGLONG lastNotice = 0;  // QueryPerformanceCounter when the last notice was queued
};

class ProductWatch {
public:
    ProductWatch();
    // Ends a watch that still runs, as End does.
    ~ProductWatch();
    ProductWatch(const ProductWatch &) = delete;
    ProductWatch &operator=(const ProductWatch &) = delete;

    // S_OK once the receiving thread's window and notifications are in
    // place; E_UNEXPECTED while a watch runs; the platform's failure
    // otherwise (E_FAIL when it gives no error).
    HRESULT Start(ProductWatchCallback callback, uint32_t context);
    // No callback begins after it returns, and a callback in progress has
    // returned, except where End is called from inside a callback: of this
    // watch, it returns at once and that callback is the last; of another
    // watch, it does not wait for a callback of this one already begun.
    // Never waits for the threads to leave. S_FALSE when no watch ran.
    HRESULT End();

    // What the running watch's looks cost so far; zeros without a watch.
    WatchTimes Times();

    // Threads of every watch of the process that have not yet left the
    // module's code, including those of watches already ended.
    static long RunningThreads();

private:
    CRITICAL_SECTION lock_;  // held only to hand state_ over
    std::shared_ptr<WatchState> state_;
};

}  // namespace moska
