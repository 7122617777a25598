#include "device_access/lock_holds.h"

#include <windows.h>

#include <algorithm>
#include <new>
#include <vector>

namespace pdc {
namespace {

struct Hold {
    const pdc_channel *channel;
    DWORD thread;
    unsigned count;
};

class HoldTable {
public:
    void Add(const pdc_channel *ch) noexcept
    {
        AcquireSRWLockExclusive(&lock_);
        if (Hold *hold = Find(ch, GetCurrentThreadId())) {
            ++hold->count;
        } else {
            try {
                holds_.push_back(Hold{ch, GetCurrentThreadId(), 1});
            } catch (const std::bad_alloc &) {
            }
        }
        ReleaseSRWLockExclusive(&lock_);
    }
    void Remove(const pdc_channel *ch) noexcept
    {
        AcquireSRWLockExclusive(&lock_);
        if (Hold *hold = Find(ch, GetCurrentThreadId()); hold && --hold->count == 0)
            Erase(ch, hold->thread);
        ReleaseSRWLockExclusive(&lock_);
    }
    unsigned Take(const pdc_channel *ch) noexcept
    {
        AcquireSRWLockExclusive(&lock_);
        const Hold *hold = Find(ch, GetCurrentThreadId());
        const unsigned count = hold ? hold->count : 0;
        // Other threads' entries go too: the channel's handles are closed,
        // and a channel opened later at the same address starts afresh.
        holds_.erase(std::remove_if(holds_.begin(), holds_.end(), [ch](const Hold &h) { return h.channel == ch; }),
                     holds_.end());
        ReleaseSRWLockExclusive(&lock_);
        return count;
    }

private:
    Hold *Find(const pdc_channel *ch, DWORD thread)
    {
        for (Hold &hold : holds_)
            if (hold.channel == ch && hold.thread == thread)
                return &hold;
        return nullptr;
    }
    void Erase(const pdc_channel *ch, DWORD thread)
    {
        holds_.erase(std::remove_if(holds_.begin(), holds_.end(),
                                    [&](const Hold &h) { return h.channel == ch && h.thread == thread; }),
                     holds_.end());
    }

    SRWLOCK lock_ = SRWLOCK_INIT;
    std::vector<Hold> holds_;
};

// Discarded with the module: by then no thread runs the library's code.
HoldTable g_holds;

}  // namespace

void CountHold(const pdc_channel *ch) noexcept { g_holds.Add(ch); }
void CountRelease(const pdc_channel *ch) noexcept { g_holds.Remove(ch); }
unsigned TakeHolds(const pdc_channel *ch) noexcept { return g_holds.Take(ch); }

}  // namespace pdc
