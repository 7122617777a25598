#include "device_access/lock_holds.h"

#include <windows.h>

#include <cstdlib>

namespace pdc {

struct Hold {
    Hold *next;
    const pdc_channel *channel;
    DWORD thread;
    unsigned count;
};

namespace {

// The entries in a list of plain allocations: adding one never allocates
// under the lock, and nothing throws. Lock and list are constants of the
// image, so no code runs to make them on first use. The entries that are
// left when the module goes are freed with the process.
SRWLOCK g_lock = SRWLOCK_INIT;
Hold *g_holds = nullptr;

class Locked {
public:
    Locked() { AcquireSRWLockExclusive(&g_lock); }
    ~Locked() { ReleaseSRWLockExclusive(&g_lock); }
    Locked(const Locked &) = delete;
    Locked &operator=(const Locked &) = delete;
};

Hold **Find(const pdc_channel *ch, DWORD thread)
{
    for (Hold **link = &g_holds; *link; link = &(*link)->next)
        if ((*link)->channel == ch && (*link)->thread == thread)
            return link;
    return nullptr;
}

// Unlinks every entry that `drop` picks, with the lock held; they are freed
// by FreeAll after it.
template <class Pick>
Hold *Unlink(Pick drop)
{
    Hold *dropped = nullptr;
    for (Hold **link = &g_holds; *link;) {
        Hold *hold = *link;
        if (drop(*hold)) {
            *link = hold->next;
            hold->next = dropped;
            dropped = hold;
        } else {
            link = &hold->next;
        }
    }
    return dropped;
}

void FreeAll(Hold *dropped)
{
    while (dropped) {
        Hold *next = dropped->next;
        std::free(dropped);
        dropped = next;
    }
}

template <class Pick>
void Drop(Pick drop)
{
    Hold *dropped;
    {
        Locked locked;
        dropped = Unlink(drop);
    }
    FreeAll(dropped);
}

// A thread that ends holding the mutex abandons it: its entries go with it,
// before the system can give its ID to another thread. Called by the loader
// for every module with thread-local storage, as it calls DllMain, whatever
// the module's DllMain does. A thread ended by TerminateThread is not called
// for: its entries stay until another thread locks through their channel.
void NTAPI OnThreadEvent(void *, DWORD reason, void *)
{
    if (reason != DLL_THREAD_DETACH)
        return;
    const DWORD thread = GetCurrentThreadId();
    Drop([thread](const Hold &h) { return h.thread == thread; });
}

}  // namespace

PendingHold::PendingHold(const pdc_channel *ch) noexcept : ch_(ch), spare_(nullptr), ready_(true)
{
    {
        Locked locked;
        if (Find(ch, GetCurrentThreadId()))
            return;
    }
    spare_ = static_cast<Hold *>(std::malloc(sizeof(Hold)));
    ready_ = spare_ != nullptr;
}

PendingHold::~PendingHold() { std::free(spare_); }

bool PendingHold::Count() noexcept
{
    const DWORD thread = GetCurrentThreadId();
    const pdc_channel *ch = ch_;
    Hold *stale;
    bool counted = true;
    {
        Locked locked;
        Hold **link = Find(ch, thread);
        // The entry found before the wait goes only if the channel was closed
        // or opened again on another thread meanwhile: a fresh one, then.
        if (!link && !spare_)
            spare_ = static_cast<Hold *>(std::malloc(sizeof(Hold)));
        if (link) {
            ++(*link)->count;
        } else if (spare_) {
            *spare_ = Hold{g_holds, ch, thread, 1};
            g_holds = spare_;
            spare_ = nullptr;
        } else {
            counted = false;
        }
        // The system has just made this thread the mutex's one owner: no
        // other thread holds it through this channel, whatever is recorded
        // (a thread ended by TerminateThread is never called for). Their
        // entries that hold nothing stay, for their next lock.
        stale = Unlink([ch, thread](const Hold &h) { return h.channel == ch && h.thread != thread && h.count > 0; });
    }
    FreeAll(stale);
    return counted;
}

bool GiveBackHold(const pdc_channel *ch) noexcept
{
    Locked locked;
    Hold **link = Find(ch, GetCurrentThreadId());
    if (!link || (*link)->count == 0)
        return false;
    --(*link)->count;
    return true;
}

bool TakeHolds(const pdc_channel *ch, unsigned *mine) noexcept
{
    const DWORD thread = GetCurrentThreadId();
    Hold *dropped;
    {
        Locked locked;
        for (const Hold *h = g_holds; h; h = h->next)
            if (h->channel == ch && h->thread != thread && h->count > 0)
                return false;
        Hold **link = Find(ch, thread);
        *mine = link ? (*link)->count : 0;
        dropped = Unlink([ch](const Hold &h) { return h.channel == ch; });
    }
    FreeAll(dropped);
    return true;
}

void ForgetHolds(const pdc_channel *ch) noexcept
{
    Drop([ch](const Hold &h) { return h.channel == ch; });
}

}  // namespace pdc

// The loader calls every entry of the image's thread-local storage
// directory between .CRT$XLA and .CRT$XLZ, which the C runtime's start-up
// code provides.
extern "C" {
extern const PIMAGE_TLS_CALLBACK moska_pdc_forget_ended_thread;
__attribute__((section(".CRT$XLM"), used))
const PIMAGE_TLS_CALLBACK moska_pdc_forget_ended_thread = &pdc::OnThreadEvent;
}
