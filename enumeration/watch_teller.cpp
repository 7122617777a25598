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

#include "enumeration/mdm_device_names.h"
#include "enumeration/product_watch.h"
#include "enumeration/watch_callback_mark.h"
#include "enumeration/watch_clock.h"
#include "enumeration/watch_look.h"
#include "enumeration/watch_state.h"
#include "enumeration/watch_thread.h"
#include "enumeration/watched_player.h"
#include "enumeration/wide_text.h"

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

    static bool SameKey(const std::string &a, const std::string &b)
    {
        return !a.empty() && _stricmp(a.c_str(), b.c_str()) == 0;
    }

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
            NamedArrivals named(state_, arrived);
            Look(route, nullptr, &named, firstQueued);
            return;
        }
        Look(route, whole ? nullptr : &arrived, nullptr, firstQueued);
    }

    // The device manager's devices a look asks for: the names that arrived,
    // then each arrival the receiving thread queues for the route while the
    // look goes on, up to the first other notice (a removal stays behind
    // the arrivals before it). The look's session serves them all.
    class NamedArrivals final : public MdmDeviceNames {
    public:
        NamedArrivals(WatchState &state, std::vector<std::string> &names) : state_(state), handed_(names) {}

        // A name told twice in a row of arrivals (a device seen arriving by
        // a look before its notice was taken) is handed out once: the look
        // sees one device under it.
        bool Next(std::wstring &name) override
        {
            if (state_.ending)
                return false;  // a watch that ends tells nothing more
            for (;;) {
                if (next_ == handed_.size() && !TakeQueued())
                    return false;
                bool again = false;
                for (size_t i = 0; i < next_ && !again; ++i)
                    again = SameKey(handed_[i], handed_[next_]);
                if (!again)
                    break;
                handed_.erase(handed_.begin() + ptrdiff_t(next_));
            }
            name = WideText(handed_[next_++], CP_UTF8);
            return true;
        }
        // Names not handed out yet go with the unplaced one: the whole
        // route's look that follows covers them.
        void Unplaced() noexcept override
        {
            if (next_ > 0)
                handed_.erase(handed_.begin() + ptrdiff_t(next_ - 1), handed_.end());
            next_ = handed_.size();
            unplaced = true;
        }
        // The names handed out and identified.
        const std::vector<std::string> &identified() const { return handed_; }

        bool unplaced = false;

    private:
        bool TakeQueued()
        {
            EnterCriticalSection(&state_.queueLock);
            bool taken = false;
            try {
                std::deque<Notice> &queue = state_.queue;
                if (!queue.empty() && queue.front().route == kMtp && !queue.front().removal &&
                    !queue.front().name.empty()) {
                    handed_.push_back(queue.front().name);
                    queue.pop_front();
                    taken = true;
                }
            } catch (const std::bad_alloc &) {
                // Left in the queue for the next look.
            }
            LeaveCriticalSection(&state_.queueLock);
            return taken;
        }

        WatchState &state_;
        std::vector<std::string> &handed_;
        size_t next_ = 0;
    };

    // Tells the removal of every player told of under key; false when the
    // host was told of none.
    bool Remove(RouteIndex route, const std::string &key, LONGLONG queued)
    {
        std::vector<Told> &told = told_[route];
        bool found = false;
        for (size_t i = 0; i < told.size();) {
            if (!SameKey(told[i].key, key)) {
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
        if (!only && !named && (route == kDriver || state_.mdmLinked)) {
            retrying_[route] = false;
            retryMs_[route] = kWatchFirstRetryMs;
        }
        // A name the device manager could not place: what the names before
        // it showed is told, and the whole route is seen next.
        wholeDue_[route] = named && named->unplaced;

        std::vector<Told> &told = told_[route];
        std::vector<WatchedPlayer> before;
        std::vector<Told> kept;
        try {
            for (const Told &t : told) {
                bool asked = !only;
                for (size_t k = 0; only && k < only->size() && !asked; ++k)
                    asked = SameKey(t.key, (*only)[k]);
                if (asked)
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
    DWORD retryMs_[kRouteCount] = {kWatchFirstRetryMs, kWatchFirstRetryMs};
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
