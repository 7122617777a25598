#pragma once

// Owns a kernel handle (device file, mutex, file mapping) until it is handed
// over with release(), so every early return closes what was opened. Both
// null and INVALID_HANDLE_VALUE mean "no handle".

#include <windows.h>

namespace moska {

class KernelHandle {
public:
    explicit KernelHandle(HANDLE h = INVALID_HANDLE_VALUE) : h_(h) {}
    ~KernelHandle() { reset(); }
    KernelHandle(const KernelHandle &) = delete;
    KernelHandle &operator=(const KernelHandle &) = delete;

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

}  // namespace moska
