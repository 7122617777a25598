#include "enumeration/named_arrivals.h"

#include <algorithm>
#include <cstddef>
#include <deque>
#include <new>
#include <utility>

#include "enumeration/device_key.h"
#include "enumeration/wide_text.h"

namespace moska {

NamedArrivals::NamedArrivals(WatchState &state, std::vector<std::string> names)
    : state_(state), names_(std::move(names))
{
}

bool NamedArrivals::Next(std::wstring &name)
{
    if (state_.ending)
        return false;
    for (;;) {
        if (next_ == names_.size() && !TakeQueued())
            return false;
        const std::string &candidate = names_[next_];
        if (!std::any_of(names_.begin(), names_.begin() + ptrdiff_t(next_),
                         [&](const std::string &handed) { return SameDeviceKey(handed, candidate); }))
            break;
        names_.erase(names_.begin() + ptrdiff_t(next_));
    }
    name = WideText(names_[next_++], CP_UTF8);
    return true;
}

void NamedArrivals::Unplaced() noexcept
{
    if (next_ > 0)
        --next_;
    unplaced_ = true;
}

const std::vector<std::string> &NamedArrivals::identified()
{
    names_.erase(names_.begin() + ptrdiff_t(next_), names_.end());
    return names_;
}

bool NamedArrivals::TakeQueued()
{
    if (unplaced_)
        return false;
    EnterCriticalSection(&state_.queueLock);
    bool taken = false;
    try {
        std::deque<Notice> &queue = state_.queue;
        if (!queue.empty() && queue.front().route == kMtp && !queue.front().removal && !queue.front().name.empty()) {
            names_.push_back(queue.front().name);
            queue.pop_front();
            taken = true;
        }
    } catch (const std::bad_alloc &) {
        // Left in the queue for the next look.
    }
    LeaveCriticalSection(&state_.queueLock);
    return taken;
}

}  // namespace moska
