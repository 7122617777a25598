#pragma once

// The device manager's notifications to one window: an authenticated session
// of its own, and an IWMDMNotification sink advised on the device manager's
// connection point that posts one message to the window for each device
// arrival or removal. The device manager may call the sink on any thread;
// posting is all it does there.

#include <windows.h>
#include <ocidl.h>

#include <cstdint>

#include "platform/com_ptr.h"

namespace moska {

class MdmNotificationSink;

class MdmNotificationLink {
public:
    // Posts message (wParam: the WMDM message type) to window for every
    // device message. Needs COM initialised on this thread. Fails, leaving
    // nothing behind, when the route cannot run on this machine, no session
    // can be had, or the device manager offers no notifications.
    MdmNotificationLink(HWND window, UINT message);
    // Unadvises and closes the session. A message the device manager had
    // already sent on its way is dropped, never posted to the window.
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
