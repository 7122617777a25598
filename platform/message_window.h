#pragma once

// Owns a window (a message-only one, as notifications are received on) until
// it goes out of scope; destroyed on the thread that made it, which must be
// the owner's.

#include <windows.h>

namespace moska {

class MessageWindow {
public:
    explicit MessageWindow(HWND h = nullptr) : h_(h) {}
    ~MessageWindow() { reset(nullptr); }
    MessageWindow(const MessageWindow &) = delete;
    MessageWindow &operator=(const MessageWindow &) = delete;
    HWND get() const { return h_; }
    void reset(HWND h)
    {
        if (h_)
            DestroyWindow(h_);
        h_ = h;
    }

private:
    HWND h_;
};

}  // namespace moska
