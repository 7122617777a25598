/*
 * Puts three shapes of DeviceIoControl call (no data, 32 bits out, 32 bits in) behind plain bool
 * results.
 */
#include "device_access/driver_control.h"

namespace pdc {

bool ControlNoData(HANDLE device, uint32_t code, DWORD *returned)
{
    DWORD n = 0;
    BOOL ok = DeviceIoControl(device, code, nullptr, 0, nullptr, 0, &n, nullptr);
    if (returned)
        *returned = n;
    return ok != FALSE;
}

bool ControlRead32(HANDLE device, uint32_t code, uint32_t *value)
{
    uint32_t v = 0;
    DWORD n = 0;
    // A successful call that moved fewer than 4 bytes still counts as failure, and *value then
    // keeps its old content.
    if (!DeviceIoControl(device, code, nullptr, 0, &v, sizeof(v), &n, nullptr) || n != sizeof(v))
        return false;
    *value = v;
    return true;
}

bool ControlWrite32(HANDLE device, uint32_t code, uint32_t value)
{
    DWORD n = 0;
    return DeviceIoControl(device, code, &value, sizeof(value), nullptr, 0, &n, nullptr) != FALSE;
}

}  // namespace pdc
