// How many times each thread holds a device's mutex through each channel.
//
// A mutex is owned by a thread, not by a handle, and every channel of one
// device on a thread shares its ownership: pdc_close must give back only the
// holds taken through the channel it closes, or another channel's lock goes
// with it. So every hold the library gives out is counted against the
// channel (by its address) and the thread that took it (by a token that no
// later thread is given, not by its ID, which the system hands on), and is
// given back only through that channel: the sum of a thread's counts over
// the channels of one device is what the system counts for it.
//
// An entry stays when its count comes back to 0, so that the thread's next
// lock through the channel (every command locks) needs no memory. It goes
// when its channel is closed or opened again, and when its thread ends: the
// system abandons what an ended thread owned, and a later thread that the
// system gives the same ID inherits nothing. An entry that counts holds of a
// thread the library is not told of (one ended by TerminateThread) goes when
// another thread obtains the mutex through the same channel, which shows
// that it holds nothing.
#pragma once

struct pdc_channel;

namespace pdc {

struct Hold;

// Room for the calling thread's next hold through `ch`, found before the
// mutex is waited for, so that a hold obtained can be recorded. A thread's
// first lock through a channel needs a new entry; a later one needs none.
class PendingHold {
public:
    explicit PendingHold(const pdc_channel *ch) noexcept;
    ~PendingHold();
    PendingHold(const PendingHold &) = delete;
    PendingHold &operator=(const PendingHold &) = delete;

    // False when the thread has no entry for the channel and there is no
    // memory for one: the mutex must not be taken.
    bool ready() const { return ready_; }
    // After a wait that obtained the mutex for the calling thread. False
    // only when the entry went meanwhile (the channel was closed or opened
    // again on another thread) and there is no memory for a new one: the
    // caller gives the mutex back.
    bool Count() noexcept;

private:
    const pdc_channel *ch_;
    Hold *spare_;
    bool ready_;
};

// Before the calling thread releases the mutex once through `ch`: false
// when it holds nothing through `ch` (nothing is changed then).
bool GiveBackHold(const pdc_channel *ch) noexcept;

// For pdc_close and pdc_open. False, with nothing changed, while another
// thread holds the mutex through `ch`. Otherwise every entry of `ch` is
// forgotten and *mine is how many holds the calling thread had through it.
bool TakeHolds(const pdc_channel *ch, unsigned *mine) noexcept;

// Forgets the calling thread's entries, as it ends: what it owned the system
// abandons.
void ForgetThisThread() noexcept;

// Forgets every entry of `ch`, whoever holds it: for a struct that is made
// a channel afresh, whose old holds it cannot give back.
void ForgetHolds(const pdc_channel *ch) noexcept;

}  // namespace pdc
