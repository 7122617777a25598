#include "device_access/lock_holds.h"

#include <windows.h>

#include <cstdlib>

#include "platform/tls_slot.h"

namespace pdc {

struct Hold {
    Hold *next;
    const pdc_channel *channel;
    DWORD thread;  // the taking thread's token (ThisThread)
    unsigned count;
};

namespace {

// The entries in a list of plain allocations, made and freed outside the
// lock; nothing throws. Lock and list are constants of the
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

// A thread's token, which stands for it in the entries: a number given to no
// other thread of the process, kept in a slot of the system's dynamic
// thread-local storage from the thread's first lock. The system gives an
// ended thread's ID to a new thread; a token is never given again, so the
// entries of a thread that ended unannounced (TerminateThread) are never
// taken for a later thread's own. Tokens count up from 1 below 2^31. Only
// when the process has no slot to spare does a thread stand for itself by
// its ID, with the top bit set.
moska::TlsSlot g_tokenSlot;
volatile LONG g_lastToken = 0;

// The calling thread's token; with `make`, one is given to a thread that has
// none. 0 when it has none (and, with `make`, no memory to keep one).
DWORD ThisThread(bool make)
{
    const DWORD slot = g_tokenSlot.get();
    if (slot == TLS_OUT_OF_INDEXES)
        return GetCurrentThreadId() | 0x80000000u;
    const DWORD error = GetLastError();  // TlsGetValue sets it
    DWORD token = static_cast<DWORD>(reinterpret_cast<uintptr_t>(TlsGetValue(slot)));
    if (token == 0 && make) {
        token = static_cast<DWORD>(InterlockedIncrement(&g_lastToken)) & 0x7FFFFFFFu;
        if (token == 0 || !TlsSetValue(slot, reinterpret_cast<void *>(static_cast<uintptr_t>(token))))
            token = 0;
    }
    SetLastError(error);
    return token;
}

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
    if (reason == DLL_THREAD_DETACH)
        ForgetThisThread();
}

}  // namespace

PendingHold::PendingHold(const pdc_channel *ch) noexcept : ch_(ch), spare_(nullptr), ready_(true)
{
    const DWORD thread = ThisThread(true);
    if (thread == 0) {
        ready_ = false;
        return;
    }
    {
        Locked locked;
        if (Find(ch, thread))
            return;
    }
    spare_ = static_cast<Hold *>(std::malloc(sizeof(Hold)));
    ready_ = spare_ != nullptr;
}

PendingHold::~PendingHold() { std::free(spare_); }

bool PendingHold::Count() noexcept
{
    const DWORD thread = ThisThread(false);
    const pdc_channel *ch = ch_;
    for (;;) {
        Hold *stale = nullptr;
        bool counted = true;
        {
            Locked locked;
            Hold **link = Find(ch, thread);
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
            // other thread holds it through this channel, whatever is
            // recorded (a thread ended by TerminateThread is never called
            // for). Their entries that hold nothing stay, for their next lock.
            if (counted)
                stale = Unlink(
                    [ch, thread](const Hold &h) { return h.channel == ch && h.thread != thread && h.count > 0; });
        }
        if (counted) {
            FreeAll(stale);
            return true;
        }
        // The entry found before the wait went meanwhile (the channel was
        // closed or opened again on another thread): room for a fresh one.
        spare_ = static_cast<Hold *>(std::malloc(sizeof(Hold)));
        if (!spare_)
            return false;
    }
}

bool GiveBackHold(const pdc_channel *ch) noexcept
{
    Locked locked;
    Hold **link = Find(ch, ThisThread(false));
    if (!link || (*link)->count == 0)
        return false;
    --(*link)->count;
    return true;
}

bool TakeHolds(const pdc_channel *ch, unsigned *mine) noexcept
{
    const DWORD thread = ThisThread(false);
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

void ForgetThisThread() noexcept
{
    const DWORD thread = ThisThread(false);
    if (thread != 0)
        Drop([thread](const Hold &h) { return h.thread == thread; });
}

void ForgetHolds(const pdc_channel *ch) noexcept
{
    Drop([ch](const Hold &h) { return h.channel == ch; });
}

}  // namespace pdc

// The loader calls every entry of the image's thread-local storage
// directory between .CRT$XLA and .CRT$XLZ, which the C runtime's start-up
// code provides. Windows before Vista calls none of a library loaded with
// LoadLibrary: MOSKA.pid's DllMain forgets an ending thread's holds too.
extern "C" {
extern const PIMAGE_TLS_CALLBACK moska_pdc_forget_ended_thread;
__attribute__((section(".CRT$XLM"), used))
const PIMAGE_TLS_CALLBACK moska_pdc_forget_ended_thread = &pdc::OnThreadEvent;
}
