#pragma once

// The device manager's notifications to one receiver: an authenticated
// session of its own, and an IWMDMNotification sink advised on the device
// manager's connection point that hands each device arrival or removal, with
// the device's canonical name, to the receiver. The device manager may call
// the sink on any thread; the receiver is called there.

#include <windows.h>
#include <ocidl.h>

#include <cstdint>

#include "platform/com_ptr.h"

namespace moska {

class MdmNotificationSink;

class MdmMessageReceiver {
public:
    // type: WMDM_MSG_DEVICE_ARRIVAL or WMDM_MSG_DEVICE_REMOVAL; name: the
    // device's canonical name, or null when the message carries none. Must
    // return soon: the device manager waits for it.
    virtual void DeviceMessage(DWORD type, const wchar_t *name) noexcept = 0;

protected:
    ~MdmMessageReceiver() = default;
};

class MdmNotificationLink {
public:
    // Hands every device message to receiver, which must outlive the link.
    // Needs COM initialised on this thread. Fails, leaving nothing behind,
    // when the route cannot run on this machine, no session can be had, or
    // the device manager offers no notifications.
    explicit MdmNotificationLink(MdmMessageReceiver &receiver);
    // Unadvises and closes the session. Once it returns the receiver is not
    // called again, even for a message already on its way.
    ~MdmNotificationLink();
    MdmNotificationLink(const MdmNotificationLink &) = delete;
    MdmNotificationLink &operator=(const MdmNotificationLink &) = delete;

    bool linked() const { return cookie_ != 0; }

private:
    void unlink() noexcept;

    ComPtr<MdmNotificationSink> sink_;
    uintptr_t session_;
    ComPtr<IConnectionPoint> point_;  // the one advised, with cookie_
    DWORD cookie_ = 0;
};

}  // namespace moska
