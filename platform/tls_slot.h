#pragma once

// A slot of the system's dynamic thread-local storage (TlsAlloc), taken by
// the first thread that needs it. Unlike the image's own thread-local
// storage, it works in a library loaded with LoadLibrary on every Windows
// version. Constant-initialised, so it may be used from any static
// initialisation; the slot is never given back (the module stays loaded).

#include <windows.h>

namespace moska {

class TlsSlot {
public:
    constexpr TlsSlot() = default;
    TlsSlot(const TlsSlot &) = delete;
    TlsSlot &operator=(const TlsSlot &) = delete;

    // The slot, taken now if no thread has yet; TLS_OUT_OF_INDEXES when the
    // system had none to give.
    DWORD get() noexcept
    {
        LONG taken = InterlockedCompareExchange(&plusOne_, 0, 0);
        if (taken == 0) {
            const DWORD slot = TlsAlloc();
            const LONG mine = slot == TLS_OUT_OF_INDEXES ? -1 : static_cast<LONG>(slot) + 1;
            taken = InterlockedCompareExchange(&plusOne_, mine, 0);
            if (taken == 0)
                taken = mine;
            else if (slot != TLS_OUT_OF_INDEXES)
                TlsFree(slot);
        }
        return taken < 0 ? TLS_OUT_OF_INDEXES : static_cast<DWORD>(taken - 1);
    }

    // The slot if a thread has taken it, else TLS_OUT_OF_INDEXES; takes none.
    DWORD taken() noexcept
    {
        const LONG taken = InterlockedCompareExchange(&plusOne_, 0, 0);
        return taken <= 0 ? TLS_OUT_OF_INDEXES : static_cast<DWORD>(taken - 1);
    }

private:
    LONG plusOne_ = 0;  // 0 not yet taken, -1 none to be had, else the slot + 1
};

}  // namespace moska
