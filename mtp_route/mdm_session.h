#pragma once

// One authenticated device manager session, reached through a handle, and the
// walk over its devices.

#include <windows.h>
#include <unknwn.h>

#include <cstddef>
#include <cstdint>

#include "enumeration/route_observer.h"
#include "mtp_route/device_info.h"

namespace moska {

// The session's address; kNoMdmSession means there is none.
typedef uintptr_t MdmHandle;
const MdmHandle kNoMdmSession = static_cast<MdmHandle>(-1);

struct MdmSession;

// Creates the device manager, authenticates with the first protocol it lists
// and returns the session, or kNoMdmSession leaving nothing behind. The
// observer learns why a session cannot be had, and the session keeps it to
// tell what became of each device.
MdmHandle mdm_open_session(RouteObserver &observer = SilentObserver());
// E_HANDLE for kNoMdmSession, E_POINTER for 0, otherwise releases all, S_OK.
HRESULT mdm_close_session(MdmHandle handle);

// The session's authenticated device manager, or null for no session. The
// reference stays the session's.
IUnknown *mdm_session_device_manager(MdmHandle handle);

// Next device of the enumeration: 0 when info holds a device, 1 when one was
// passed over, E_ABORT when the enumeration ran out (the next call starts a
// new one), or EnumDevices2's failure.
HRESULT mdm_next_device(MdmHandle handle, MdmDeviceInfo *info);
// The device the device manager knows by that canonical name, identified by
// the walk's rules: 0 when info holds it, 1 when it was passed over, or the
// failure of GetDeviceFromCanonicalName (a name it cannot place: the device
// is gone, or the device manager finds no device by name). An observer that
// wants canonical names is given the name asked.
HRESULT mdm_named_device(MdmHandle handle, const wchar_t *name, MdmDeviceInfo *info);
// S_OK when a current device was released, E_FAIL when there was none.
HRESULT mdm_release_device(MdmHandle handle);
// Sends MTP GetDeviceInfo to the session's current device and decodes the
// answer into the session's device information. The device manager's result,
// or 1 when the buffers cannot be had.
HRESULT mdm_query_device_info(MdmSession *session);
// Decodes a GetDeviceInfo response block into the session's device information.
HRESULT mdm_parse_device_info(MdmSession *session, const uint8_t *response, size_t capacity, size_t returned);

// Hands the observer what identifies the device info describes, as 8-bit
// text; converts nothing when nobody asks.
void ObserveDeviceIdentity(RouteObserver &observer, const MdmDeviceInfo &info);

}  // namespace moska
