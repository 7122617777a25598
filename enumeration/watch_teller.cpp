#include "enumeration/watch_teller.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <deque>
#include <memory>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "enumeration/device_key.h"
#include "enumeration/named_arrivals.h"
#include "enumeration/product_watch.h"
#include "enumeration/watch_callback_mark.h"
#include "enumeration/watch_clock.h"
#include "enumeration/watch_look.h"
#include "enumeration/watch_state.h"
#include "enumeration/watch_thread.h"
#include "enumeration/watched_player.h"

namespace moska {
namespace {

// The telling thread's life: the players told of per route, with the key of
// each, and the loop that turns notices into looks and callbacks.
class Teller {
public:
    explicit Teller(WatchState &state) : state_(state) {}

    void Run()
    {
        // The first look at both routes: what is present now arrives.
        wholeDue_[kDriver] = wholeDue_[kMtp] = true;
        HANDLE waits[2] = {state_.endEvent.get(), state_.noticed.get()};
        std::deque<Notice> notices;
        while (!state_.ending) {
            DWORD wait = INFINITE;
            const DWORD now = GetTickCount();
            bool dueNow = false;
            for (int i = 0; i < kRouteCount; ++i) {
                if (wholeDue_[i])
                    dueNow = true;
                else if (retrying_[i]) {
                    const DWORD left = int32_t(retryAt_[i] - now) > 0 ? retryAt_[i] - now : 0;
                    wait = left < wait ? left : wait;
                }
            }
            if (!dueNow && WaitForMultipleObjects(2, waits, FALSE, wait) == WAIT_OBJECT_0)
                break;
            if (state_.ending)
                break;
            EnterCriticalSection(&state_.queueLock);
            notices.swap(state_.queue);
            for (int i = 0; i < kRouteCount; ++i) {
                wholeDue_[i] = wholeDue_[i] || state_.lost[i];
                state_.lost[i] = false;
            }
            LeaveCriticalSection(&state_.queueLock);
            const DWORD at = GetTickCount();
            for (int i = 0; i < kRouteCount; ++i)
                if (retrying_[i] && int32_t(retryAt_[i] - at) <= 0)
                    wholeDue_[i] = true;
            for (int i = 0; i < kRouteCount && !state_.ending; ++i)
                Handle(RouteIndex(i), notices);
            notices.clear();
        }
    }

private:
    struct Told {
        WatchedPlayer player;
        std::string key;
    };

    // One route's share of the notices taken: the removals told first, from
    // what the host was told of; then one look at what arrived.
    void Handle(RouteIndex route, const std::deque<Notice> &notices)
    {
        std::vector<std::string> arrived;
        bool whole = wholeDue_[route];
        LONGLONG firstQueued = 0;
        for (const Notice &n : notices) {
            if (n.route != route)
                continue;
            if (!firstQueued)
                firstQueued = n.queued;
            if (n.name.empty()) {
                whole = true;
            } else if (n.removal) {
                // A player the host was told of is told gone, even when
                // it is back by the time of the next look: a re-plugged
                // player is a new device, whose old channels are dead.
                if (!Remove(route, n.name, firstQueued))
                    whole = true;  // a name it cannot place: see the whole route
            } else {
                arrived.push_back(n.name);
            }
        }
        if (!whole && arrived.empty())
            return;
        if (route == kMtp && !whole) {
            NamedArrivals named(state_, std::move(arrived));
            Look(route, nullptr, &named, firstQueued);
            return;
        }
        Look(route, whole ? nullptr : &arrived, nullptr, firstQueued);
    }

    // Tells the removal of every player told of under key; false when the
    // host was told of none.
    bool Remove(RouteIndex route, const std::string &key, LONGLONG queued)
    {
        std::vector<Told> &told = told_[route];
        bool found = false;
        for (size_t i = 0; i < told.size();) {
            if (!SameDeviceKey(told[i].key, key)) {
                ++i;
                continue;
            }
            found = true;
            Told gone = told[i];
            told.erase(told.begin() + ptrdiff_t(i));
            Waited(queued);
            Tell(PRODUCT_WATCH_REMOVAL, gone.player);
        }
        return found;
    }

