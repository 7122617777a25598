#pragma once

// Owns a window (a message-only one, as notifications are received on) until
// it goes out of scope; destroyed on the thread that made it, which must be
// the owner's.

#include <windows.h>

namespace moska {

class MessageWindow {
public:
    explicit MessageWindow(HWND h) : h_(h) {}
    ~MessageWindow()
    {
        if (h_)
            DestroyWindow(h_);
    }
    MessageWindow(const MessageWindow &) = delete;
    MessageWindow &operator=(const MessageWindow &) = delete;
    HWND get() const { return h_; }

private:
    HWND h_;
};

}  // namespace moska
