#pragma once

// What a watch's two threads and its owner share: the host's callback, the
// events that pass between them, the notices the receiving thread queues for
// the telling thread, and what the looks cost.

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <deque>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "enumeration/product_watch.h"
#include "enumeration/watch_clock.h"
#include "platform/kernel_handle.h"

namespace moska {

enum RouteIndex { kDriver = 0, kMtp = 1, kRouteCount = 2 };

// What the platform said of one device: the route, whether it left, and
// its name (the interface path, the canonical name); an empty name asks for
// a look at the whole route.
struct Notice {
    RouteIndex route;
    bool removal;
    std::string name;
    LONGLONG queued;
};

struct WatchState {
    ProductWatchCallback callback = nullptr;
    uint32_t context = 0;
    std::atomic<bool> ending{false};
    KernelHandle endEvent{CreateEventW(nullptr, TRUE, FALSE, nullptr)};
    KernelHandle ready{CreateEventW(nullptr, TRUE, FALSE, nullptr)};
    KernelHandle noticed{CreateEventW(nullptr, FALSE, FALSE, nullptr)};
    KernelHandle relink{CreateEventW(nullptr, FALSE, FALSE, nullptr)};
    HRESULT startResult = E_FAIL;
    DWORD tellerId = 0;
    std::atomic<bool> mdmLinked{false};

    CRITICAL_SECTION queueLock;
    std::deque<Notice> queue;  // under queueLock
    // Held while a callback runs: End takes it to wait for one in progress.
    CRITICAL_SECTION callbackLock;
    WatchTimes times;  // under queueLock

    WatchState()
    {
        InitializeCriticalSection(&queueLock);
        InitializeCriticalSection(&callbackLock);
    }
    ~WatchState()
    {
        DeleteCriticalSection(&callbackLock);
        DeleteCriticalSection(&queueLock);
    }
    bool valid() const { return endEvent.valid() && ready.valid() && noticed.valid() && relink.valid(); }

    void Add(RouteIndex route, bool removal, std::string name)
    {
        const LONGLONG now = Ticks();
        EnterCriticalSection(&queueLock);
        times.lastNotice = now;
        try {
            queue.push_back(Notice{route, removal, std::move(name), now});
        } catch (const std::bad_alloc &) {
            // Without room for the notice, the whole route is looked at.
            lost[route] = true;
        }
        LeaveCriticalSection(&queueLock);
        SetEvent(noticed.get());
    }

    bool lost[kRouteCount] = {false, false};  // under queueLock
};

}  // namespace moska
