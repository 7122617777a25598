#pragma once

// Owns a registration for device notifications (RegisterDeviceNotificationW)
// until it goes out of scope.

#include <windows.h>

namespace moska {

class DeviceNotification {
public:
    explicit DeviceNotification(HDEVNOTIFY h = nullptr) : h_(h) {}
    ~DeviceNotification() { reset(nullptr); }
    DeviceNotification(const DeviceNotification &) = delete;
    DeviceNotification &operator=(const DeviceNotification &) = delete;
    bool valid() const { return h_ != nullptr; }
    void reset(HDEVNOTIFY h)
    {
        if (h_)
            UnregisterDeviceNotification(h_);
        h_ = h;
    }

private:
    HDEVNOTIFY h_;
};

}  // namespace moska
