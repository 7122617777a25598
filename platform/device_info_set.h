#pragma once

#include <windows.h>
#include <setupapi.h>

namespace moska {

// Owns a SetupAPI device information set: destroyed on every way out.
// Destroying it keeps the thread's last error: SetupAPI clears it on success,
// and a caller that gives up on a failed SetupAPI call reports that call's
// error, not the clean-up's.
class DeviceInfoSet {
public:
    explicit DeviceInfoSet(HDEVINFO set) : set_(set) {}
    ~DeviceInfoSet() { reset(); }
    DeviceInfoSet(const DeviceInfoSet &) = delete;
    DeviceInfoSet &operator=(const DeviceInfoSet &) = delete;

    // Destroys the set now; the owner holds none afterwards.
    void reset()
    {
        if (valid()) {
            DWORD error = GetLastError();
            SetupDiDestroyDeviceInfoList(set_);
            SetLastError(error);
        }
        set_ = INVALID_HANDLE_VALUE;
    }

    bool valid() const { return set_ != INVALID_HANDLE_VALUE && set_ != nullptr; }
    HDEVINFO get() const { return set_; }

private:
    HDEVINFO set_;
};

}  // namespace moska
