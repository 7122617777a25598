// What a host's watch callback was told, kept for a test or a long run to
// wait on and check: every change in order, and the host's view of the
// players present (the set the arrivals and removals leave).
#pragma once

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "module/product_identification.h"

namespace moskatest {

struct WatchEvent {
    uint32_t change = 0;
    uint32_t route = 0;
    std::string name, serial;
    uint32_t firmware[3] = {};
    LONGLONG when = 0;  // QueryPerformanceCounter at the callback

    bool SamePlayer(const WatchEvent &other) const
    {
        return route == other.route && name == other.name && serial == other.serial &&
               std::equal(firmware, firmware + 3, other.firmware);
    }
};

class WatchLog {
public:
    // The callback to hand StartWatch, with Context() as its context.
    static void __stdcall Callback(uint32_t change, const ProductInfo *info, uint32_t context)
    {
        reinterpret_cast<WatchLog *>(static_cast<uintptr_t>(context))->Add(change, *info);
    }
    uint32_t Context() { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(this)); }

    // Called inside the callback after the event is logged, on the watch's thread.
    std::function<void(const WatchEvent &)> onEvent;

    // Waits until done(events) holds; false after the safety limit (a hung
    // watch must fail the test, not hang it).
    bool WaitFor(const std::function<bool(const std::vector<WatchEvent> &)> &done, int seconds = 60)
    {
        std::unique_lock<std::mutex> hold(lock_);
        return changed_.wait_for(hold, std::chrono::seconds(seconds), [&] { return done(events_); });
    }
    bool WaitForCount(size_t count, int seconds = 60)
    {
        return WaitFor([count](const std::vector<WatchEvent> &e) { return e.size() >= count; }, seconds);
    }

    std::vector<WatchEvent> events() const
    {
        std::lock_guard<std::mutex> hold(lock_);
        return events_;
    }
    size_t size() const
    {
        std::lock_guard<std::mutex> hold(lock_);
        return events_.size();
    }
    // What was wrong with the sequence so far: an arrival of a player the
    // host already had, a removal of one it did not have, a record that is
    // not whole. Empty when nothing was.
    std::string fault() const
    {
        std::lock_guard<std::mutex> hold(lock_);
        return fault_;
    }
    // The players present as the host was told, by route.
    size_t present(uint32_t route) const
    {
        std::lock_guard<std::mutex> hold(lock_);
        return size_t(std::count_if(present_.begin(), present_.end(),
                                    [route](const WatchEvent &e) { return e.route == route; }));
    }
    bool holds(uint32_t route, const std::string &serial) const
    {
        std::lock_guard<std::mutex> hold(lock_);
        return std::any_of(present_.begin(), present_.end(),
                           [&](const WatchEvent &e) { return e.route == route && e.serial == serial; });
    }

private:
    void Add(uint32_t change, const ProductInfo &info)
    {
        WatchEvent e;
        LARGE_INTEGER now;
        QueryPerformanceCounter(&now);
        e.when = now.QuadPart;
        e.change = change;
        e.route = info.dwConnection;
        e.name = info.pszProductName ? info.pszProductName : "";
        e.serial = info.pszSerialNumber ? info.pszSerialNumber : "";
        e.firmware[0] = info.firmwareVersion.dwMajor;
        e.firmware[1] = info.firmwareVersion.dwMinor;
        e.firmware[2] = info.firmwareVersion.dwBuild;
        {
            std::lock_guard<std::mutex> hold(lock_);
            if (info.cbSize != sizeof(ProductInfo) || !info.pszProductName)
                Fault("a record that is not whole", e);
            auto it = std::find_if(present_.begin(), present_.end(), [&](const WatchEvent &p) { return p.SamePlayer(e); });
            if (change == PRODUCT_WATCH_ARRIVAL) {
                if (it != present_.end())
                    Fault("arrival of a player already present", e);
                present_.push_back(e);
            } else if (change == PRODUCT_WATCH_REMOVAL) {
                if (it == present_.end())
                    Fault("removal of a player not present", e);
                else
                    present_.erase(it);
            } else {
                Fault("change " + std::to_string(change), e);
            }
            events_.push_back(e);
        }
        if (onEvent)
            onEvent(e);
        changed_.notify_all();
    }
    void Fault(const std::string &what, const WatchEvent &e)
    {
        if (fault_.empty())
            fault_ = what + ": route " + std::to_string(e.route) + " " + e.name + " " + e.serial;
    }

    mutable std::mutex lock_;
    std::condition_variable changed_;
    std::vector<WatchEvent> events_, present_;
    std::string fault_;
};

}  // namespace moskatest