    // Looks at the route (only at the interfaces or devices named, when only
    // or named is given) and tells the difference from what the host was
    // told of those.
    void Look(RouteIndex route, const InterfacePaths *only, NamedArrivals *named, LONGLONG queued)
    {
        Waited(queued);
        const bool wholeRoute = !only && !named;
        const LONGLONG started = Ticks();
        WatchLook look = LookAtRoute(route == kDriver, only, named);
        if (named)
            only = &named->identified();
        std::vector<WatchedPlayer> &players = look.players;
        std::vector<std::string> &keys = look.keys;
        Identified(started);
        if (route == kMtp && !state_.mdmLinked) {
            // Without its notifications the device manager's route is seen
            // only when it is looked at: the link is tried again meanwhile.
            SetEvent(state_.relink.get());
            if (look.whole)
                Retry(route);
        }
        if (!look.whole) {
            // What the host was told stands until the route can be seen
            // whole again. A look at named interfaces that failed becomes a
            // look at the whole route.
            Retry(route);
            return;
        }
        // Only a look at the whole route ends its retries: an arrival whose
        // look failed meanwhile is seen by none of the named looks after it.
        if (wholeRoute && (route == kDriver || state_.mdmLinked))
            retrying_[route] = false;
        // A name the device manager could not place: what the names before
        // it showed is told, and the whole route is seen next. So too when a
        // look at named interfaces or devices finds nothing to look at: all
        // the route's players left, not only those named.
        wholeDue_[route] = (named && named->unplaced()) || (!wholeRoute && look.nothingToLookAt);

        std::vector<Told> &told = told_[route];
        std::vector<WatchedPlayer> before;
        std::vector<Told> kept;
        try {
            for (const Told &t : told) {
                if (!only || AmongDeviceKeys(*only, t.key))
                    before.push_back(t.player);
                else
                    kept.push_back(t);
            }
            PlayerChanges changes = ComparePlayers(before, players);
            for (size_t i = 0; i < players.size(); ++i)
                kept.push_back(Told{players[i], keys[i]});
            told.swap(kept);
            for (const WatchedPlayer &p : changes.removed)
                Tell(PRODUCT_WATCH_REMOVAL, p);
            for (const WatchedPlayer &p : changes.arrived)
                Tell(PRODUCT_WATCH_ARRIVAL, p);
        } catch (const std::bad_alloc &) {
            Retry(route);
        }
    }

    // The first failure of a run waits kWatchFirstRetryMs, each after it
    // twice as long as the last.
    void Retry(RouteIndex route)
    {
        wholeDue_[route] = false;
        if (!retrying_[route])
            retryMs_[route] = kWatchFirstRetryMs;
        else
            retryMs_[route] = retryMs_[route] * 2 < kWatchLongestRetryMs ? retryMs_[route] * 2 : kWatchLongestRetryMs;
        retrying_[route] = true;
        retryAt_[route] = GetTickCount() + retryMs_[route];
    }

    void Tell(uint32_t change, const WatchedPlayer &player)
    {
        const LONGLONG started = Ticks();
        EnterCriticalSection(&state_.callbackLock);
        if (!state_.ending) {
            MarkInCallback(true);
            state_.callback(change, &player.record(), state_.context);
            MarkInCallback(false);
        }
        LeaveCriticalSection(&state_.callbackLock);
        EnterCriticalSection(&state_.queueLock);
        state_.times.callbackMs += Ms(Ticks() - started);
        LeaveCriticalSection(&state_.queueLock);
    }

    void Waited(LONGLONG queued)
    {
        if (!queued)
            return;
        EnterCriticalSection(&state_.queueLock);
        state_.times.waitMs += Ms(Ticks() - queued);
        LeaveCriticalSection(&state_.queueLock);
    }

    void Identified(LONGLONG started)
    {
        EnterCriticalSection(&state_.queueLock);
        state_.times.identifyMs += Ms(Ticks() - started);
        ++state_.times.looks;
        LeaveCriticalSection(&state_.queueLock);
    }

    WatchState &state_;
    std::vector<Told> told_[kRouteCount];
    bool wholeDue_[kRouteCount] = {false, false};
    bool retrying_[kRouteCount] = {false, false};
    DWORD retryAt_[kRouteCount] = {0, 0};
    DWORD retryMs_[kRouteCount] = {0, 0};  // set by Retry
};

}  // namespace

DWORD WINAPI TellingThread(void *parameter)
{
    RunningThread running;
    std::shared_ptr<WatchState> state(std::move(static_cast<ThreadStart *>(parameter)->state));
    delete static_cast<ThreadStart *>(parameter);
    try {
        Teller teller(*state);
        teller.Run();
    } catch (...) {
        // Out of memory in the loop ends the watch; the host hears nothing
        // more, as after EndWatch.
    }
    return 0;
}

}  // namespace moska
