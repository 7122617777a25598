#pragma once

// The device manager double's side of IWMDMNotification: the clients that
// advised it, and a thread of the double that notices the scenario file
// being replaced and tells each client of every device that came or went.
//
// The thread runs while at least one client is advised. A client is called
// on that thread, outside every lock of the double, with a reference of its
// own held for the call: a client that unadvises from another thread may
// still receive the one message already on its way, as from the platform's
// device manager.

#include <windows.h>
#include <unknwn.h>

#include <string>

#include "sim/mdm/double_config.h"

namespace mdmdouble {

// S_OK and a cookie (never 0) for a sink that answers IID_IWMDMNotification;
// CONNECT_E_CANNOTCONNECT for any other.
HRESULT AdviseNotification(IUnknown *sink, DWORD *cookie);
// CONNECT_E_NOCONNECTION for a cookie not handed out or already taken back.
HRESULT UnadviseNotification(DWORD cookie);

// While a client is advised the double's thread runs: the library must stay.
bool NotificationsAdvised();

// The connection point of the device manager object: a new one per
// FindConnectionPoint, all of them onto the same list of clients.
HRESULT CreateNotificationPoint(IUnknown *container, void **out);

}  // namespace mdmdouble
