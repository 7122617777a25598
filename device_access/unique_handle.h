#pragma once

// Owns a kernel handle (device file, mutex) until it is handed over with
// release(), so every early return of an open closes what it opened.

#include <windows.h>

namespace pdc {

class UniqueHandle {
public:
    explicit UniqueHandle(HANDLE h = INVALID_HANDLE_VALUE) : h_(h) {}
    ~UniqueHandle() { reset(); }
    UniqueHandle(const UniqueHandle &) = delete;
    UniqueHandle &operator=(const UniqueHandle &) = delete;

    HANDLE get() const { return h_; }
    bool valid() const { return h_ != INVALID_HANDLE_VALUE && h_ != nullptr; }
    HANDLE release()
    {
        HANDLE h = h_;
        h_ = INVALID_HANDLE_VALUE;
        return h;
    }
    // Closing keeps the thread's last error: callers report the failure that
    // made them give up, not the clean-up's.
    void reset()
    {
        if (valid()) {
            DWORD error = GetLastError();
            CloseHandle(h_);
            SetLastError(error);
        }
        h_ = INVALID_HANDLE_VALUE;
    }

private:
    HANDLE h_;
};

}  // namespace pdc
