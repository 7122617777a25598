#pragma once

// Owns a registration for device notifications (RegisterDeviceNotificationW)
// until it goes out of scope.

#include <windows.h>

namespace moska {

class DeviceNotification {
public:
    explicit DeviceNotification(HDEVNOTIFY h) : h_(h) {}
    ~DeviceNotification()
    {
        if (h_)
            UnregisterDeviceNotification(h_);
    }
    DeviceNotification(const DeviceNotification &) = delete;
    DeviceNotification &operator=(const DeviceNotification &) = delete;
    bool valid() const { return h_ != nullptr; }

private:
    HDEVNOTIFY h_;
};

}  // namespace moska
