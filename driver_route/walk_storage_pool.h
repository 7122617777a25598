#pragma once

// Work storage for device walks that may overlap: on two threads, or a walk
// started from inside another walk's callback.
//
// Each walk leases a set of storage that no other running walk holds, so the
// texts a callback is handed stay put until it returns, whatever else runs
// meanwhile. No lock is held while a walk runs: a lock across the callback
// would deadlock a walk started from the callback and make a walk on another
// thread wait for the host. A walk takes the first idle set and makes a new
// one only when every set is leased, so walks that do not overlap keep
// reusing one set and, once its buffers fit, allocate nothing. Sets are never
// freed: there are as many as the most leases that were ever held at once,
// and a set whose lease is never given back stays leased for good.

#include <atomic>
#include <cstdlib>
#include <new>

namespace moska {

template <class Storage>
class WalkStoragePool {
    struct Set {
        Storage storage{};
        std::atomic<bool> leased{true};
        Set *next = nullptr;  // fixed before the set is published
    };

public:
    constexpr WalkStoragePool() = default;
    WalkStoragePool(const WalkStoragePool &) = delete;
    WalkStoragePool &operator=(const WalkStoragePool &) = delete;

    // One walk's hold on a set, given back when the lease is destroyed (the
    // walk returns, or a C++ exception of this module's runtime passes
    // through it) or by giveBack(). Nothing else gives it back: a walk left
    // by a structured-exception unwind (msvcrt's longjmp is one) runs no
    // destructor, so the walk gives its lease back from a guard of its own;
    // a walk whose thread ends inside it keeps the set for ever. Empty when
    // no set could be made.
    class Lease {
    public:
        explicit Lease(WalkStoragePool &pool) : set_(pool.take()) {}
        ~Lease() { giveBack(); }
        Lease(const Lease &) = delete;
        Lease &operator=(const Lease &) = delete;

        // The set is free for the next walk; the lease is empty afterwards.
        void giveBack()
        {
            if (set_)
                set_->leased.store(false, std::memory_order_release);
            set_ = nullptr;
        }

        explicit operator bool() const { return set_ != nullptr; }
        Storage &operator*() const { return set_->storage; }
        Storage *operator->() const { return &set_->storage; }

    private:
        Set *set_;
    };

    // The storage a walk starting now would take, or null when it would make
    // a new set. For looking at only: it may be leased at any moment.
    const Storage *idle() const
    {
        for (Set *s = head_.load(std::memory_order_acquire); s; s = s->next)
            if (!s->leased.load(std::memory_order_acquire))
                return &s->storage;
        return nullptr;
    }

private:
    Set *take()
    {
        for (Set *s = head_.load(std::memory_order_acquire); s; s = s->next) {
            bool idle = false;
            if (s->leased.compare_exchange_strong(idle, true, std::memory_order_acquire))
                return s;
        }
        // Plain malloc: running out of memory is an answer here, not an
        // exception to be thrown while the heap is empty.
        void *room = std::malloc(sizeof(Set));
        if (!room)
            return nullptr;
        Set *fresh = new (room) Set();
        // Sets are only ever added, at the head, so a walker of the list
        // never meets a set that goes away.
        fresh->next = head_.load(std::memory_order_relaxed);
        while (!head_.compare_exchange_weak(fresh->next, fresh, std::memory_order_release,
                                            std::memory_order_relaxed)) {
        }
        return fresh;
    }

    std::atomic<Set *> head_{nullptr};
};

}  // namespace moska
